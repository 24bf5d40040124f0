/*
 * Tests of BookmarksService, each giving a store a bookmarks.json path and a manual clock, then
 * driving it through toggle, update, remove, modifyBookmarks, importHTML and search. Saves reach
 * the disk only once flush returns, so every test flushes before it reads the file or opens a
 * second store on the same path. A second store sees only what is on disk, which is how the tests
 * check that a save loads back equal. The later tests check the bounds: a byte bound on each
 * field, storedBytes against storebounds::kWriteBytes for the whole list, and the file size
 * against StoreFile::kMaxBytes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "features/BookmarksService.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "util/Json.h"
#include "util/StoreBounds.h"
#include "util/StoreFile.h"

namespace nuvex {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Gathers the titles in list order, so that one EXPECT_EQ checks both what is in the list and its
// order.
std::vector<std::string> titles(const std::vector<Bookmark>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b.title);
    return out;
}

class BookmarksServiceTest : public ::testing::Test {
protected:
    // Every store in a fixture test uses this one path inside dir_, so a later open() reads what
    // an earlier store flushed.
    std::filesystem::path file() const { return dir_ / "bookmarks.json"; }
    // Each call makes a new, separate service that loads the file as it is on disk at that moment;
    // anything not yet flushed by another store is not seen.
    std::unique_ptr<BookmarksService> open() { return std::make_unique<BookmarksService>(file(), clock_.clock()); }

    TempDir dir_;
    // A new bookmark's createdAt is taken from this clock, and the first test compares it with
    // clock_.now().
    test::ManualClock clock_{Date::fromReference(700'000'000.25)};
};

TEST_F(BookmarksServiceTest, ToggleAddsAtTheFrontAndRemovesByExactAddress) {
    auto store = open();
    int notifications = 0;
    // Counts the change signal; with four toggles below and four signals expected, each toggle
    // emits once whether it adds or removes.
    store->signalChanged().connect([&] { ++notifications; });

    store->toggle("Example", "https://example.com");
    // The empty title is stored as the address itself, as the expected titles below show.
    store->toggle("", "https://example.com/");   // a trailing slash makes another bookmark
    store->toggle("Upper", "https://EXAMPLE.com");  // so does letter case
    ASSERT_EQ(store->bookmarks().size(), 3u);
    // Each addition goes to the front, so the first address toggled ends up last.
    EXPECT_EQ(titles(store->bookmarks()), (std::vector<std::string>{"Upper", "https://example.com/", "Example"}));
    const Bookmark& added = store->bookmarks()[2];
    EXPECT_EQ(added.url, "https://example.com");
    // A bookmark added by toggle is on the bar, has no notes, tags or folder, and gets a non-nil
    // id.
    EXPECT_TRUE(added.onBar);
    EXPECT_TRUE(added.notes.empty());
    EXPECT_TRUE(added.tags.empty());
    EXPECT_FALSE(added.folderID);
    EXPECT_EQ(added.createdAt, clock_.now());
    EXPECT_FALSE(added.id.isNil());

    // Toggling again removes, whatever title comes with it.
    store->toggle("Another title", "https://example.com");
    EXPECT_EQ(titles(store->bookmarks()), (std::vector<std::string>{"Upper", "https://example.com/"}));
    // Three additions and one removal give four signals.
    EXPECT_EQ(notifications, 4);
}

TEST_F(BookmarksServiceTest, SearchMatchesTitleAddressNotesAndTagsIgnoringCase) {
    auto store = open();
    store->toggle("Rust Book", "https://doc.rust-lang.org/book/");
    store->toggle("École", "https://ecole.example.fr");
    store->toggle("Recipes", "https://food.example");
    // modifyBookmarks hands over the stored vector itself; index 0 is "Recipes" because the newest
    // addition is first.
    store->modifyBookmarks([](std::vector<Bookmark>& list) {
        list[0].tags = {"Kitchen", "weekend"};        // Recipes
        list[1].notes = "Remember the ENROLMENT date";  // École
    });

    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // Tabs, spaces and U+3000 are trimmed, so a blank query returns the whole list in order; a
    // trailing newline is not trimmed, so "rust\n" matches nothing.
    const Case cases[] = {
        {"", {"Recipes", "École", "Rust Book"}},
        {" \t \u3000", {"Recipes", "École", "Rust Book"}},  // blank: everything, in list order
        {"  RUST\t", {"Rust Book"}},                         // trimmed, any case, title
        {"doc.rust", {"Rust Book"}},                         // address
        {"enrolment", {"École"}},                            // notes
        {"kitchen", {"Recipes"}},                            // a word only in a tag
        {"ÉCOLE", {"École"}},                                // non-ASCII case mapping
        {"rust\n", {}},                                      // line breaks are not trimmed
        {"nothing like this", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // SCOPED_TRACE puts the query into any failure message, so a failing row can be told apart
        // from the others.
        EXPECT_EQ(titles(store->search(c.query)), c.expected);
    }
}

TEST_F(BookmarksServiceTest, BarBookmarksKeepListOrder) {
    auto store = open();
    store->toggle("A", "https://a.example");
    store->toggle("B", "https://b.example");
    store->toggle("C", "https://c.example");
    // Every toggled bookmark starts on the bar, so the bar list is the whole list, newest first.
    EXPECT_EQ(titles(store->barBookmarks()), (std::vector<std::string>{"C", "B", "A"}));
    store->modifyBookmarks([](std::vector<Bookmark>& list) {
        for (auto& b : list) b.onBar = b.title == "B";
    });
    // Only B is left on the bar, and the filter keeps it.
    EXPECT_EQ(titles(store->barBookmarks()), (std::vector<std::string>{"B"}));
    store->modifyBookmarks([](std::vector<Bookmark>& list) {
        for (auto& b : list) b.onBar = false;
    });
    EXPECT_TRUE(store->barBookmarks().empty());
}

TEST_F(BookmarksServiceTest, UpdateReplacesInPlaceAndIgnoresUnknownIds) {
    auto store = open();
    store->toggle("A", "https://a.example");
    store->toggle("B", "https://b.example");
    // Flushing and taking a snapshot first lets the test show that an update with no effect writes
    // nothing different.
    store->flush();
    const std::string saved = readFile(file());

    // A copy of a stored bookmark given a fresh random id matches nothing, so update leaves both
    // the list and the file as they were.
    Bookmark stranger = store->bookmarks()[0];
    stranger.id = Uuid::random();
    stranger.title = "Stranger";
    store->update(stranger);
    store->flush();
    EXPECT_EQ(titles(store->bookmarks()), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(readFile(file()), saved);

    // Index 1 is "A", the older of the two.
    Bookmark edited = store->bookmarks()[1];
    edited.title = "A edited";
    edited.tags = {"x"};
    // The edited bookmark keeps its place in the list instead of moving to the front.
    store->update(edited);
    EXPECT_EQ(titles(store->bookmarks()), (std::vector<std::string>{"B", "A edited"}));
    store->flush();
    // A fresh store reads back every field, tags included, equal to the edit.
    EXPECT_EQ(open()->bookmarks()[1], edited);
}

TEST_F(BookmarksServiceTest, RemoveSavesEvenWhenNothingMatched) {
    auto store = open();
    store->remove(Uuid::random());
    store->flush();
    // Removing an unknown id still saves; with no file before, the file holds the two empty lists,
    // "bookmarks" first.
    EXPECT_EQ(readFile(file()), R"({"bookmarks":[],"folders":[]})");
}

TEST_F(BookmarksServiceTest, SavesCompactJsonThatLoadsBackUnchanged) {
    // The folder id is written in lower case in the file and in upper case in the bookmark's
    // folderID; both compare equal to this parsed value.
    const auto folderID = *Uuid::parse("0F0F0F0F-1111-4222-8333-444455556666");
    writeFile(file(), R"({"folders":[{"id":"0f0f0f0f-1111-4222-8333-444455556666","name":"Work","createdAt":12.5}],)"
                      R"("bookmarks":[{"id":"6B0B8B0E-8F7C-4A8B-9C39-2D2D0B6A9F10","title":"In folder","url":"https://w.example",)"
                      R"("notes":"n","tags":["t1","t2"],"folderID":"0F0F0F0F-1111-4222-8333-444455556666","onBar":false,"createdAt":3.75},)"
                      R"({"id":"7B0B8B0E-8F7C-4A8B-9C39-2D2D0B6A9F10","title":"Loose","url":"u","notes":"","tags":[],)"
                      R"("folderID":null,"onBar":true,"createdAt":-1}]})");
    auto store = open();
    ASSERT_EQ(store->bookmarks().size(), 2u);
    EXPECT_EQ(store->bookmarks()[0].folderID, folderID);
    EXPECT_FALSE(store->bookmarks()[1].folderID);
    ASSERT_EQ(store->folders().size(), 1u);
    EXPECT_EQ(store->folders()[0].name, "Work");

    // persist followed by flush writes the loaded lists back out unchanged.
    store->persist();
    store->flush();
    const std::string text = readFile(file());
    // No newline anywhere: the file is written compact.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find(R"("id":"6B0B8B0E-8F7C-4A8B-9C39-2D2D0B6A9F10")"), std::string::npos);
    // The folder id, read in lower case, is written back in upper case.
    EXPECT_NE(text.find(R"("id":"0F0F0F0F-1111-4222-8333-444455556666")"), std::string::npos);
    EXPECT_NE(text.find(R"("createdAt":3.75)"), std::string::npos);
    // The loose bookmark's null folderID is left out, so "null" does not appear anywhere in the
    // text.
    EXPECT_EQ(text.find("null"), std::string::npos);  // an absent folder is left out

    auto reopened = open();
    EXPECT_EQ(reopened->bookmarks(), store->bookmarks());
    EXPECT_EQ(reopened->folders(), store->folders());
}

TEST_F(BookmarksServiceTest, AFileThatDoesNotLoadStartsEmptyAndIsKeptAside) {
    const std::string bookmark =
        R"({"id":"6B0B8B0E-8F7C-4A8B-9C39-2D2D0B6A9F10","title":"T","url":"https://t.example","tags":[],"onBar":true,"createdAt":1)";
    struct Case {
        const char* name;
        std::string content;
    };
    // Each case fails the whole load: a missing key, a bookmark without notes, a date given as a
    // string, or text that is not JSON. None of them loads in part.
    const Case cases[] = {
        {"no folders key", R"({"bookmarks":[]})"},
        {"a bookmark without notes", R"({"bookmarks":[)" + bookmark + R"(}],"folders":[]})"},
        {"a date written as a string", R"({"bookmarks":[)" + bookmark + R"(,"notes":"","createdAt":"1"}],"folders":[]})"},
        {"not JSON", "<html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The clock's Unix seconds, 1765500000, become the suffix of the copy kept aside.
        test::ManualClock clock(Date::fromUnix(1765500000));
        auto path = dir / "bookmarks.json";
        writeFile(path, c.content);
        {
            BookmarksService store(path, clock.clock());
            EXPECT_TRUE(store.bookmarks().empty());
            // Loading a bad file leaves it as it was; it is set aside only when the first save
            // comes.
            EXPECT_EQ(readFile(path), c.content);  // loading alone changes nothing
            store.toggle("New", "https://new.example");
            store.flush();
        }
        // After the save, the old content is found under bookmarks.json.corrupt-1765500000.
        EXPECT_EQ(readFile(dir / "bookmarks.json.corrupt-1765500000"), c.content);
        // The file at the original path now holds only the one new bookmark.
        EXPECT_EQ(BookmarksService(path, clock.clock()).bookmarks().size(), 1u);
    }
}

TEST_F(BookmarksServiceTest, ThreeQuickChangesLeaveTheThirdOnDisk) {
    auto store = open();
    store->toggle("One", "https://1.example");
    store->toggle("Two", "https://2.example");
    store->toggle("Three", "https://3.example");
    // Three toggles in a row and a single flush: the file holds the last state, with "Three"
    // first.
    store->flush();
    auto parsed = json::parse(readFile(file()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["bookmarks"].size(), 3u);
    EXPECT_EQ((*parsed)["bookmarks"][0]["title"], "Three");
}

// What one bookmark may hold: a page's title is cut at its bound as it is added; an address, notes,
// tags or an edited title past theirs are refused, and the bookmark stored stays as it was. A text
// the store already holds is never refused for its length.
TEST_F(BookmarksServiceTest, WhatPassesItsBoundIsCutOrRefusedAndNothingStoredChanges) {
    auto store = open();
    std::string tooLong = "https://long.example/?q=";
    // Pads the prefix with 'q' up to kMaxAddressBytes + 1 bytes, one byte past the bound.
    tooLong += std::string(BookmarksService::kMaxAddressBytes + 1 - tooLong.size(), 'q');
    // A refused toggle returns a result that is false and carries the message in error().
    auto refused = store->toggle("Too long", tooLong);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The address is longer than 2 MiB.");
    EXPECT_TRUE(store->bookmarks().empty());

    // A title of 2 << 20 bytes (2 MiB) is cut to kMaxTitleBytes instead of being refused.
    EXPECT_TRUE(store->toggle(std::string(2 << 20, 'T'), "https://a.example/"));
    ASSERT_EQ(store->bookmarks().size(), 1u);
    EXPECT_EQ(store->bookmarks()[0].title, std::string(BookmarksService::kMaxTitleBytes, 'T'));
    store->flush();
    // This snapshot is what each refused update below must leave on disk.
    const std::string saved = readFile(file());

    struct Case {
        const char* name;
        std::function<void(Bookmark&)> edit;
        std::string refusal;
    };
    // Each edit passes one bound and is refused with its own message. The 1000 three-byte tags
    // hold only 3000 bytes of text, so the tags bound is not met by raw text length alone.
    const Case cases[] = {
        {"address", [&](Bookmark& b) { b.url = tooLong; }, "The address is longer than 2 MiB."},
        {"notes", [](Bookmark& b) { b.notes = std::string(BookmarksService::kMaxNotesBytes + 1, 'n'); },
         "The notes are longer than 64 KiB."},
        {"tags", [](Bookmark& b) { b.tags.assign(1000, "tag"); }, "The tags are longer than 4 KiB."},
        {"title", [](Bookmark& b) { b.title = std::string(3000, '\x01'); },
         "The title is longer than 2 KiB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bookmark edited = store->bookmarks()[0];
        c.edit(edited);
        auto updated = store->update(edited);
        ASSERT_FALSE(updated);
        EXPECT_EQ(updated.error(), c.refusal);
        store->flush();
        // A refused update writes nothing: the file stays equal to the snapshot.
        EXPECT_EQ(readFile(file()), saved);
    }
    Bookmark edited = store->bookmarks()[0];
    // A title of kMaxTitleBytes / 6 control characters, each written as a six-byte escape, and
    // notes of exactly kMaxNotesBytes are at their bounds and accepted.
    edited.title = std::string(BookmarksService::kMaxTitleBytes / 6, '\x01');
    edited.notes = std::string(BookmarksService::kMaxNotesBytes, 'n');
    ASSERT_TRUE(store->update(edited));
    EXPECT_EQ(store->bookmarks()[0], edited);

    // A file of an earlier build holds a bookmark past every bound; an edit of its notes keeps the
    // rest of it whole.
    store->modifyBookmarks([&](std::vector<Bookmark>& list) {
        list[0].title = std::string(3000, 'T');
        list[0].url = tooLong;
        list[0].tags.assign(1000, "tag");
    });
    edited = store->bookmarks()[0];
    edited.notes = "edited";
    // Only the notes change, and they are short; the oversized fields were already stored, so they
    // are not refused.
    ASSERT_TRUE(store->update(edited));
    EXPECT_EQ(store->bookmarks()[0], edited);
}

// An import the list has no room for is cut where the room ends: what was stored before stays, what
// fits is added, and the sentence returned names the first link not added and how many were not.
// The file written is read back whole.
TEST_F(BookmarksServiceTest, AnImportPastTheBoundIsCutWithAMessageAndTheFileIsReadBackWhole) {
    auto store = open();
    store->toggle("Mine", "https://mine.example/");
    // The import file is a Netscape-style list of <DT><A HREF> links.
    std::string html = "<DL><p>\n";
    // Links of 115 KB, as a file of another browser may hold 1,200 of them (138 MB in all), and
    // one whose address is longer than a bookmark keeps.
    html += "<DT><A HREF=\"https://huge.example/?" + std::string(BookmarksService::kMaxAddressBytes, 'h') +
            "\">Huge</A>\n";
    // 1200 links of about 115 KB each add up to about 138 MB, more than the list may hold.
    for (int i = 0; i < 1200; ++i)
        html += "<DT><A HREF=\"https://link" + std::to_string(i) + ".example/?" + std::string(115000, 'q') +
                "\">Link " + std::to_string(i) + "</A>\n";
    writeFile(dir_ / "import.html", html);

    std::string notAdded;
    // importHTML returns how many links were added and writes the sentence about those left out
    // into notAdded.
    auto added = store->importHTML(dir_ / "import.html", &notAdded);
    ASSERT_TRUE(added) << added.error();
    ASSERT_GT(*added, 1000);
    ASSERT_LT(*added, 1200);
    // The bookmark stored before stays first; imported links go after it.
    EXPECT_EQ(store->bookmarks().front().url, "https://mine.example/");
    // The last bookmark is link added - 1, so links go in file order and stop at the first one
    // that does not fit.
    EXPECT_EQ(store->bookmarks().back().url,
              "https://link" + std::to_string(*added - 1) + ".example/?" + std::string(115000, 'q'));
    const std::string firstLeft = "\u201chttps://link" + std::to_string(*added) + ".example/?" +
                                  std::string(80 - 22 - std::to_string(*added).size(), 'q') + "\u2026\u201d";
    EXPECT_EQ(
        notAdded,
        std::to_string(1200 - *added) + " links were not added, from " + firstLeft +
            " on: the favorites would take more than 127 MiB, the most their file keeps. "
            "1 link was not added for an address longer than 2 MiB (the first: \u201chttps://huge.example/?" +
            std::string(58, 'h') + "\u2026\u201d).");
    // The stored byte count stays within storebounds::kWriteBytes after the import.
    EXPECT_LE(store->storedBytes(), storebounds::kWriteBytes);

    // Full, the list takes no new bookmark, and takes one again once room is made.
    EXPECT_FALSE(store->toggle("More", "https://more.example/" + std::string(200000, 'm')));
    // Removing two bookmarks of about 115 KB each makes room for the 200 KB one.
    store->remove(store->bookmarks().back().id);
    store->remove(store->bookmarks().back().id);
    EXPECT_TRUE(store->toggle("More", "https://more.example/" + std::string(200000, 'm')));
    EXPECT_LE(store->storedBytes(), storebounds::kWriteBytes);

    store->flush();
    // The file on disk stays within StoreFile::kMaxBytes, and a fresh store reads it back whole.
    EXPECT_LE(std::filesystem::file_size(file()), StoreFile::kMaxBytes);
    EXPECT_EQ(open()->bookmarks(), store->bookmarks());
}

// What the favorites count against their bound is what their file takes: never less, and only a few
// bytes a bookmark more, whatever the bookmarks hold and however they came (an import, Ctrl+D and an
// edit, a file of an earlier build with folders). A list is full only when its file nearly is.
TEST_F(BookmarksServiceTest, WhatTheFavoritesCountAgainstTheirBoundIsWhatTheirFileTakes) {
    const auto folder = *Uuid::parse("0F0F0F0F-1111-4222-8333-444455556666");
    using Fill = std::function<void(BookmarksService&, const std::filesystem::path&)>;
    struct Case {
        const char* name;
        Fill fill;
        // What is in the folder before the store starts on it.
        std::function<void(const std::filesystem::path&)> before = [](const std::filesystem::path&) {};
    };
    const Case cases[] = {
        {"20,000 short links imported",
         [](BookmarksService& store, const std::filesystem::path& dir) {
             // 20,000 links with ADD_DATE attributes, each with its own site, path and title.
             std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
             for (int i = 0; i < 20000; ++i) {
                 const std::string n = std::to_string(i);
                 html += "<DT><A HREF=\"https://site" + n + ".example/articles/" + n +
                         "\" ADD_DATE=\"1700000000\">Article " + n + "</A>\n";
             }
             writeFile(dir / "links.html", html);
             ASSERT_TRUE(store.importHTML(dir / "links.html"));
         }},
        {"made with Ctrl+D, then edited",
         [&](BookmarksService& store, const std::filesystem::path&) {
             // The dates are negative, zero, huge, carry many digits, or are the smallest
             // subnormal double, so their number texts have very different lengths.
             const double dates[] = {-1.5, 0, 1e300, 123456789.123456789, 787000000.1234567, 5e-324};
             for (int i = 0; i < 600; ++i) {
                 const std::string n = std::to_string(i);
                 // Titles carry a dash, an accent and an emoji; addresses carry & and quotes that
                 // need escaping in JSON.
                 ASSERT_TRUE(store.toggle("Page " + n + " \u2014 caf\u00e9 \U0001F600",
                                          "https://p" + n + ".example/?a=1&b=\"2\""));
                 Bookmark b = store.bookmarks().front();
                 // Every other bookmark has notes with a newline, quotes, a tab, a backslash and
                 // control characters, each written as an escape.
                 b.notes = i % 2 ? "line one\nline \"two\"\t\\ \x01\x1f\x7f" : "";
                 if (i % 3 == 0) b.tags = {"work", "reading list", "t\u00e4g"};
                 // Every fifth bookmark points at a folder id that is not among the store's
                 // folders.
                 if (i % 5 == 0) b.folderID = folder;
                 b.onBar = i % 7 == 0;
                 b.createdAt = Date::fromReference(dates[i % std::size(dates)]);
                 ASSERT_TRUE(store.update(b));
             }
         }},
        {"texts that are not UTF-8",
         [](BookmarksService& store, const std::filesystem::path&) {
             // Invalid UTF-8 bytes in both title and address are accepted by toggle.
             for (int i = 0; i < 300; ++i)
                 ASSERT_TRUE(store.toggle("bad \xff\xfe title " + std::to_string(i),
                                          "https://bad.example/\xc3(" + std::to_string(i)));
         }},
        {"a file of an earlier build, with folders", [](BookmarksService&, const std::filesystem::path&) {},
         [&](const std::filesystem::path& dir) {
             std::string text = R"({"folders":[)";
             for (int i = 0; i < 50; ++i)
                 text += std::string(i ? "," : "") + R"({"id":")" + Uuid::random().string() +
                         R"(","name":"Folder )" + std::to_string(i) + R"(","createdAt":12.5})";
             text += R"(],"bookmarks":[)";
             for (int i = 0; i < 3000; ++i)
                 text += std::string(i ? "," : "") + R"({"id":")" + Uuid::random().string() +
                         R"(","title":"Old )" + std::to_string(i) + R"(","url":"https://old.example/)" +
                         std::to_string(i) + R"(","notes":"","tags":["a"],"folderID":")" + folder.string() +
                         R"(","onBar":false,"createdAt":786000000.123456})";
             writeFile(dir / "bookmarks.json", text + "]}");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.before(dir.path());
        BookmarksService store(dir / "bookmarks.json", clock_.clock());
        c.fill(store, dir.path());
        // An ASSERT inside fill only leaves the lambda, so the test checks for a fatal failure
        // here and stops.
        if (HasFatalFailure()) return;
        // Nothing matches the random id, but remove still saves, so the file reflects everything
        // the store holds.
        store.remove(Uuid::random());  // saves what the store holds, as it would write it
        store.flush();
        // Around the lists: {"bookmarks":[],"folders":[]}
        constexpr std::size_t kAround = 29;
        const std::size_t fileBytes = std::filesystem::file_size(dir / "bookmarks.json");
        const std::size_t counted = store.storedBytes();
        // The count plus the wrapper must reach the file size: the store never counts less than it
        // writes.
        EXPECT_GE(counted + kAround, fileBytes) << "counted below what the file takes";
        // The count may pass the file size by at most 2%, so a list is full only when its file
        // nearly is.
        EXPECT_LE(counted, fileBytes + fileBytes / 50)
            << "counted " << counted << " for a file of " << fileBytes;
    }
}

}  // namespace
}  // namespace nuvex
