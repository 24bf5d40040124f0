// The browser itself, as a user runs it, switched between two tabs with Ctrl+1 and Ctrl+2 a hundred
// times: a tab shown again costs nothing that stays, in the web processes or in the browser.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <string>

#include "support/PageServer.h"
#include "support/TempHome.h"
#include "support/ui/TabSwitching.h"

namespace nuvex {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Each page fills the window with a colour of its own, so that a switch is seen when it is drawn.
constexpr std::uint32_t kColours[] = {0xc83232, 0x3264c8};

// A page with enough text to fill the window, so that showing it draws a full view.
std::string pageOf(const std::string& n) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06x", kColours[n == "2" ? 1 : 0]);
    std::string body = "<!doctype html><title>Page " + n + "</title><style>html{background:#" + colour +
                       "}</style><h1>Page " + n + "</h1>";
    for (int p = 0; p < 200; ++p)
        body += "<p>Paragraph " + std::to_string(p) + " of page " + n + ", text enough to lay out and draw.</p>";
    return body;
}

std::string figures(const test::TreeResources& r) {
    return std::to_string(r.anonymous / kMiB) + " MiB anonymous, " + std::to_string(r.proportional / kMiB) +
           " MiB PSS, " + std::to_string(r.openFiles) + " open files, " + std::to_string(r.sharedBuffers) +
           " shared-memory buffers, " + std::to_string(r.processes) + " processes";
}

class TabSwitchBoundsTest : public test::TempHomeTest {
protected:
    TabSwitchBoundsTest() {
        std::filesystem::create_directories(workDir());
        pages.route("/page", [this](const test::PageServer::Request& request) {
            const std::string n = request.query.count("n") ? request.query.at("n") : "";
            std::lock_guard lock(mutex_);
            requested_.insert(n);
            return test::PageServer::Response{200, "text/html; charset=utf-8", pageOf(n)};
        });
    }

    std::filesystem::path workDir() const { return home() / "work"; }
    bool requested(const std::string& n) const {
        std::lock_guard lock(mutex_);
        return requested_.count(n) > 0;
    }

    // What the page server saw; it outlives the server, whose handler records into it.
    mutable std::mutex mutex_;
    std::set<std::string> requested_;
    test::PageServer pages;
    // Far above two tabs' worth; a switch that leaks is stopped long before it.
    test::TreeCap cap_{4096 * kMiB, 1500};
};

#ifdef NUVEX_EXECUTABLE

TEST_F(TabSwitchBoundsTest, AHundredRoundTripsBetweenTwoTabsLeaveNothingBehind) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    test::TabSwitching run({NUVEX_EXECUTABLE,
                            home() / "browser",
                            workDir(),
                            {pages.url("/page?n=1"), pages.url("/page?n=2")},
                            &cap_,
                            {kColours[0], kColours[1]}});
    if (!run.hasDisplay()) GTEST_SKIP() << run.failure();
    ASSERT_TRUE(run.started()) << run.failure();

    // The second tab is shown at start; the first waits as a placeholder until it is chosen. A few
    // round trips then give each its view, its web process and its drawing buffers. Each switch
    // counts once its page is on the screen.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(run.show(0)) << "Ctrl+1, round trip " << i << ", " << run.status() << "\n" << run.errors();
        ASSERT_TRUE(run.show(1)) << "Ctrl+2, round trip " << i << ", " << run.status() << "\n" << run.errors();
    }
    EXPECT_TRUE(requested("1") && requested("2"));
    const test::TreeResources before = run.measure();
    const test::TreeResources windowBefore = run.measureWindowProcess();

    // A switch that keeps a few MiB and a buffer would take this tree past a gigabyte: the run stops
    // once it is plainly past the bound. What a tree that keeps nothing still varies by (a page's
    // garbage, a start still settling on a loaded machine) stays far below.
    constexpr std::size_t kMemoryGrowth = 96 * kMiB;  // the whole run: under 0.5 MiB a switch
    constexpr std::size_t kFileGrowth = 16;
    int trips = 0;
    while (trips < 100) {
        ASSERT_TRUE(run.show(0)) << "Ctrl+1, round trip " << trips << ", " << run.status() << "\n" << run.errors();
        ASSERT_TRUE(run.show(1)) << "Ctrl+2, round trip " << trips << ", " << run.status() << "\n" << run.errors();
        ++trips;
        if (trips % 10 == 0 && run.measure().anonymous > before.anonymous + 4 * kMemoryGrowth) break;
    }
    const test::TreeResources after = run.measure();
    const test::TreeResources windowAfter = run.measureWindowProcess();
    const std::string report = "after " + std::to_string(trips) + " round trips, from " + figures(before) +
                               "\n  to " + figures(after);
    std::cerr << report << "\nwindow process: " << figures(windowBefore) << " -> " << figures(windowAfter)
              << (run.hasWindowManager() ? "" : " (no window manager)") << "\n";

    EXPECT_EQ(trips, 100) << report;
    EXPECT_LE(after.anonymous, before.anonymous + kMemoryGrowth) << report;
    EXPECT_LE(after.openFiles, before.openFiles + kFileGrowth) << report;
    EXPECT_LE(after.sharedBuffers, before.sharedBuffers + 4) << report;
    EXPECT_LE(after.processes, before.processes) << report;
    // The browser's own process is as flat.
    EXPECT_LE(windowAfter.anonymous, windowBefore.anonymous + 16 * kMiB)
        << figures(windowBefore) << " -> " << figures(windowAfter);
    EXPECT_LE(windowAfter.openFiles, windowBefore.openFiles + 8)
        << figures(windowBefore) << " -> " << figures(windowAfter);

    // Every switch reached the browser, and it ends cleanly.
    EXPECT_EQ(run.savedActiveIndex(), 1);
    EXPECT_EQ(run.end(), 0) << run.errors();
}

#endif

}  // namespace
}  // namespace nuvex
