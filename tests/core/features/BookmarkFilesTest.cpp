#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/BookmarkHTML.h"
#include "features/BookmarkFiles.h"
#include "features/BookmarksService.h"
#include "support/MainLoop.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "viewmodels/BookmarksManager.h"

namespace nuvex {
namespace {

using test::TempDir;
using test::writeFile;

// A bookmark file of `count` links named `prefix`0, `prefix`1, … whose addresses are `bytes` long.
std::filesystem::path bookmarkFile(const std::filesystem::path& file, const std::string& prefix, int count,
                                   std::size_t bytes = 40) {
    std::string text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    for (int i = 0; i < count; ++i) {
        std::string address = "https://" + prefix + std::to_string(i) + ".example/?q=";
        address.resize(std::max(bytes, address.size()), 'q');
        text += "<DT><A HREF=\"" + address + "\">" + prefix + " " + std::to_string(i) + "</A>\n";
    }
    writeFile(file, text + "</DL><p>");
    return file;
}

std::vector<std::string> titles(const BookmarksService& store) {
    std::vector<std::string> out;
    for (const auto& b : store.bookmarks()) out.push_back(b.title);
    return out;
}

class BookmarkFilesTest : public ::testing::Test {
protected:
    BookmarkFilesTest() { store->toggle("Mine", "https://mine.example/"); }
    void TearDown() override {
        if (store) store->flush();
    }
    bool filesEnd() {
        return test::runUntil([&] { return !store->files().progress().get(); }, std::chrono::minutes(2));
    }

    TempDir dir;
    test::ManualClock clock;
    std::unique_ptr<BookmarksService> store =
        std::make_unique<BookmarksService>(dir / "bookmarks.json", clock.clock());
};

// The sheet asks for an import and goes on answering: the file is read off the main thread, and
// its links reach the store on the main thread once it has been read.
TEST_F(BookmarkFilesTest, AFileIsReadOffTheMainThreadAndItsLinksAddedOnItAfterwards) {
    const auto file = bookmarkFile(dir / "large.html", "link", 1200, 20'000);
    BookmarksManager manager(*store);
    std::vector<std::string> outcomes;
    auto connection = store->files().signalFinished().connect([&](const BookmarkFiles::Outcome& outcome) {
        outcomes.push_back(outcome.file.filename().string() + ": " +
                           (outcome.added ? std::to_string(*outcome.added) : outcome.added.error()));
    });

    manager.importFrom(file);
    EXPECT_EQ(store->bookmarks().size(), 1u) << "the file was read and added before the call returned";
    ASSERT_TRUE(manager.fileProgress().get());
    EXPECT_EQ(manager.fileProgress().get()->fileName, "large.html");
    EXPECT_EQ(manager.fileProgress().get()->waiting, 0u);

    std::vector<double> seen;
    auto progress = store->files().signalProgressChanged().connect([&] {
        if (const auto& now = store->files().progress().get()) seen.push_back(now->fraction);
    });
    ASSERT_TRUE(filesEnd());
    EXPECT_EQ(outcomes, std::vector<std::string>{"large.html: 1200"});
    ASSERT_EQ(store->bookmarks().size(), 1201u);
    EXPECT_EQ(store->bookmarks()[1].title, "link 0");
    EXPECT_EQ(store->bookmarks().back().title, "link 1199");
    EXPECT_EQ(manager.rowCount(), 1201u);
    EXPECT_EQ(manager.problem().get(), std::nullopt);
    // Read in steps, each told before the links arrive.
    EXPECT_GE(seen.size(), 2u);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]) << "progress went back";
    for (double fraction : seen) EXPECT_LE(fraction, 1.0);
}

// Two files asked for one after the other are read in turn, so the second one sees what the first
// added; the sheet says a file waits.
TEST_F(BookmarkFilesTest, AFileAskedForWhileAnotherIsReadWaitsItsTurn) {
    const auto first = bookmarkFile(dir / "first.html", "link", 300, 10'000);
    // The same links again, and two of its own.
    writeFile(dir / "second.html", test::readFile(first) + "<DT><A HREF=\"https://new.example/\">New</A>\n" +
                                       "<DT><A HREF=\"https://other.example/\">Other</A>\n");
    BookmarksManager manager(*store);
    std::vector<std::string> outcomes;
    auto connection = store->files().signalFinished().connect([&](const BookmarkFiles::Outcome& outcome) {
        outcomes.push_back(outcome.file.filename().string() + ": " +
                           (outcome.added ? std::to_string(*outcome.added) : outcome.added.error()));
    });
    manager.importFrom(first);
    manager.importFrom(dir / "second.html");
    ASSERT_TRUE(manager.fileProgress().get());
    EXPECT_EQ(manager.fileProgress().get()->fileName, "first.html");
    EXPECT_EQ(manager.fileProgress().get()->waiting, 1u);

    ASSERT_TRUE(filesEnd());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"first.html: 300", "second.html: 2"}));
    ASSERT_EQ(store->bookmarks().size(), 303u);
    EXPECT_EQ(store->bookmarks()[300].title, "link 299");
    EXPECT_EQ(store->bookmarks()[301].title, "New");
    EXPECT_EQ(store->bookmarks()[302].title, "Other");
}

// The imports belong to the store, not to the sheet: a sheet closed mid-import loses nothing, a
// sheet opened meanwhile shows the import and says how it ended, and a quit (the store flushed at
// exit) writes what was under way.
TEST_F(BookmarkFilesTest, NothingIsLostWhenTheSheetClosesOrTheBrowserQuitsMidImport) {
    const auto file = bookmarkFile(dir / "links.html", "link", 500, 10'000);
    {
        BookmarksManager closing(*store);
        closing.importFrom(file);
    }
    BookmarksManager reopened(*store);
    ASSERT_TRUE(reopened.fileProgress().get()) << "the sheet opened again does not show the import";
    ASSERT_TRUE(filesEnd());
    EXPECT_EQ(store->bookmarks().size(), 501u);
    EXPECT_EQ(reopened.rowCount(), 501u);

    writeFile(dir / "more.html", "<DT><A HREF=\"https://more.example/?" +
                                     std::string(BookmarksService::kMaxAddressBytes, 'q') +
                                     "\">Too long</A>\n<DT><A HREF=\"https://kept.example/\">Kept</A>\n");
    reopened.importFrom(bookmarkFile(dir / "last.html", "last", 50));
    reopened.importFrom(dir / "more.html");
    // Quitting: the store is flushed at once, with no turn of the main loop.
    store->flush();
    EXPECT_FALSE(store->files().progress().get());
    ASSERT_TRUE(reopened.problem().get());
    EXPECT_EQ(reopened.problem().get()->rfind("Not all of \u201cmore.html\u201d was imported.", 0), 0u)
        << *reopened.problem().get();
    store.reset();

    BookmarksService next(dir / "bookmarks.json", clock.clock());
    ASSERT_EQ(next.bookmarks().size(), 552u) << "the next start did not read what was imported";
    EXPECT_EQ(next.bookmarks()[501].title, "last 0");
    EXPECT_EQ(next.bookmarks().back().title, "Kept");
}

// An export is written off the main thread, of the favorites as they are when its turn comes: after
// an import asked for before it, with that import's links. One that cannot be written says why.
TEST_F(BookmarkFilesTest, AnExportIsWrittenOffTheMainThreadWithWhatWasImportedBeforeIt) {
    BookmarksManager manager(*store);
    manager.importFrom(bookmarkFile(dir / "links.html", "link", 300, 10'000));
    manager.exportTo(dir / "out.html");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.html")) << "the file was written before the call returned";
    ASSERT_TRUE(manager.fileProgress().get());
    EXPECT_EQ(manager.fileProgress().get()->kind, BookmarkFiles::Kind::importing);
    EXPECT_EQ(manager.fileProgress().get()->waiting, 1u);
    bool exportShown = false;
    auto shown = manager.signalFileProgressChanged().connect([&] {
        const auto& now = manager.fileProgress().get();
        if (now && now->kind == BookmarkFiles::Kind::exporting && now->fileName == "out.html") exportShown = true;
    });
    ASSERT_TRUE(filesEnd());
    EXPECT_TRUE(exportShown);
    EXPECT_EQ(manager.problem().get(), std::nullopt);
    const std::string written = test::readFile(dir / "out.html");
    std::size_t links = 0;
    for (auto at = written.find("<DT><A HREF="); at != std::string::npos; at = written.find("<DT><A HREF=", at + 1))
        ++links;
    EXPECT_EQ(links, 301u);
    EXPECT_NE(written.find(">link 299</A>"), std::string::npos);

    manager.exportTo(dir / "no-such-folder" / "out.html");
    ASSERT_TRUE(filesEnd());
    ASSERT_TRUE(manager.problem().get());
    EXPECT_EQ(manager.problem().get()->rfind("Could not export to \u201cout.html\u201d: ", 0), 0u)
        << *manager.problem().get();
}

// A file that cannot be read says so when its turn ends, and the next file is still read.
TEST_F(BookmarkFilesTest, AFileThatCannotBeReadEndsItsTurnWithTheReason) {
    BookmarksManager manager(*store);
    writeFile(dir / "latin1.html", "<A HREF=\"https://x.example/\">caf\xE9</A>");
    manager.importFrom(dir / "missing.html");
    manager.importFrom(dir / "latin1.html");
    manager.importFrom(bookmarkFile(dir / "fine.html", "fine", 3));
    std::vector<std::string> problems;
    auto connection =
        manager.signalProblemChanged().connect([&] { problems.push_back(manager.problem().get().value_or("")); });
    ASSERT_TRUE(filesEnd());
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].rfind("Could not import: ", 0), 0u);
    EXPECT_NE(problems[0].find("missing.html"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("latin1.html"), std::string::npos) << problems[1];
    EXPECT_EQ(problems[2], "");
    EXPECT_EQ(titles(*store), (std::vector<std::string>{"Mine", "fine 0", "fine 1", "fine 2"}));
}

// What the import reads of its file is told as it reads, and a stop ends the reading.
TEST(BookmarkHTML, AParseTellsHowFarItHasReadAndEndsWhenStopped) {
    std::string text = "<DL><p>\n";
    for (int i = 0; i < 100000; ++i)
        text += "<DT><A HREF=\"https://" + std::to_string(i) + ".example/\">Link " + std::to_string(i) + "</A>\n";
    std::vector<std::size_t> read;
    const auto links = BookmarkHTML::parse(text, [&](std::size_t bytes) { read.push_back(bytes); });
    EXPECT_EQ(links, BookmarkHTML::parse(text));
    ASSERT_GE(read.size(), 2u) << "a file of " << text.size() << " bytes was read without a word";
    for (std::size_t i = 1; i < read.size(); ++i) EXPECT_LT(read[i - 1], read[i]);
    EXPECT_EQ(read.back(), text.size());

    std::stop_source stop;
    std::vector<std::size_t> readUntilStopped;
    const auto some = BookmarkHTML::parse(
        text,
        [&](std::size_t bytes) {
            readUntilStopped.push_back(bytes);
            stop.request_stop();
        },
        stop.get_token());
    EXPECT_EQ(readUntilStopped.size(), 1u);
    EXPECT_LT(some.size(), links.size());
}

}  // namespace
}  // namespace nuvex
