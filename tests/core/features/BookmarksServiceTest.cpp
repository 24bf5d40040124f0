#include <gtest/gtest.h>

#include <filesystem>

#include "features/BookmarksService.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "util/Json.h"

namespace nuvex {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

std::vector<std::string> titles(const std::vector<Bookmark>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b.title);
    return out;
}

class BookmarksServiceTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir_ / "bookmarks.json"; }
    std::unique_ptr<BookmarksService> open() { return std::make_unique<BookmarksService>(file(), clock_.clock()); }

    TempDir dir_;
    test::ManualClock clock_{Date::fromReference(700'000'000.25)};
};

TEST_F(BookmarksServiceTest, ToggleAddsAtTheFrontAndRemovesByExactAddress) {
    auto store = open();
    int notifications = 0;
    store->signalChanged().connect([&] { ++notifications; });

    store->toggle("Example", "https://example.com");
    store->toggle("", "https://example.com/");   // a trailing slash makes another bookmark
    store->toggle("Upper", "https://EXAMPLE.com");  // so does letter case
    ASSERT_EQ(store->bookmarks().size(), 3u);
    EXPECT_EQ(titles(store->bookmarks()), (std::vector<std::string>{"Upper", "https://example.com/", "Example"}));
    const Bookmark& added = store->bookmarks()[2];
    EXPECT_EQ(added.url, "https://example.com");
    EXPECT_TRUE(added.onBar);
    EXPECT_TRUE(added.notes.empty());
    EXPECT_TRUE(added.tags.empty());
    EXPECT_FALSE(added.folderID);
    EXPECT_EQ(added.createdAt, clock_.now());
    EXPECT_FALSE(added.id.isNil());

    // Toggling again removes, whatever title comes with it.
    store->toggle("Another title", "https://example.com");
    EXPECT_EQ(titles(store->bookmarks()), (std::vector<std::string>{"Upper", "https://example.com/"}));
    EXPECT_EQ(notifications, 4);
}

TEST_F(BookmarksServiceTest, SearchMatchesTitleAddressNotesAndTagsIgnoringCase) {
    auto store = open();
    store->toggle("Rust Book", "https://doc.rust-lang.org/book/");
    store->toggle("École", "https://ecole.example.fr");
    store->toggle("Recipes", "https://food.example");
    store->modifyBookmarks([](std::vector<Bookmark>& list) {
        list[0].tags = {"Kitchen", "weekend"};        // Recipes
        list[1].notes = "Remember the ENROLMENT date";  // École
    });

    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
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
        EXPECT_EQ(titles(store->search(c.query)), c.expected);
    }
}

TEST_F(BookmarksServiceTest, BarBookmarksKeepListOrder) {
    auto store = open();
    store->toggle("A", "https://a.example");
    store->toggle("B", "https://b.example");
    store->toggle("C", "https://c.example");
    EXPECT_EQ(titles(store->barBookmarks()), (std::vector<std::string>{"C", "B", "A"}));
    store->modifyBookmarks([](std::vector<Bookmark>& list) {
        for (auto& b : list) b.onBar = b.title == "B";
    });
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
    store->flush();
    const std::string saved = readFile(file());

    Bookmark stranger = store->bookmarks()[0];
    stranger.id = Uuid::random();
    stranger.title = "Stranger";
    store->update(stranger);
    store->flush();
    EXPECT_EQ(titles(store->bookmarks()), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(readFile(file()), saved);

    Bookmark edited = store->bookmarks()[1];
    edited.title = "A edited";
    edited.tags = {"x"};
    store->update(edited);
    EXPECT_EQ(titles(store->bookmarks()), (std::vector<std::string>{"B", "A edited"}));
    store->flush();
    EXPECT_EQ(open()->bookmarks()[1], edited);
}

TEST_F(BookmarksServiceTest, RemoveSavesEvenWhenNothingMatched) {
    auto store = open();
    store->remove(Uuid::random());
    store->flush();
    EXPECT_EQ(readFile(file()), R"({"bookmarks":[],"folders":[]})");
}

TEST_F(BookmarksServiceTest, SavesCompactJsonThatLoadsBackUnchanged) {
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

    store->persist();
    store->flush();
    const std::string text = readFile(file());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find(R"("id":"6B0B8B0E-8F7C-4A8B-9C39-2D2D0B6A9F10")"), std::string::npos);
    EXPECT_NE(text.find(R"("id":"0F0F0F0F-1111-4222-8333-444455556666")"), std::string::npos);
    EXPECT_NE(text.find(R"("createdAt":3.75)"), std::string::npos);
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
    const Case cases[] = {
        {"no folders key", R"({"bookmarks":[]})"},
        {"a bookmark without notes", R"({"bookmarks":[)" + bookmark + R"(}],"folders":[]})"},
        {"a date written as a string", R"({"bookmarks":[)" + bookmark + R"(,"notes":"","createdAt":"1"}],"folders":[]})"},
        {"not JSON", "<html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::ManualClock clock(Date::fromUnix(1765500000));
        auto path = dir / "bookmarks.json";
        writeFile(path, c.content);
        {
            BookmarksService store(path, clock.clock());
            EXPECT_TRUE(store.bookmarks().empty());
            EXPECT_EQ(readFile(path), c.content);  // loading alone changes nothing
            store.toggle("New", "https://new.example");
            store.flush();
        }
        EXPECT_EQ(readFile(dir / "bookmarks.json.corrupt-1765500000"), c.content);
        EXPECT_EQ(BookmarksService(path, clock.clock()).bookmarks().size(), 1u);
    }
}

TEST_F(BookmarksServiceTest, ThreeQuickChangesLeaveTheThirdOnDisk) {
    auto store = open();
    store->toggle("One", "https://1.example");
    store->toggle("Two", "https://2.example");
    store->toggle("Three", "https://3.example");
    store->flush();
    auto parsed = json::parse(readFile(file()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["bookmarks"].size(), 3u);
    EXPECT_EQ((*parsed)["bookmarks"][0]["title"], "Three");
}

}  // namespace
}  // namespace nuvex
