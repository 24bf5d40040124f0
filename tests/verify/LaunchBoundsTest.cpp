// The browser itself, launched on hundreds of addresses or on a session of thousands of windows,
// under a bound on memory and processes: it builds a page only for what it shows, and keeps the rest.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "browser/SessionFile.h"
#include "models/Profile.h"
#include "support/PageServer.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

using Env = std::map<std::string, std::string>;
constexpr std::size_t kMiB = 1024 * 1024;

class LaunchBoundsTest : public test::TempHomeTest {
protected:
    // Far above what a launch that builds only its shown pages needs, far below what one page per
    // address or per saved window takes.
    static constexpr std::size_t kMemoryCap = 4096 * kMiB;
    static constexpr std::size_t kTaskCap = 1500;  // threads count here too
    // The most saved windows a start opens.
    static constexpr std::size_t kLaunchWindows = 8;

    LaunchBoundsTest() {
        std::filesystem::create_directories(workDir());
        pages.route("/page", [this](const test::PageServer::Request& request) {
            const std::string n = request.query.count("n") ? request.query.at("n") : "";
            {
                std::lock_guard lock(mutex_);
                requested_.insert(n);
            }
            changed_.notify_all();
            return test::PageServer::Response{200, "text/html; charset=utf-8",
                                              "<!doctype html><title>Page " + n + "</title><p>Page " + n + "</p>"};
        });
    }

    ~LaunchBoundsTest() override {
        // A browser still running ends with the test; the cap then ends what it started.
        if (browser_ && !browser_->poll()) {
            browser_->signal(SIGKILL);
            browser_->wait();
        }
    }

    std::filesystem::path workDir() const { return home() / "work"; }
    std::filesystem::path sessionPath() const {
        return SessionFile::fileFor(appDataDir(), Profile::defaultProfile());
    }
    std::string address(const std::string& n) const { return pages.url("/page?n=" + n); }

    Env environment() const { return test::launchEnvironment(home(), dataHome()); }

    void launch(const std::vector<std::string>& addresses) {
        std::vector<std::string> argv{NUVEX_EXECUTABLE};
        argv.insert(argv.end(), addresses.begin(), addresses.end());
        browser_ = std::make_unique<test::StartedProcess>(argv, environment(), workDir(), workDir() / "out.txt",
                                                          workDir() / "err.txt", &cap_);
    }

    // A second launch on the same data folder, which hands its addresses to the running browser.
    int launchAgain(const std::vector<std::string>& addresses) {
        std::vector<std::string> argv{NUVEX_EXECUTABLE};
        argv.insert(argv.end(), addresses.begin(), addresses.end());
        test::StartedProcess second(argv, environment(), workDir(), workDir() / "out2.txt", workDir() / "err2.txt",
                                    &cap_);
        return second.wait();
    }

    std::set<std::string> requested() const {
        std::lock_guard lock(mutex_);
        return requested_;
    }

    // The windows of the session file, or none while it is not there.
    std::optional<SavedWindows> session() const {
        std::error_code ec;
        if (!std::filesystem::exists(sessionPath(), ec)) return std::nullopt;
        auto read = json::decodeDocument<SavedWindows>(test::readFile(sessionPath()));
        if (!read) return std::nullopt;
        return std::move(read).value();
    }

    // Follows the browser until `done` holds, measuring its process tree on each request it makes
    // to the page server and in between; false when the browser ended first, or went past the
    // bounds, in which case it is ended at once.
    bool watchUntil(const std::function<bool()>& done) {
        for (;;) {
            measure();
            if (auto status = browser_->poll()) {
                stopped_ = "the browser ended, status " + std::to_string(*status);
                return false;
            }
            if (webPeak_ > kWebProcessWatch || memoryPeak_ > kMemoryWatch) {
                stopped_ = "ended by the watchdog";
                browser_->signal(SIGKILL);
                browser_->wait();
                return false;
            }
            if (done()) return true;
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    void measure() {
        const int root = browser_->pid();
        if (root <= 0) return;
        webPeak_ = std::max(webPeak_, test::descendantsNamed(root, "WebKitWebProces").size());
        memoryPeak_ = std::max(memoryPeak_, test::treeHighWater(root));
    }

    // Ends the browser as the desktop session does, which keeps every window in the session file.
    int endBrowser() {
        browser_->signal(SIGTERM);
        return browser_->wait();
    }

    // What was measured, why the watch stopped, and what the browser said, for a failure.
    std::string state() const {
        return "peak " + std::to_string(webPeak_) + " web processes, " + std::to_string(memoryPeak_ / kMiB) +
               " MiB; " + stopped_ + "\n" + errors();
    }
    std::string errors() const { return test::readFile(workDir() / "err.txt"); }

    // A watchdog for systems that give the test no control group: a tree with this many web
    // processes, or whose processes' peaks add up to this much, is ended before it can grow further.
    // The sum counts the pages the processes share once for each.
    static constexpr std::size_t kWebProcessWatch = 40;
    static constexpr std::size_t kMemoryWatch = 8192 * kMiB;

    // What the page server saw; it outlives the server, whose handler records into it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> requested_;

    test::PageServer pages;
    // Goes after the browser, so it ends whatever the browser left running.
    test::TreeCap cap_{kMemoryCap, kTaskCap};
    std::unique_ptr<test::StartedProcess> browser_;
    std::size_t webPeak_ = 0;
    std::size_t memoryPeak_ = 0;  // the sum over the tree of each process's peak
    std::string stopped_;
};

std::vector<std::string> tabAddresses(const SavedSession& window) {
    std::vector<std::string> out;
    for (const auto& tab : window.tabs) out.push_back(tab.url);
    return out;
}

#ifdef NUVEX_EXECUTABLE

// A reading list of 300 addresses on a fresh start, then 300 more handed to the running browser: a
// live page for the one shown each time, placeholders for the rest, and every address kept.
TEST_F(LaunchBoundsTest, HundredsOfAddressesBuildOnlyTheShownPage) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    if (!cap_.enforced()) std::cerr << "no control group: the tree is bounded by the watchdog only\n";
    std::vector<std::string> first, second, all;
    for (int i = 0; i < 300; ++i) first.push_back(address(std::to_string(i)));
    for (int i = 300; i < 600; ++i) second.push_back(address(std::to_string(i)));
    all = first;
    all.insert(all.end(), second.begin(), second.end());
    auto sessionHolds = [&](const std::vector<std::string>& addresses) {
        return [&, addresses] {
            auto saved = session();
            return saved && !saved->windows.empty() && tabAddresses(saved->windows.front()) == addresses;
        };
    };

    launch(first);
    ASSERT_TRUE(watchUntil([&] { return requested().count("299") && sessionHolds(first)(); })) << state();
    EXPECT_EQ(launchAgain(second), 0);
    ASSERT_TRUE(watchUntil([&] { return requested().count("599") && sessionHolds(all)(); })) << state();

    // Only the shown pages were asked for; one web process served them.
    EXPECT_EQ(requested(), (std::set<std::string>{"299", "599"}));
    EXPECT_LE(webPeak_, 2u);
    EXPECT_LE(memoryPeak_, 1536 * kMiB);
    std::cerr << "300 + 300 addresses: peak " << webPeak_ << " web processes, " << memoryPeak_ / kMiB << " MiB"
                  << (cap_.memoryPeak() ? ", group " + std::to_string(*cap_.memoryPeak() / kMiB) + " MiB" : "") << "\n";

    // Every address outlives the run, the last one shown.
    EXPECT_EQ(endBrowser(), 0) << errors();
    auto saved = session();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->windows.size(), 1u);
    EXPECT_EQ(tabAddresses(saved->windows.front()), all);
    EXPECT_EQ(saved->windows.front().activeIndex, 599);
}

// A session file naming 150 or 2000 windows: a start opens a few, each loading only its shown tab;
// the others stay in the file, and nothing in it is lost.
TEST_F(LaunchBoundsTest, ASessionOfThousandsOfWindowsOpensABoundedFew) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    if (!cap_.enforced()) std::cerr << "no control group: the tree is bounded by the watchdog only\n";
    for (const int windows : {150, 2000}) {
        SCOPED_TRACE(std::to_string(windows) + " windows");
        std::filesystem::remove_all(appDataDir());
        std::filesystem::create_directories(appDataDir());
        {
            std::lock_guard lock(mutex_);
            requested_.clear();
        }
        webPeak_ = memoryPeak_ = 0;
        // Each window: a background tab and the shown one.
        SavedWindows file;
        std::multiset<std::vector<std::string>> written;
        for (int i = 0; i < windows; ++i) {
            SavedSession window;
            window.tabs.push_back({address("back-" + std::to_string(i)), false, std::nullopt});
            window.tabs.push_back({address("shown-" + std::to_string(i)), false, std::nullopt});
            window.activeIndex = 1;
            written.insert(tabAddresses(window));
            file.windows.push_back(std::move(window));
        }
        test::writeFile(sessionPath(), file.toJson().dump());

        launch({});
        // The windows it opens ask for their shown pages; a second launch's address, handed over
        // after them, shows the browser has done all its start.
        auto shownRequested = [&] {
            std::size_t shown = 0;
            for (const auto& n : requested()) shown += n.starts_with("shown-");
            return shown;
        };
        const std::size_t shown = std::min<std::size_t>(windows, kLaunchWindows);
        ASSERT_TRUE(watchUntil([&] { return shownRequested() >= shown; })) << state();
        EXPECT_EQ(launchAgain({address("later")}), 0);
        ASSERT_TRUE(watchUntil([&] { return requested().count("later") > 0; })) << state();
        const std::size_t opened = shownRequested();
        EXPECT_EQ(opened, shown);
        EXPECT_EQ(requested().size(), opened + 1) << "only shown tabs load";
        EXPECT_LE(webPeak_, opened + 1);
        // About 300 MiB a window, the libraries each web process maps counted for each.
    EXPECT_LE(memoryPeak_, 3584 * kMiB);
        std::cerr << windows << " windows: " << opened << " opened, peak " << webPeak_ << " web processes, "
                  << memoryPeak_ / kMiB << " MiB"
                  << (cap_.memoryPeak() ? ", group " + std::to_string(*cap_.memoryPeak() / kMiB) + " MiB" : "") << "\n";

        // Every window is still in the file, the one that took the later address with it too.
        EXPECT_EQ(endBrowser(), 0) << errors();
        auto saved = session();
        ASSERT_TRUE(saved);
        std::multiset<std::vector<std::string>> kept;
        for (auto& window : saved->windows) {
            auto addresses = tabAddresses(window);
            std::erase(addresses, address("later"));
            kept.insert(addresses);
        }
        EXPECT_EQ(kept, written);
    }
}

#endif

}  // namespace
}  // namespace nuvex
