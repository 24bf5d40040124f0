/*
 * Tests drive BookmarksManager, a view model over a BookmarksService store that the fixture seeds
 * with three bookmarks in a temporary folder, using a manual clock. They cover how the visible
 * rows follow the query and the store, how the editor works on a copy until saved, and how imports
 * and exports run off the main thread and report outcomes through problem(). Import and export
 * helpers pump the main loop until fileProgress() clears. Before reading the saved file,
 * savedFile() flushes the store, so tests can compare disk contents before and after an action.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "features/BookmarksService.h"
#include "support/MainLoop.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "viewmodels/BookmarksManager.h"

namespace nuvex {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Collects URLs in store order so whole lists compare in one assertion.
std::vector<std::string> urls(const std::vector<Bookmark>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b.url);
    return out;
}

// Reads through rowCount() and row(), so it sees only the rows the current query lets through.
std::vector<std::string> urls(const BookmarksManager& manager) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < manager.rowCount(); ++i) out.push_back(manager.row(i).url);
    return out;
}

// Imports and exports end off the main thread; these wait for the end as the sheet does.
void importAndWait(BookmarksManager& manager, const std::filesystem::path& file) {
    manager.importFrom(file);
    // The wait ends once fileProgress() is empty. Being a fatal assertion inside a void helper, a
    // failure returns only from this helper, not from the calling test.
    ASSERT_TRUE(test::runUntil([&] { return !manager.fileProgress().get(); }));
}
void exportAndWait(BookmarksManager& manager, const std::filesystem::path& file) {
    manager.exportTo(file);
    ASSERT_TRUE(test::runUntil([&] { return !manager.fileProgress().get(); }));
}

class BookmarksManagerTest : public ::testing::Test {
protected:
    // One toggle per seed adds each bookmark, so every test starts with three stored bookmarks.
    // The expected orders below show the store listing them newest first: food, news, maps.
    BookmarksManagerTest() {
        const std::vector<std::pair<std::string, std::string>> seeds = {
            {"Maps", "https://maps.example/"}, {"News", "https://news.example/"}, {"Recipes", "https://food.example/"}};
        for (const auto& [title, url] : seeds) store.toggle(title, url);
    }
    // Flushing first makes pending writes reach disk. A missing file reads as "", so before/after
    // comparisons still work when nothing was ever written.
    std::string savedFile() {
        store.flush();
        return std::filesystem::exists(dir / "bookmarks.json") ? readFile(dir / "bookmarks.json") : "";
    }
    // Returns a reference into the store's list, valid only until the store changes. Throwing
    // keeps a missing URL from passing silently.
    const Bookmark& stored(const std::string& url) {
        for (const auto& b : store.bookmarks())
            if (b.url == url) return b;
        throw std::runtime_error("no bookmark " + url);
    }

    TempDir dir;
    test::ManualClock clock;
    // Declared after dir and clock so both are constructed before the store uses them.
    BookmarksService store{dir / "bookmarks.json", clock.clock()};
};

// Blank trimming covers spaces, tabs, no-break and ideographic spaces, but not newlines. Empty
// pieces are dropped, so " a , b ,, c ,  " gives a, b, c. A newline inside or leading a piece
// stays.
TEST(BookmarksManagerTags, SplitsAtCommasAndTrimsOnlyBlanks) {
    const struct {
        const char* text;
        std::vector<std::string> tags;
    } cases[] = {
        {"", {}},
        {"work", {"work"}},
        {" a , b ,, c ,  ", {"a", "b", "c"}},
        {",,", {}},
        {" , ,\t, ", {}},
        {"reading list, maps", {"reading list", "maps"}},
        {"\u00A0nbsp\u00A0,\u3000ideographic\u3000", {"nbsp", "ideographic"}},
        {"\ttabbed\t", {"tabbed"}},
        {"two\nlines, x", {"two\nlines", "x"}},
        {"\nlead", {"\nlead"}},
        {"caf\u00E9 \u2014 fr", {"caf\u00E9 \u2014 fr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // SCOPED_TRACE labels a failure with the input text that produced it.
        EXPECT_EQ(BookmarksManager::parseTags(c.text), c.tags);
    }
    // Joining uses ", ", and no tags join to the empty string.
    EXPECT_EQ(BookmarksManager::joinTags({"a", "b c"}), "a, b c");
    EXPECT_EQ(BookmarksManager::joinTags({}), "");
}

TEST_F(BookmarksManagerTest, TheListFollowsTheQueryAndTheStoreAndTheEmptyTextOnlyAnEmptyStore) {
    BookmarksManager manager(store);
    int redraws = 0;
    auto connection = manager.signalRowsChanged().connect([&] { ++redraws; });
    EXPECT_EQ(urls(manager), urls(store.bookmarks()));

    // A whitespace-only query is treated as no query, so all three rows show. "MAPS" below shows
    // that matching ignores case.
    manager.setQuery("   ");
    EXPECT_EQ(manager.rowCount(), 3u);
    manager.setQuery("nothing matches");
    EXPECT_EQ(manager.rowCount(), 0u);
    // The empty text is off while the query hides every row but the store still holds bookmarks.
    EXPECT_FALSE(manager.showsEmptyText());
    manager.setQuery("MAPS");
    EXPECT_EQ(urls(manager), std::vector<std::string>{"https://maps.example/"});

    // Deleting the last match while searching: the empty text waits for an empty store.
    manager.remove(manager.row(0).id);
    EXPECT_EQ(manager.rowCount(), 0u);
    EXPECT_FALSE(manager.showsEmptyText());
    // Iterates a copy because each remove changes the store's list during the loop.
    for (const auto& b : std::vector<Bookmark>(store.bookmarks())) manager.remove(b.id);
    EXPECT_TRUE(manager.showsEmptyText());
    // Only a lower bound is checked, since setQuery and remove calls may each notify.
    EXPECT_GE(redraws, 4);
    // Removals reach the saved file, not only the rows.
    EXPECT_EQ(savedFile().find("news.example"), std::string::npos);
}

TEST_F(BookmarksManagerTest, TheEditorChangesOnlyItsCopyUntilSaved) {
    BookmarksManager manager(store);
    const Bookmark original = stored("https://news.example/");
    // tagsText is the editable string form of the tags, empty for a bookmark with none.
    manager.beginEditing(original.id);
    ASSERT_TRUE(manager.editing());
    EXPECT_EQ(manager.editing()->tagsText, "");

    manager.editTitle("  Changed  ");
    // Even an invalid address is held only in the editor copy; the store stays equal to the
    // original until a save.
    manager.editURL("not even an address");
    manager.editNotes("note");
    manager.editTags("a, b ,");
    manager.editOnBar(false);
    EXPECT_EQ(stored("https://news.example/"), original);
    manager.cancelEditing();
    EXPECT_FALSE(manager.editing());
    EXPECT_EQ(stored("https://news.example/"), original);

    manager.beginEditing(original.id);
    manager.editTitle("  Changed  ");
    manager.editTags(" daily , world news,, ");
    manager.editOnBar(false);
    // Tags are parsed from tagsText at save time, and the title keeps its spaces untrimmed.
    manager.saveEditing();
    EXPECT_FALSE(manager.editing());
    // Index 1 is where news sits in store order, so the save updated it in place, keeping id, URL
    // and createdAt.
    const Bookmark& saved = store.bookmarks()[1];
    EXPECT_EQ(saved.id, original.id);
    EXPECT_EQ(saved.title, "  Changed  ");
    EXPECT_EQ(saved.url, original.url);
    EXPECT_EQ(saved.tags, (std::vector<std::string>{"daily", "world news"}));
    EXPECT_FALSE(saved.onBar);
    EXPECT_EQ(saved.createdAt, original.createdAt);
    EXPECT_NE(savedFile().find("world news"), std::string::npos);

    // Opened again, the editor starts from the stored tags joined with ", ".
    manager.beginEditing(original.id);
    EXPECT_EQ(manager.editing()->tagsText, "daily, world news");
}

TEST_F(BookmarksManagerTest, SavingABookmarkDeletedMeanwhileStoresNothing) {
    BookmarksManager manager(store);
    const Uuid id = stored("https://food.example/").id;
    manager.beginEditing(id);
    manager.editTitle("Edited after deletion");
    // Removing the bookmark behind the editor's back must not let the save recreate it.
    store.remove(id);
    const std::string before = savedFile();
    manager.saveEditing();
    EXPECT_FALSE(manager.editing());
    EXPECT_EQ(store.bookmarks().size(), 2u);
    // The file is compared byte for byte to prove that the save wrote nothing.
    EXPECT_EQ(savedFile(), before);
    EXPECT_EQ(before.find("Edited after deletion"), std::string::npos);
}

TEST_F(BookmarksManagerTest, ImportAppendsNewWebLinksInFileOrderAndReportsWhatFails) {
    BookmarksManager manager(store);
    writeFile(dir / "in.html",
              "<DL><DT><A HREF=\"https://news.example/\">duplicate of a stored one</A>\n"
              "<DT><A HREF=\"https://z.example/\">Zed</A>\n"
              "<DT><A HREF=\"javascript:alert(1)\">script</A>\n"
              "<DT><A HREF=\"ftp://files.example/\">ftp</A>\n"
              "<DT><A HREF=\"https://a.example/\">Ay</A>\n"
              "<DT><A HREF=\"https://z.example/\">Zed again</A></DL>");
    // Skips a link already stored, a repeat within the file, and non-web schemes, without any
    // problem. New links append in file order after the stored ones.
    importAndWait(manager, dir / "in.html");
    EXPECT_EQ(manager.problem().get(), std::nullopt);
    EXPECT_EQ(urls(manager), (std::vector<std::string>{"https://food.example/", "https://news.example/",
                                                              "https://maps.example/", "https://z.example/",
                                                              "https://a.example/"}));
    const std::string afterFirst = savedFile();
    EXPECT_NE(afterFirst.find("https://a.example/"), std::string::npos);

    // Nothing new: nothing changes and nothing is written.
    importAndWait(manager, dir / "in.html");
    EXPECT_EQ(store.bookmarks().size(), 5u);
    EXPECT_EQ(savedFile(), afterFirst);

    // A lone 0xE9 byte is not valid UTF-8, so the import fails and the message names the file.
    writeFile(dir / "latin1.html", "<A HREF=\"https://x.example/\">caf\xE9</A>");
    importAndWait(manager, dir / "latin1.html");
    ASSERT_TRUE(manager.problem().get());
    EXPECT_NE(manager.problem().get()->find("latin1.html"), std::string::npos);
    importAndWait(manager, dir / "missing.html");
    ASSERT_TRUE(manager.problem().get());
    // rfind at position 0 checks that the message starts with that prefix.
    EXPECT_EQ(manager.problem().get()->rfind("Could not import: ", 0), 0u);
    EXPECT_NE(manager.problem().get()->find("missing.html"), std::string::npos);
    EXPECT_EQ(store.bookmarks().size(), 5u);

    importAndWait(manager, dir / "in.html");  // a success clears the last problem
    EXPECT_EQ(manager.problem().get(), std::nullopt);
}

// A successful export writes the Netscape bookmark header and the stored links. A missing folder
// gives a problem naming the file in curly quotes.
TEST_F(BookmarksManagerTest, ExportWritesTheNamedFileOrSaysWhyItCouldNot) {
    BookmarksManager manager(store);
    exportAndWait(manager, dir / "out.html");
    EXPECT_EQ(manager.problem().get(), std::nullopt);
    const std::string written = readFile(dir / "out.html");
    EXPECT_NE(written.find("NETSCAPE-Bookmark-file-1"), std::string::npos);
    EXPECT_NE(written.find("https://maps.example/"), std::string::npos);

    exportAndWait(manager, dir / "no-such-folder" / "out.html");
    ASSERT_TRUE(manager.problem().get());
    EXPECT_NE(manager.problem().get()->find("Could not export to \u201cout.html\u201d"), std::string::npos);
}

// What the store refuses is said, and nothing typed or stored is lost: an edit past its bounds keeps
// the editor open on it, and an import that was not added whole says what was not.
TEST_F(BookmarksManagerTest, WhatTheStoreRefusesIsSaidAndTheEditorKeepsWhatWasTyped) {
    BookmarksManager manager(store);
    const Bookmark original = stored("https://news.example/");
    manager.beginEditing(original.id);
    // One byte over the notes bound makes the store refuse the save.
    const std::string notes(BookmarksService::kMaxNotesBytes + 1, 'n');
    manager.editNotes(notes);
    manager.editTags("kept, as typed ,");
    manager.saveEditing();
    // After a refusal the editor stays open with the typed notes and the raw tags text, and the
    // store keeps the original.
    ASSERT_TRUE(manager.editing());
    EXPECT_EQ(manager.editing()->bookmark.notes, notes);
    EXPECT_EQ(manager.editing()->tagsText, "kept, as typed ,");
    EXPECT_EQ(manager.problem().get(), "Could not save the bookmark: The notes are longer than 64 KiB.");
    EXPECT_EQ(stored("https://news.example/"), original);

    // A save that passes closes the editor and clears the problem.
    manager.editNotes("short");
    manager.saveEditing();
    EXPECT_FALSE(manager.editing());
    EXPECT_EQ(manager.problem().get(), std::nullopt);
    EXPECT_EQ(stored("https://news.example/").notes, "short");

    // Cancelled after a refusal, the editor takes the sheet's line about it along.
    manager.beginEditing(original.id);
    // A fresh editor starts with no refusal. A refused save sets refusal and mirrors it in
    // problem(), and cancelling clears both.
    EXPECT_FALSE(manager.editing()->refusal);
    manager.editTitle(std::string(BookmarksService::kMaxTitleBytes + 1, 't'));
    manager.saveEditing();
    ASSERT_TRUE(manager.editing());
    EXPECT_EQ(manager.editing()->refusal, "Could not save the bookmark: The title is longer than 2 KiB.");
    EXPECT_EQ(manager.problem().get(), manager.editing()->refusal);
    manager.cancelEditing();
    EXPECT_EQ(manager.problem().get(), std::nullopt);
    EXPECT_EQ(stored("https://news.example/").title, original.title);

    // The address is the prefix plus kMaxAddressBytes q's, over the bound. The fine link before it
    // is still added.
    writeFile(dir / "long.html",
              "<DT><A HREF=\"https://fine.example/\">Fine</A><DT><A HREF=\"https://long.example/?" +
                  std::string(BookmarksService::kMaxAddressBytes, 'q') + "\">Long</A>");
    importAndWait(manager, dir / "long.html");
    // The message counts links left out and quotes the first one cut short: the prefix and 58 q's,
    // then an ellipsis.
    EXPECT_EQ(manager.problem().get(),
              "Not all of \u201clong.html\u201d was imported. 1 link was not added for an address longer "
              "than 2 MiB "
              "(the first: \u201chttps://long.example/?" +
                  std::string(58, 'q') + "\u2026\u201d).");
    EXPECT_EQ(store.bookmarks().back().url, "https://fine.example/");
}

// An import says that not all of a file was imported only when links of it were left out; titles
// cut to the bound are said on their own, and beside links left out.
TEST_F(BookmarksManagerTest, AnImportSaysLinksWereLeftOutOnlyWhenTheyWereAndCutTitlesOnTheirOwn) {
    // Cases run in order on one manager, so each import's message replaces the last. Cut titles
    // alone give "was imported" without "Not all of". Both together give the left-out sentence
    // then the title sentence. A clean file gives no message, clearing the previous one.
    BookmarksManager manager(store);
    const std::string longTitle(BookmarksService::kMaxTitleBytes + 10, 'T');
    const std::string longAddress =
        "https://long.example/?" + std::string(BookmarksService::kMaxAddressBytes, 'q');
    struct Case {
        const char* file;
        std::string links;
        std::optional<std::string> said;
    };
    const Case cases[] = {
        {"titles.html",
         "<DT><A HREF=\"https://t1.example/\">" + longTitle + "</A><DT><A HREF=\"https://t2.example/\">" +
             longTitle + "</A><DT><A HREF=\"https://short.example/\">Short</A>",
         "\u201ctitles.html\u201d was imported. 2 titles were cut to 2 KiB, the longest a favorite keeps."},
        {"both.html",
         "<DT><A HREF=\"https://t3.example/\">" + longTitle + "</A><DT><A HREF=\"" + longAddress +
             "\">Long</A>",
         "Not all of \u201cboth.html\u201d was imported. 1 link was not added for an address longer "
         "than 2 MiB (the first: \u201chttps://long.example/?" +
             std::string(58, 'q') + "\u2026\u201d). 1 title was cut to 2 KiB, the longest a favorite keeps."},
        {"whole.html", "<DT><A HREF=\"https://whole.example/\">Whole</A>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(dir / c.file, c.links);
        importAndWait(manager, dir / c.file);
        EXPECT_EQ(manager.problem().get(), c.said);
    }
    // A long title is cut to exactly kMaxTitleBytes bytes, not dropped.
    EXPECT_EQ(stored("https://t1.example/").title, std::string(BookmarksService::kMaxTitleBytes, 'T'));
    // The last successful import's link ends the store's list.
    EXPECT_EQ(store.bookmarks().back().url, "https://whole.example/");
}

}  // namespace
}  // namespace nuvex
