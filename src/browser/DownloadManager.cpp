#include "browser/DownloadManager.h"

#include <glib.h>
#include <glibmm/exceptionhandler.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <system_error>

#include "platform/GObjectRef.h"

namespace nuvex {

namespace {

constexpr std::size_t kMaxNameBytes = 255;

// Cuts text to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cutUtf8(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

struct SplitName {
    std::string stem;
    std::string extension;  // with its dot, or empty
};

// Only the last extension is split off, and a leading dot does not start one (".profile").
SplitName split(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

// Joins stem, suffix and extension within the byte limit by shortening the stem; an extension
// too long to keep is treated as part of the stem.
std::string fitName(const SplitName& parts, const std::string& suffix) {
    SplitName p = parts;
    if (p.extension.size() + suffix.size() + 1 > kMaxNameBytes / 2) {
        p.stem += p.extension;
        p.extension.clear();
    }
    std::size_t room = kMaxNameBytes - suffix.size() - p.extension.size();
    return cutUtf8(p.stem, room) + suffix + p.extension;
}

// The manager's changes mostly come from the engine's download signals: an observer that throws
// must not unwind through the engine's C frames and leave the download without its destination.
void announce(sigc::signal<void()>& changed) {
    try {
        changed.emit();
    } catch (...) {
        Glib::exception_handlers_invoke();
    }
}

// How many bytes the file will hold, as the response announces it; -1 when it does not say. The
// engine hands a download over decoded, while Content-Length counts the bytes as sent: under a
// content coding (gzip, br, ...) the two differ either way, and the file's size is not announced.
std::int64_t announcedFileSize(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response) return -1;
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
        if (const char* codings = soup_message_headers_get_list(headers, "Content-Encoding")) {
            gchar** each = g_strsplit(codings, ",", -1);
            bool coded = false;
            for (gchar** c = each; *c; ++c) {
                const char* name = g_strstrip(*c);
                if (*name && g_ascii_strcasecmp(name, "identity") != 0) coded = true;
            }
            g_strfreev(each);
            if (coded) return -1;
        }
    }
    return static_cast<std::int64_t>(webkit_uri_response_get_content_length(response));
}

}  // namespace

struct DownloadManager::Tracked {
    GObjectRef<WebKitDownload> download;
    std::vector<SignalHandler> handlers;
};

DownloadManager::DownloadManager(std::filesystem::path folder) : folder_(std::move(folder)) {}

DownloadManager::~DownloadManager() = default;

std::filesystem::path DownloadManager::defaultFolder() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir)
        return std::filesystem::path(dir);
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

std::string DownloadManager::safeFileName(std::string_view suggested) {
    std::size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);

    char* valid = g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size()));
    std::string cleaned;
    for (const char* p = valid; *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
        cleaned.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    g_free(valid);

    if (cleaned.empty() || cleaned == "." || cleaned == "..") return "download";
    return fitName(split(cleaned), "");
}

DownloadItem* DownloadManager::find(DownloadKey key) {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const DownloadItem& i) { return i.downloadID == key; });
    return it == items_.end() ? nullptr : &*it;
}

bool DownloadManager::isTaken(const std::filesystem::path& candidate) const {
    std::error_code ec;
    // symlink_status: a dangling link still occupies the name.
    if (std::filesystem::symlink_status(candidate, ec).type() != std::filesystem::file_type::not_found)
        return true;
    return std::any_of(items_.begin(), items_.end(), [&](const DownloadItem& i) {
        return i.state == DownloadItem::State::inProgress && i.fileURL == candidate;
    });
}

std::filesystem::path DownloadManager::begin(DownloadKey key, std::string_view suggestedName,
                                             std::int64_t expectedBytes) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);

    std::string name = safeFileName(suggestedName);
    SplitName parts = split(name);
    std::filesystem::path candidate = folder_ / name;
    for (int n = 1; isTaken(candidate); ++n) candidate = folder_ / fitName(parts, " " + std::to_string(n));

    DownloadItem item;
    item.id = Uuid::random();
    item.downloadID = key;
    item.filename = candidate.filename().string();
    item.fileURL = candidate;
    item.totalBytes = expectedBytes > 0 ? expectedBytes : -1;
    items_.insert(items_.begin(), std::move(item));
    announce(itemsChanged_);
    return candidate;
}

void DownloadManager::progress(DownloadKey key, std::int64_t receivedBytes, std::int64_t totalBytes) {
    DownloadItem* item = find(key);
    if (!item || item->state != DownloadItem::State::inProgress) return;
    item->receivedBytes = receivedBytes;
    item->totalBytes = totalBytes > 0 ? totalBytes : -1;
    announce(itemsChanged_);
}

void DownloadManager::settle(DownloadKey key, DownloadItem::State state) {
    if (DownloadItem* item = find(key); item && item->state == DownloadItem::State::inProgress) {
        item->state = state;
        announce(itemsChanged_);
    }
    if (auto it = tracked_.find(key); it != tracked_.end()) {
        // The engine may still be inside this download's signal emission: cut the handlers now
        // and let the reference go on an idle turn.
        it->second->handlers.clear();
        auto* retired = it->second.release();
        tracked_.erase(it);
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
                delete static_cast<Tracked*>(data);
                return G_SOURCE_REMOVE;
            },
            retired, nullptr);
    }
}

void DownloadManager::finish(DownloadKey key) {
    // A connection that ends short of the announced length, or inside a chunk or a chunk's size
    // line, comes as "failed" (the engine deletes the file) before "finished". Should "finished" come
    // alone for a file short of its announced length, that file is broken all the same: it must not
    // sit under the name the user expects a whole file at. A chunked body whose connection ends
    // between two chunks, without the last empty one, the engine reads as whole: nothing here can
    // tell it from a complete one. A body sent under a content coding announces no file size here,
    // and a cut one the engine reports itself.
    if (DownloadItem* item = find(key); item && item->state == DownloadItem::State::inProgress &&
                                        item->totalBytes > 0 && item->receivedBytes < item->totalBytes) {
        if (item->fileURL) {
            std::error_code ec;
            std::filesystem::remove(*item->fileURL, ec);
        }
        settle(key, DownloadItem::State::failed);
        return;
    }
    settle(key, DownloadItem::State::finished);
}

void DownloadManager::fail(DownloadKey key) {
    settle(key, DownloadItem::State::failed);
}

void DownloadManager::clearFinished() {
    auto before = items_.size();
    std::erase_if(items_, [](const DownloadItem& i) { return i.state == DownloadItem::State::finished; });
    if (items_.size() != before) announce(itemsChanged_);
}

void DownloadManager::track(WebKitDownload* download) {
    if (!download || tracked_.count(download)) return;
    auto tracked = std::make_unique<Tracked>();
    tracked->download = GObjectRef<WebKitDownload>::retain(download);

    auto decide = +[](WebKitDownload* d, const char* suggested, gpointer self) -> gboolean {
        auto* manager = static_cast<DownloadManager*>(self);
        auto destination = manager->begin(d, suggested ? suggested : "", announcedFileSize(d));
        webkit_download_set_allow_overwrite(d, FALSE);
        webkit_download_set_destination(d, destination.c_str());
        return TRUE;
    };
    auto received = +[](WebKitDownload* d, guint64, gpointer self) {
        static_cast<DownloadManager*>(self)->progress(
            d, static_cast<std::int64_t>(webkit_download_get_received_data_length(d)), announcedFileSize(d));
    };
    // The last count is taken from the download itself, so the check of a complete file never
    // depends on which "received-data" reports arrived.
    auto finished = +[](WebKitDownload* d, gpointer self) {
        auto* manager = static_cast<DownloadManager*>(self);
        manager->progress(d, static_cast<std::int64_t>(webkit_download_get_received_data_length(d)),
                          announcedFileSize(d));
        manager->finish(d);
    };
    auto failed =
        +[](WebKitDownload* d, GError*, gpointer self) { static_cast<DownloadManager*>(self)->fail(d); };

    tracked->handlers.emplace_back(
        download, g_signal_connect(download, "decide-destination", G_CALLBACK(decide), this));
    tracked->handlers.emplace_back(download,
                                   g_signal_connect(download, "received-data", G_CALLBACK(received), this));
    tracked->handlers.emplace_back(download,
                                   g_signal_connect(download, "finished", G_CALLBACK(finished), this));
    tracked->handlers.emplace_back(download, g_signal_connect(download, "failed", G_CALLBACK(failed), this));
    tracked_.emplace(download, std::move(tracked));
}

}  // namespace nuvex
