// One running browser per data folder, across processes: the program itself is the second launch.
#include <glib.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "TabsFixture.h"
#include "design/SystemAppearance.h"
#include "support/MainLoop.h"
#include "support/Process.h"
#include "support/ui/AppOverPages.h"
#include "util/InstanceLock.h"
#include "views/app/BrowserWindow.h"
#include "views/app/KelvoNuvexApp.h"

namespace nuvex {
namespace {

#ifdef NUVEX_EXECUTABLE

// Launches the built program as a separate process on the fixture's data folder, so the
// application built inside the test process is the running browser and the spawned program is the
// second launch.
class SingleInstanceTest : public test::TabsFixture {
protected:
    // The environment of a launch on this test's data folder; `bus` replaces the session bus.
    std::map<std::string, std::string> launchEnvironment(const std::string& bus) const {
        // HOME and XDG_DATA_HOME point into the test's temporary folder, so the child resolves the
        // same data folder as runningApp; GSETTINGS_BACKEND=memory keeps settings in memory, and
        // NO_AT_BRIDGE=1 turns off the accessibility bridge.
        std::map<std::string, std::string> env{{"HOME", home().string()},
                                               {"XDG_DATA_HOME", dataHome().string()},
                                               {"DBUS_SESSION_BUS_ADDRESS", bus},
                                               {"GSETTINGS_BACKEND", "memory"},
                                               {"NO_AT_BRIDGE", "1"}};
        // The display, and how a sanitizer build is told to run, pass through.
        for (const char* name :
             {"DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) env.emplace(name, value);
        return env;
    }

    // Starts the program with `arguments` on this test's data folder; `status` gets its exit status.
    void spawnLaunch(const std::vector<std::string>& arguments, std::optional<int>& status) {
        std::vector<std::string> environment;
        // The map is flattened into NAME=value strings; envp and argv hold pointers into
        // `environment` and `args`, so both vectors must stay alive until g_spawn_async has
        // returned.
        for (const auto& [name, value] : launchEnvironment(sessionBus())) environment.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{NUVEX_EXECUTABLE};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for g_child_watch_add to collect; GLib would
        // otherwise reap it itself and the watch could not report its status.
        GPid pid = 0;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_async(nullptr, argv.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                  &pid, &error))
            << (error ? error->message : "");
        // The watch only fires while the main loop iterates, so `status` stays empty until a
        // runUntil spins the loop, and it must outlive the child. A normal exit gives 0, a nonzero
        // exit gives that code, and an end where WEXITSTATUS reads 0, such as one by a signal,
        // gives -1.
        g_child_watch_add(
            pid,
            +[](GPid child, gint wait, gpointer out) {
                *static_cast<std::optional<int>*>(out) = g_spawn_check_wait_status(wait, nullptr)
                                                             ? 0
                                                             : WEXITSTATUS(wait) == 0 ? -1 : WEXITSTATUS(wait);
                // The watch owns the pid handle from here on, so it closes it once the status has
                // been read.
                g_spawn_close_pid(child);
            },
            &status);
    }

    // The browser already running on this test's data folder, on the test's pages.
    Glib::RefPtr<KelvoNuvexApp> runningApp() {
        // This is the same appDataDir the spawned launch resolves, so the two processes contend
        // for one data folder.
        return test::appOverPages(pages, site, appDataDir(), dataHome() / "Downloads");
    }

    // An empty result means there is no session bus, and the tests that need a D-Bus handoff skip.
    static std::string sessionBus() {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        return bus ? bus : "";
    }
};

TEST_F(SingleInstanceTest, ASecondLaunchOnTheFolderOpensAWindowInTheRunningOneAndEnds) {
    if (sessionBus().empty()) GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    auto app = runningApp();

    std::optional<int> secondStatus;
    std::size_t windowsAfter = 0;
    app->signal_activate().connect(
        [&] {
            // The handler is connected to run after the default one, so the launch window already
            // exists. The second launch's activation finds two windows and returns, which keeps
            // the script to a single run.
            if (app->browserWindows().size() != 1) return;  // only the launch window starts the script
            Glib::signal_idle().connect_once([&] {
                // The script runs from an idle callback so the launch window settles first.
                // runUntil spins the loop, which lets both the remote activation and the child
                // watch run. Closing every window is what makes app->launch return.
                spawnLaunch({}, secondStatus);
                test::runUntil([&] { return secondStatus.has_value() && app->browserWindows().size() == 2; });
                windowsAfter = app->browserWindows().size();
                for (BrowserWindow* window : app->browserWindows()) window->close();
            });
        },
        true);
    char name[] = "kelvo-nuvex";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(app->launch(1, argv), 0);
    EXPECT_EQ(secondStatus, 0);
    EXPECT_EQ(windowsAfter, 2u);
}

TEST_F(SingleInstanceTest, ASecondLaunchWithAnAddressOpensItInANewTabOfTheRunningWindow) {
    if (sessionBus().empty()) GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    auto app = runningApp();

    std::optional<int> secondStatus;
    std::size_t windowsAfter = 0;
    std::vector<std::string> loaded;
    bool started = false;
    app->signal_activate().connect(
        [&] {
            // std::exchange lets only the first activation start the script, whatever a later
            // activation adds.
            if (std::exchange(started, true)) return;
            Glib::signal_idle().connect_once([&] {
                spawnLaunch({"https://second.test/path?q=1"}, secondStatus);
                test::runUntil([&] {
                    return secondStatus.has_value() &&
                           app->browserWindows().front()->view().tabManager().tabs().size() == 2;
                });
                windowsAfter = app->browserWindows().size();
                for (const auto& tab : app->browserWindows().front()->view().tabManager().tabs())
                    loaded.push_back(tab->url.get().value_or(""));
                for (BrowserWindow* window : app->browserWindows()) window->close();
            });
        },
        true);
    char name[] = "kelvo-nuvex";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(app->launch(1, argv), 0);
    EXPECT_EQ(secondStatus, 0);
    EXPECT_EQ(windowsAfter, 1u);
    // The running window keeps its home tab, and the address arrives as a second tab with its
    // query intact.
    EXPECT_EQ(loaded, (std::vector<std::string>{"https://search.test/", "https://second.test/path?q=1"}));
}

TEST_F(SingleInstanceTest, WithoutABusASecondLaunchSaysTheBrowserIsRunningAndTouchesNothing) {
    // What a running browser holds on its data folder.
    auto running = InstanceLock::acquire(appDataDir());
    // Holding the lock makes the child find a browser already running. Its bus address points at a
    // socket that does not exist, so the child cannot hand off over D-Bus.
    ASSERT_NE(running, nullptr);
    auto result = test::runProcess({NUVEX_EXECUTABLE}, launchEnvironment("unix:path=/nonexistent/bus"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(KelvoNuvexApp::kAlreadyRunning), std::string::npos) << result.err;
    // No store, session or theme file was written.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(appDataDir()))
        if (!entry.is_directory()) files.push_back(entry.path().filename());
    // Only the lock file is present, which shows the child wrote no store, session or theme file.
    EXPECT_EQ(files, std::vector<std::string>{InstanceLock::kFileName});
}

// A data folder that cannot be used is named with the reason, never taken for a running browser.
TEST_F(SingleInstanceTest, ADataFolderThatCannotBeUsedIsNamedWithItsReason) {
    struct Case {
        const char* name;
        std::vector<std::string> command;  // what starts the program
        std::string reason;
    };
    // Runs the program with a read-only file system mounted over the data home, in a mount
    // namespace of its own.
    const std::vector<std::string> readOnly = {"/usr/bin/unshare",
                                               "-m",
                                               "/bin/sh",
                                               "-c",
                                               "mount -t tmpfs -o ro none \"$1\" && exec \"$2\"",
                                               "sh",
                                               dataHome().string(),
                                               NUVEX_EXECUTABLE};
    // The read-only case wraps the program in unshare, which mounts a read-only tmpfs over the
    // data home. "sh" becomes $0, so $1 is the data home and $2 is the executable that exec
    // replaces the shell with.
    const std::vector<Case> cases = {
        {"read-only file system", readOnly, "Read-only file system"},
        {"a file in the way", {NUVEX_EXECUTABLE}, "Not a directory"},
    };
    auto env = launchEnvironment("unix:path=/nonexistent/bus");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no data folder, so nothing from the previous case leaks into it.
        std::filesystem::remove_all(appDataDir());
        if (c.command.front() != NUVEX_EXECUTABLE) {
            // Mounting needs a privilege that not every machine gives.
            auto probe = test::runProcess({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                           "mount -t tmpfs -o ro none \"$1\"", "sh", dataHome().string()},
                                          env);
            // A nonzero exit from the mount-only probe means mounting is not permitted here. That
            // case is then skipped with a note on stderr instead of failing.
            if (probe.exitStatus != 0) {
                std::cerr << "skipped: " << c.name << ": " << probe.err;
                continue;
            }
        } else {
            // A regular file at the data folder's path makes creating the folder fail with "Not a
            // directory".
            test::writeFile(appDataDir(), "in the way");
        }
        auto result = test::runProcess(c.command, env);
        EXPECT_EQ(result.exitStatus, 1);
        // The program names the resolved path, so the expected line uses weakly_canonical, which
        // also works while the folder does not exist.
        const std::string line = "Cannot use the data folder " +
                                 std::filesystem::weakly_canonical(appDataDir()).string() + ": " + c.reason + ".\n";
        EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(KelvoNuvexApp::kAlreadyRunning), std::string::npos) << result.err;
    }
    // Removes the file left behind by the "a file in the way" case.
    std::filesystem::remove(appDataDir());
}

TEST_F(SingleInstanceTest, EachDataFolderHasItsOwnApplicationID) {
    // The ID is derived from the data folder path: the same path always gives the same ID,
    // different paths give different IDs, and each ID must pass GLib's validity check.
    const auto a = KelvoNuvexApp::applicationID("/home/a/.local/share/KelvoNuvex");
    const auto b = KelvoNuvexApp::applicationID("/home/b/.local/share/KelvoNuvex");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, KelvoNuvexApp::applicationID("/home/a/.local/share/KelvoNuvex"));
    EXPECT_TRUE(g_application_id_is_valid(a.c_str())) << a;
}

#endif

}  // namespace
}  // namespace nuvex
