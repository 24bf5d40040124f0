#include <gtest/gtest.h>

#include "WindowFixture.h"
#include "browser/SessionFile.h"
#include "features/BookmarksService.h"
#include "features/HistoryService.h"
#include "support/GatedRetryWait.h"
#include "support/MainLoop.h"
#include "util/SaveMonitor.h"
#include "views/browser/SaveNoticeView.h"

namespace nuvex {
namespace {

using SaveFailureInWindowTest = test::WindowFixture;

// The data folder replaced by a regular file: no store can write, whoever runs the test.
TEST_F(SaveFailureInWindowTest, EveryStoreThatCannotWriteIsShownAndItsRetryWritesTheNewestState) {
    test::GatedRetryWait gate;
    BrowserWindow& w = show();
    TabManager& tabs = w.view().tabManager();
    SaveNoticeView& notice = w.view().saveNotice();
    EXPECT_FALSE(notice.get_visible());

    const auto folder = dataHome();
    const auto aside = folder.parent_path() / "data-aside";
    std::filesystem::rename(folder, aside);
    test::writeFile(folder, "not a folder");

    env().bookmarks().toggle("First", "https://first.test/");
    env().history().record("https://visited.test/", "Visited");
    theme().select("midnight");
    open(tabs, "https://tab.test/");
    queue.runAll();
    ASSERT_TRUE(test::runUntil([&] { return SaveMonitor::shared().failures().size() == 4; }));
    ASSERT_TRUE(test::runUntil([&] { return notice.get_visible(); }));
    for (const char* what : {"bookmarks", "history", "theme", "open tabs"}) {
        EXPECT_NE(notice.text().find(std::string("Could not save ") + what + ": "), std::string::npos)
            << what << " in: " << notice.text();
    }
    EXPECT_NE(notice.text().find("Not a directory"), std::string::npos) << notice.text();
    test::captureWindow(w, "window-save-failed");

    // Changes made while the folder is unusable are the ones the retries must write.
    env().bookmarks().toggle("Newest", "https://newest.test/");
    env().history().record("https://later.test/", "Later");
    theme().select("aurora");
    open(tabs, "https://second-tab.test/");
    queue.runAll();

    // Every store waits for its retry; the folder comes back; the retries write.
    gate.awaitWaiting(4);
    std::filesystem::remove(folder);
    std::filesystem::rename(aside, folder);
    gate.openForGood();
    ASSERT_TRUE(test::runUntil([&] { return SaveMonitor::shared().failures().empty() && !notice.get_visible(); }));
    env().bookmarks().flush();
    env().history().flush();
    theme().flush();
    const auto sessionFile = SessionFile::fileFor(folder, Profile::defaultProfile());
    EXPECT_TRUE(test::runUntil([&] {
        std::error_code ec;
        return std::filesystem::exists(sessionFile, ec) &&
               test::readFile(sessionFile).find("https://second-tab.test/") != std::string::npos;
    }));

    const std::string bookmarks = test::readFile(folder / "bookmarks.json");
    EXPECT_NE(bookmarks.find("https://first.test/"), std::string::npos);
    EXPECT_NE(bookmarks.find("https://newest.test/"), std::string::npos);
    EXPECT_NE(test::readFile(folder / "history.json").find("https://later.test/"), std::string::npos);
    EXPECT_NE(test::readFile(theme().storeURL()).find("aurora"), std::string::npos);
}

}  // namespace
}  // namespace nuvex
