/*
 * Tests DesktopFileLauncher on a private session bus and a private set of desktop handlers.
 * FakeFileManager serves the file manager's ShowItems method, owns its well-known name and records
 * each URI it is sent. FileLauncherTest starts a GTestDBus per test, and its launcher's fallback
 * only records the folder it is given. showInFolder is expected to reach the fake when the name
 * has an owner and to fall back to the folder otherwise. OpenWithDefaultHandlerTest writes a
 * desktop entry, a defaults list and a viewer script, then checks which paths reach the viewer.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/MainLoop.h"
#include "support/TempHome.h"
#include "views/shared/FileLauncher.h"

namespace nuvex {
namespace {

constexpr const char* kInterface = R"xml(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)xml";

// A file manager on the test's own session bus that records what it was asked to show.
class FakeFileManager {
public:
    explicit FakeFileManager(GDBusConnection* bus) : bus_(bus) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        // The unary plus turns each captureless lambda into a plain function pointer, and the
        // instance arrives as user data, so one static vtable serves any FakeFileManager.
        static const GDBusInterfaceVTable vtable{
            +[](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer self) {
                if (std::string(method) == "ShowItems") {
                    GVariantIter* iter = nullptr;
                    const char* startup = nullptr;
                    // The array comes back as a new iterator that has to be freed, while &s
                    // borrows the startup id from the parameters without copying.
                    g_variant_get(parameters, "(as&s)", &iter, &startup);
                    const char* uri = nullptr;
                    while (g_variant_iter_next(iter, "&s", &uri))
                        static_cast<FakeFileManager*>(self)->shown.emplace_back(uri);
                    g_variant_iter_free(iter);
                }
                // Every call gets an empty reply, so the caller's method call completes.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                    &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // owned is set from the name-acquired callback, which runs on the main context, so a test
        // has to iterate that context before the launcher can reach the fake.
        owner_ = g_bus_own_name_on_connection(
            bus_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const char*, gpointer self) { static_cast<FakeFileManager*>(self)->owned = true; },
            nullptr, this, nullptr);
    }
    ~FakeFileManager() {
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, object_);
    }

    bool owned = false;
    std::vector<std::string> shown;

private:
    GDBusConnection* bus_;
    guint object_ = 0;
    guint owner_ = 0;
};

// Each test runs its own session bus: tests run side by side, and the file manager one of them
// plays must never answer another's request.
class FileLauncherTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        gchar* daemon = g_find_program_in_path("dbus-daemon");
        if (!daemon) GTEST_SKIP() << "no dbus-daemon to run a session bus";
        g_free(daemon);
        // Cleared so the address that g_test_dbus_up publishes is the one this process's session
        // bus resolves to.
        env_.unset("DBUS_SESSION_BUS_ADDRESS");  // put back when the test ends
        testBus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(testBus);
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) GTEST_SKIP() << "the session bus does not answer";
    }
    // The connection is dropped and pending callbacks are drained before the daemon stops, so none
    // of them run against a bus that is gone.
    void TearDown() override {
        if (bus) g_object_unref(bus);
        test::drainMainContext();
        if (testBus) {
            g_test_dbus_stop(testBus);
            g_object_unref(testBus);
        }
    }

    DesktopFileLauncher launcher{[this](const std::string& folder) { openedFolders.push_back(folder); }};
    std::vector<std::string> openedFolders;
    GTestDBus* testBus = nullptr;
    GDBusConnection* bus = nullptr;
};

TEST_F(FileLauncherTest, ShowInFolderAsksTheFileManagerToSelectTheFile) {
    FakeFileManager manager(bus);
    // Until the name is owned the bus has no file manager, and the launcher would take the
    // fallback path that the next test checks.
    ASSERT_TRUE(test::runUntil([&] { return manager.owned; }));
    const auto file = dataHome() / "Downloads" / "report one.pdf";
    launcher.showInFolder(file);
    ASSERT_TRUE(test::runUntil([&] { return !manager.shown.empty(); }));
    // The file itself is selected, not its folder, and the space in its name is sent
    // percent-encoded as %20.
    EXPECT_EQ(manager.shown, std::vector<std::string>{"file://" + (dataHome() / "Downloads").string() +
                                                      "/report%20one.pdf"});
    test::drainMainContext();
    EXPECT_TRUE(openedFolders.empty());
}

TEST_F(FileLauncherTest, WithoutAFileManagerTheFolderOpensInstead) {
    const auto file = dataHome() / "Downloads" / "report.pdf";
    launcher.showInFolder(file);
    ASSERT_TRUE(test::runUntil([&] { return !openedFolders.empty(); }));
    EXPECT_EQ(openedFolders, std::vector<std::string>{"file://" + (dataHome() / "Downloads").string()});
}

// The desktop's default handler for a content type, played by a small program that notes the file
// it was given.
class OpenWithDefaultHandlerTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        const auto apps = dataHome() / "applications";
        std::filesystem::create_directories(apps);
        // The viewer appends its first argument to dataHome()/handled, one path per line.
        const auto viewer = root_.path() / "viewer.sh";
        std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dataHome() / "handled").string()
                              << "'\n";
        ::chmod(viewer.c_str(), 0755);
        std::ofstream(apps / "nuvex-test-viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test viewer\n"
               "MimeType=application/x-shellscript;text/plain;\nExec="
            << viewer.string() << " %f\n";
        const auto config = root_.path() / "config";
        std::filesystem::create_directories(config);
        std::ofstream(config / "mimeapps.list")
            << "[Default Applications]\napplication/x-shellscript=nuvex-test-viewer.desktop\n"
               "text/plain=nuvex-test-viewer.desktop\n";
        env_.set("XDG_CONFIG_HOME", config.string());
        // Pointing the system data directories at a path this set-up never creates keeps installed
        // handlers from answering for these types.
        env_.set("XDG_DATA_DIRS", (root_.path() / "none").string());
    }

    // Waits until the viewer has noted something. Its writes are watched, so the main loop wakes
    // for each one instead of polling.
    bool waitForHandled(std::size_t lines) {
        const auto handled = dataHome() / "handled";
        GFile* dir = g_file_new_for_path(dataHome().c_str());
        GFileMonitor* monitor = g_file_monitor_directory(dir, G_FILE_MONITOR_NONE, nullptr, nullptr);
        g_object_unref(dir);
        // Each handled file adds one newline, so waiting for 2 returns once the viewer has written
        // two paths.
        const bool seen = test::runUntil([&] {
            if (!std::filesystem::exists(handled)) return false;
            const std::string text = test::readFile(handled);
            return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
        });
        if (monitor) g_object_unref(monitor);
        return seen;
    }

    DesktopFileLauncher launcher{[](const std::string&) {}};
};

// GIO reads the desktop's handlers once per process: every case shares one set-up.
TEST_F(OpenWithDefaultHandlerTest, FilesGoToTheirTypesHandlerAndAreNeverRunThemselves) {
    const auto folder = dataHome() / "Downloads";
    std::filesystem::create_directories(folder);
    const auto script = folder / "install.sh";
    const auto ran = dataHome() / "ran";
    // Running the script would create `ran`, so the absence of `ran` at the end shows the script
    // was only passed to its type's handler.
    std::ofstream(script) << "#!/bin/sh\ntouch '" << ran.string() << "'\n";
    ::chmod(script.c_str(), 0755);
    const auto notes = folder / "notes.txt";
    std::ofstream(notes) << "plain words\n";

    // A file that is gone and a folder open nothing.
    launcher.open(folder / "moved-away.txt");
    launcher.open(folder);
    launcher.open(script);
    launcher.open(notes);
    // Two lines are expected, because the missing file and the folder add none.
    ASSERT_TRUE(waitForHandled(2));
    test::drainMainContext();
    std::vector<std::string> lines;
    std::istringstream in(test::readFile(dataHome() / "handled"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Handlers may finish in any order; once sorted, install.sh comes before notes.txt, which
    // matches the expected vector.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{script.string(), notes.string()}));
    EXPECT_FALSE(std::filesystem::exists(ran)) << "the downloaded program itself must not run";
}

}  // namespace
}  // namespace nuvex
