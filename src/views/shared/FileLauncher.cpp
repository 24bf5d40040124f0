/*
 * Implements the desktop launcher with GIO through asynchronous calls. Opening a file first
 * queries its file type and content type, then launches the default application for that type with
 * the file as its argument. Showing a file in its folder allocates a ShowRequest on the heap and
 * passes it as user data, first through getting the session bus and then through the ShowItems
 * call. Each callback takes ownership of the request into a unique_ptr, and either step failing
 * calls the folder opener instead.
 */
#include "views/shared/FileLauncher.h"

#include <gio/gio.h>

#include <memory>

namespace nuvex {

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr int kFileManagerTimeoutMs = 5000;

std::string fileURI(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    // g_file_get_uri may return null, which gives an empty string here.
    std::string out = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return out;
}

// What one "show in folder" request carries through its asynchronous steps.
struct ShowRequest {
    std::string fileURI;
    std::string folderURI;
    DesktopFileLauncher::FolderOpener openFolder;

    // With no folder opener set, a failed request simply ends.
    void fallBack() {
        if (openFolder) openFolder(folderURI);
    }
};

void onShowItemsAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    // Taking the raw pointer into a unique_ptr first frees the request on every return path.
    std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) g_variant_unref(reply);
    // A reply with no error means the file manager took the call. Only errors open the folder
    // instead, and the kFileManagerTimeoutMs timeout also ends the call with an error.
    if (!error) return;
    g_error_free(error);
    request->fallBack();
}

void onBusReady(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        if (error) g_error_free(error);
        request->fallBack();
        return;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", request->fileURI.c_str());
    // The same well-known name serves as both the bus name and the interface name. The arguments
    // are the one-element URI list and an empty startup id. release() hands the request on to
    // onShowItemsAnswered, which frees it.
    g_dbus_connection_call(bus, kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
                           g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           kFileManagerTimeoutMs, nullptr, &onShowItemsAnswered, request.release());
    g_object_unref(bus);
}

// The handler is chosen by the content type the file's data shows, and the file is passed to it as
// a document: an executable or a script is never started itself.
void onContentTypeKnown(GObject* source, GAsyncResult* result, gpointer) {
    GFile* file = G_FILE(source);
    GFileInfo* info = g_file_query_info_finish(file, result, nullptr);
    if (!info) return;
    // Only regular files get a handler: a directory, a special file or a file with no content type
    // opens nothing.
    const bool regular = g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR;
    const char* type = g_file_info_get_content_type(info);
    GAppInfo* app = regular && type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    g_object_unref(info);
    if (!app) return;
    // A single list node on the stack holds the one file passed to the launch call.
    GList files{file, nullptr, nullptr};
    g_app_info_launch(app, &files, nullptr, nullptr);
    g_object_unref(app);
}

}  // namespace

DesktopFileLauncher::DesktopFileLauncher(FolderOpener openFolder) : openFolder_(std::move(openFolder)) {}

DesktopFileLauncher::FolderOpener DesktopFileLauncher::defaultFolderOpener() {
    return [](const std::string& folderURI) {
        g_app_info_launch_default_for_uri_async(folderURI.c_str(), nullptr, nullptr, nullptr, nullptr);
    };
}

void DesktopFileLauncher::open(const std::filesystem::path& file) {
    GFile* gfile = g_file_new_for_path(file.c_str());
    // The callback keeps the file alive until the type is known.
    g_file_query_info_async(
        gfile, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
        G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            onContentTypeKnown(source, result, data);
            // The file reference made in open is dropped here, after the handler has been looked
            // up and launched.
            g_object_unref(source);
        },
        nullptr);
}

void DesktopFileLauncher::showInFolder(const std::filesystem::path& file) {
    // The request holds its own copy of the folder opener.
    auto* request = new ShowRequest{fileURI(file), fileURI(file.parent_path()), openFolder_};
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &onBusReady, request);
}

FileLauncher& desktopFileLauncher() {
    static DesktopFileLauncher launcher;
    return launcher;
}

}  // namespace nuvex
