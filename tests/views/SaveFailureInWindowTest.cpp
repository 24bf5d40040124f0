#include <gtest/gtest.h>

#include "WindowFixture.h"
#include "browser/SessionFile.h"
#include "features/BookmarksService.h"
#include "features/HistoryService.h"
#include "support/GatedRetryWait.h"
#include "support/ImmutableFlag.h"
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

// The bookmarks file is damaged when the application starts, and the file system refuses to rename
// it aside (immutable, for root too): the first change is shown like any failed write and saved
// once the rename works.
class DamagedStoreInWindowTest : public test::WindowFixture {
protected:
    DamagedStoreInWindowTest() { test::writeFile(dataHome() / "bookmarks.json", "{damaged"); }
};

TEST_F(DamagedStoreInWindowTest, AChangeThatCannotSetTheDamagedFileAsideIsShownAndSavedOnceItCan) {
    test::GatedRetryWait gate;
    const auto file = dataHome() / "bookmarks.json";
    test::ImmutableFlag stuck(file);
    if (!stuck.isSet()) GTEST_SKIP() << "the file system here has no immutable flag for this process";
    BrowserWindow& w = show();
    SaveNoticeView& notice = w.view().saveNotice();

    // The file that was not read is named at the foot from the start, and stays named.
    const std::string unread = "Could not read bookmarks: \u201cbookmarks.json\u201d is damaged; ";
    ASSERT_TRUE(test::runUntil([&] { return notice.get_visible(); }));
    EXPECT_EQ(notice.text(), unread + "it stays as it is until the next save sets it aside.");

    env().bookmarks().toggle("Kept", "https://kept.test/");
    const std::string failed =
        "Could not save bookmarks: could not set the damaged file aside: Operation not permitted. Trying again.";
    ASSERT_TRUE(test::runUntil([&] { return notice.text().find(failed) != std::string::npos; })) << notice.text();
    test::captureWindow(w, "window-damaged-file-not-set-aside");
    EXPECT_EQ(test::readFile(file), "{damaged");

    stuck.clear();
    gate.openForGood();
    ASSERT_TRUE(test::runUntil([&] { return notice.text().find(failed) == std::string::npos; }));
    EXPECT_EQ(notice.text().find(unread + "it is kept as \u201cbookmarks.json.corrupt-"), 0u) << notice.text();
    env().bookmarks().flush();
    EXPECT_NE(test::readFile(file).find("https://kept.test/"), std::string::npos);
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dataHome()))
        if (entry.path().filename().string().starts_with("bookmarks.json.corrupt-"))
            kept.push_back(test::readFile(entry.path()));
    EXPECT_EQ(kept, std::vector<std::string>{"{damaged"});
}

// Store files that cannot be read when the application starts: one larger than any store writes
// (sparse, so the disk holds none of it), one damaged. The window starts with what else it has and
// says at its foot which stores were not read and, once a change has set the file aside, where it
// is kept.
class UnreadStoresInWindowTest : public test::WindowFixture {
protected:
    UnreadStoresInWindowTest() {
        test::writeFile(dataHome() / "bookmarks.json", "{damaged");
        test::writeFile(dataHome() / "history.json", "");
        std::filesystem::resize_file(dataHome() / "history.json", std::uintmax_t{129} << 20);
    }
};

TEST_F(UnreadStoresInWindowTest, TheWindowSaysWhichStoresWereNotReadAndWhereTheirFilesAreKept) {
    BrowserWindow& w = show();
    SaveNoticeView& notice = w.view().saveNotice();
    ASSERT_TRUE(test::runUntil([&] { return notice.get_visible(); })) << "nothing at the foot";
    EXPECT_TRUE(env().bookmarks().bookmarks().empty());
    EXPECT_NE(notice.text().find("Could not read history: \u201chistory.json\u201d is too large (129.0 MiB); "),
              std::string::npos)
        << notice.text();
    EXPECT_NE(notice.text().find("Could not read bookmarks: \u201cbookmarks.json\u201d is damaged;"), std::string::npos)
        << notice.text();

    env().history().record("https://visited.test/", "Visited");
    env().history().flush();
    std::string kept;
    for (const auto& entry : std::filesystem::directory_iterator(dataHome()))
        if (entry.path().filename().string().starts_with("history.json.corrupt-"))
            kept = entry.path().filename().string();
    ASSERT_FALSE(kept.empty());
    ASSERT_TRUE(test::runUntil([&] {
        return notice.text().find("is too large (129.0 MiB); it is kept as \u201c" + kept + "\u201d.") !=
               std::string::npos;
    })) << notice.text();
    EXPECT_EQ(notice.text().find("Could not save"), std::string::npos) << notice.text();
    test::captureWindow(w, "window-store-not-read");
}

}  // namespace
}  // namespace nuvex
