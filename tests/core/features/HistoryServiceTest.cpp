/*
 * Tests of HistoryService, with a manual clock fixed at kNow and a LocalTime in America/New_York
 * with en_US, so days begin at New York midnight. The visit helper sets the clock back, records
 * one visit and returns the clock to now, so entries get chosen ages while "now" stays fixed.
 * Tests cover which addresses are recorded, how a revisit moves and counts, the cap on entries,
 * search, grouping by day, clearing, the text built for the AI, the file format, bad files and
 * byte bounds. Each save is flushed before the file is read or a second store opens it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "features/HistoryService.h"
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

// 2026-12-12 20:00:00 UTC, 15:00 in New York; that day began at 05:00 UTC.
constexpr double kNow = 1797105600;
// kNow is 15:00 local time, so fifteen hours earlier is that day's local midnight as Unix seconds.
constexpr double kMidnight = kNow - 15 * 3600;

// Gathers addresses in list order, so order and content are checked together.
std::vector<std::string> urls(const std::vector<HistoryEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.url);
    return out;
}

class HistoryServiceTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir_ / "history.json"; }
    std::unique_ptr<HistoryService> open() {
        // The local time zone decides the day groups and where "today" begins when clearing.
        return std::make_unique<HistoryService>(file(), LocalTime{clock_.clock(), "America/New_York", "en_US"});
    }
    // Records `url` as visited `secondsAgo` before now, leaving the clock at now.
    void visit(HistoryService& history, const std::string& url, const std::string& title, double secondsAgo) {
        // Setting the clock back makes record stamp lastVisit at that earlier time.
        clock_.set(Date::fromUnix(kNow - secondsAgo));
        history.record(url, title);
        // Putting the clock back at kNow keeps "now" fixed for the rest of the test.
        clock_.set(Date::fromUnix(kNow));
    }

    TempDir dir_;
    test::ManualClock clock_{Date::fromUnix(kNow)};
};

TEST_F(HistoryServiceTest, RecordingMovesARevisitToTheFrontAndCountsIt) {
    auto history = open();
    visit(*history, "https://a.example/", "A title", 600);
    visit(*history, "https://b.example/", "", 300);
    // A revisit with an empty title keeps the stored title but moves the entry to the front,
    // raises visitCount to 2 and takes the new visit time.
    visit(*history, "https://a.example/", "", 60);  // no title: the old one stays
    ASSERT_EQ(history->entries().size(), 2u);
    const HistoryEntry& a = history->entries()[0];
    EXPECT_EQ(a.url, "https://a.example/");
    EXPECT_EQ(a.title, "A title");
    EXPECT_EQ(a.visitCount, 2);
    EXPECT_EQ(a.lastVisit, Date::fromUnix(kNow - 60));
    // An entry first recorded without a title gets its address as its title.
    EXPECT_EQ(history->entries()[1].title, "https://b.example/");  // untitled: the address

    // A title of spaces is not empty, so it replaces the address shown as the title.
    visit(*history, "https://b.example/", "   ", 0);  // spaces are a title
    EXPECT_EQ(history->entries()[0].title, "   ");
    // Without the trailing slash this is a different address, and a new entry that goes to the
    // front.
    visit(*history, "https://b.example", "No slash", 0);  // another address
    EXPECT_EQ(urls(history->entries()),
              (std::vector<std::string>{"https://b.example", "https://b.example/", "https://a.example/"}));
}

TEST_F(HistoryServiceTest, OnlyHttpAndHttpsAddressesAreRecorded) {
    auto history = open();
    int notifications = 0;
    history->signalChanged().connect([&] { ++notifications; });
    // An upper- or mixed-case scheme is refused along with other schemes, malformed addresses and
    // the empty string.
    for (const char* url : {"HTTP://upper.example/", "Https://mixed.example/", "ftp://files.example/", "about:blank",
                            "file:///etc/hosts", "javascript:alert(1)", "not a url", "http://[::1/", "", "https"}) {
        SCOPED_TRACE(url);
        history->record(url, "title");
    }
    EXPECT_TRUE(history->entries().empty());
    // Nothing recorded means no signal, and after flush no file is created at all.
    EXPECT_EQ(notifications, 0);
    history->flush();
    EXPECT_FALSE(std::filesystem::exists(file()));

    history->record("http://plain.example/", "");
    // A bracketed IPv6 host with port, query and fragment is recorded.
    history->record("https://[::1]:8080/path?q=1#f", "");
    EXPECT_EQ(history->entries().size(), 2u);
}

TEST_F(HistoryServiceTest, RecordingANewAddressKeepsTheNewestTenThousand) {
    json::OrderedJson entries = json::OrderedJson::array();
    for (int i = 0; i < 12000; ++i) {
        // lastVisit falls with i, so entry 0 is the newest and 11999 the oldest.
        HistoryEntry e{Uuid::random(), "https://" + std::to_string(i) + ".example/", "Page", Date::fromUnix(kNow - 1000 - i), 1};
        entries.push_back(e.toJson());
    }
    writeFile(file(), json::dump(entries));
    auto history = open();
    // Loading keeps all 12000, past kMaxEntries; the cap is applied only when a new address is
    // recorded.
    EXPECT_EQ(history->entries().size(), 12000u);  // loading applies no cap

    // The new entry goes to the front and the oldest ones are dropped; entry 9998 is the last one
    // kept.
    history->record("https://new.example/", "New");
    ASSERT_EQ(history->entries().size(), HistoryService::kMaxEntries);
    EXPECT_EQ(history->entries().front().url, "https://new.example/");
    EXPECT_EQ(history->entries().back().url, "https://9998.example/");

    // Revisiting keeps the length and drops nothing.
    history->record("https://9998.example/", "");
    EXPECT_EQ(history->entries().size(), HistoryService::kMaxEntries);
    EXPECT_EQ(history->entries().front().url, "https://9998.example/");
    EXPECT_EQ(history->entries().back().url, "https://9997.example/");

    // Another new address drops the oldest again, leaving 9996 last.
    history->record("https://newer.example/", "");
    EXPECT_EQ(history->entries().size(), HistoryService::kMaxEntries);
    EXPECT_EQ(history->entries().back().url, "https://9996.example/");
    history->flush();
    EXPECT_EQ(open()->entries().size(), HistoryService::kMaxEntries);
}

TEST_F(HistoryServiceTest, SearchMatchesTitlesOrAddressesIgnoringCaseAndOuterSpaces) {
    auto history = open();
    visit(*history, "https://news.example/world", "Die Straße", 30);
    visit(*history, "https://docs.example/api", "API Reference", 20);
    visit(*history, "https://blog.example/", "Weekend Notes", 10);
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {"https://blog.example/", "https://docs.example/api", "https://news.example/world"}},
        {" \t ", {"https://blog.example/", "https://docs.example/api", "https://news.example/world"}},
        {"  api REF  ", {"https://docs.example/api"}},
        {"NEWS.example", {"https://news.example/world"}},
        {"STRASSE", {}},  // lower-casing, not case folding
        {"straße", {"https://news.example/world"}},
        {"example", {"https://blog.example/", "https://docs.example/api", "https://news.example/world"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(urls(history->search(c.query)), c.expected);
    }
}

TEST_F(HistoryServiceTest, GroupedGivesOneGroupPerLocalDayNewestFirst) {
    auto history = open();
    // 60 s more than the time since midnight is 23:59 the day before.
    visit(*history, "https://yesterday-late.example/", "", kNow - kMidnight + 60);     // 23:59 yesterday
    visit(*history, "https://today-early.example/", "", kNow - kMidnight);             // 00:00 today
    // Twenty hours before midnight is 04:00 the day before.
    visit(*history, "https://yesterday-early.example/", "", kNow - kMidnight + 20 * 3600);
    visit(*history, "https://today-late.example/", "", 5);
    visit(*history, "https://last-week.example/", "", 7 * 86400);

    auto groups = history->grouped("");
    ASSERT_EQ(groups.size(), 3u);
    // A group's day is the local midnight that begins it.
    EXPECT_EQ(groups[0].day, Date::fromUnix(kMidnight));
    EXPECT_EQ(urls(groups[0].items), (std::vector<std::string>{"https://today-late.example/", "https://today-early.example/"}));
    EXPECT_EQ(groups[1].day, Date::fromUnix(kMidnight - 86400));
    EXPECT_EQ(urls(groups[1].items),
              (std::vector<std::string>{"https://yesterday-late.example/", "https://yesterday-early.example/"}));
    // A day with no visits gets no group, so last week's visit is third.
    EXPECT_EQ(groups[2].day, Date::fromUnix(kMidnight - 7 * 86400));

    // The query filters before grouping, so only yesterday's two matches remain, and a query with
    // no match gives no groups.
    auto filtered = history->grouped("yesterday");
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0].items.size(), 2u);
    EXPECT_TRUE(history->grouped("nothing matches").empty());
}

TEST_F(HistoryServiceTest, GroupedKeepsListOrderForEqualTimes) {
    auto history = open();
    // Entries appended straight to the list: three at the same time, then a newer one.
    history->modifyEntries([](std::vector<HistoryEntry>& list) {
        for (const char* url : {"https://first.example/", "https://second.example/", "https://third.example/"})
            list.push_back({Uuid::random(), url, "t", Date::fromUnix(kNow - 10), 1});
        list.push_back({Uuid::random(), "https://later.example/", "t", Date::fromUnix(kNow - 1), 1});
    });
    auto groups = history->grouped("");
    ASSERT_EQ(groups.size(), 1u);
    // Newest first, and entries with equal times keep their list order.
    EXPECT_EQ(urls(groups[0].items), (std::vector<std::string>{"https://later.example/", "https://first.example/",
                                                               "https://second.example/", "https://third.example/"}));
}

TEST_F(HistoryServiceTest, ClearingRemovesFromItsBoundInclusive) {
    struct Case {
        const char* name;
        std::function<void(HistoryService&)> clear;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"last hour", [](HistoryService& h) { h.clearLastHour(); }, {"https://3601.example/", "https://midnight.example/", "https://before-midnight.example/"}},
        {"today", [](HistoryService& h) { h.clearToday(); }, {"https://before-midnight.example/"}},
        {"all", [](HistoryService& h) { h.clearAll(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        HistoryService history(dir / "history.json", LocalTime{clock_.clock(), "America/New_York", "en_US"});
        // One second before local midnight, so clearToday keeps it.
        visit(history, "https://before-midnight.example/", "", kNow - kMidnight + 1);
        visit(history, "https://midnight.example/", "", kNow - kMidnight);
        visit(history, "https://3601.example/", "", 3601);
        visit(history, "https://3600.example/", "", 3600);
        visit(history, "https://now.example/", "", 0);
        c.clear(history);
        EXPECT_EQ(urls(history.entries()), c.kept);
        history.flush();
        HistoryService reopened(dir / "history.json", LocalTime{clock_.clock(), "America/New_York", "en_US"});
        // A reopened store shows that the clear was saved.
        EXPECT_EQ(urls(reopened.entries()), c.kept);
    }
}

TEST_F(HistoryServiceTest, AIContextNumbersTheNewestEntries) {
    auto history = open();
    // An empty history gives an empty string.
    EXPECT_EQ(history->aiContext(300), "");
    visit(*history, "https://old.example/", "Old", 3 * 86400);
    history->modifyEntries([](std::vector<HistoryEntry>& list) {
        // Inserted at the front with an address that is not a URL and a time two hours 59 minutes
        // ago.
        list.insert(list.begin(), {Uuid::random(), "not a url", "No host", Date::fromUnix(kNow - 2 * 3600 - 59), 1});
    });
    // The title holds \n, \r\n and U+2028; each line break becomes one space in the context text.
    visit(*history, "https://www.example.com:8443/a?b", "Line one\nLine two\r\nthree\u2028four", 5 * 60);

    // Lines are numbered from 1, with the title, an em dash, the host without port or path (a
    // non-URL appears whole), and a rough age; two hours 59 minutes shows as "2 hr.", and the
    // count given limits the lines.
    EXPECT_EQ(history->aiContext(2),
              "1. Line one Line two three four \u2014 www.example.com (5 min. ago)\n"
              "2. No host \u2014 not a url (2 hr. ago)");
    EXPECT_EQ(history->aiContext(10),
              "1. Line one Line two three four \u2014 www.example.com (5 min. ago)\n"
              "2. No host \u2014 not a url (2 hr. ago)\n"
              "3. Old \u2014 old.example (3 days ago)");
    // A count of zero gives an empty string.
    EXPECT_EQ(history->aiContext(0), "");
}

TEST_F(HistoryServiceTest, SavesACompactArrayThatLoadsBack) {
    auto history = open();
    visit(*history, "https://a.example/", "A \"quoted\" title", 10.5);
    // Removing an unknown id still saves what the store holds.
    history->remove(Uuid::random());  // nothing matches, still saves
    history->flush();
    const std::string text = readFile(file());
    ASSERT_FALSE(text.empty());
    // The file is a JSON array with no newlines.
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(open()->entries(), history->entries());

    history->remove(history->entries()[0].id);
    history->flush();
    // Removing the only entry writes an empty array.
    EXPECT_EQ(readFile(file()), "[]");
}

TEST_F(HistoryServiceTest, AFileThatDoesNotLoadStartsEmptyAndIsKeptAside) {
    const std::string content =
        R"([{"id":"6B0B8B0E-8F7C-4A8B-9C39-2D2D0B6A9F10","url":"https://a.example/","title":"A","lastVisit":1,"visitCount":1},)"
        R"({"id":"7B0B8B0E-8F7C-4A8B-9C39-2D2D0B6A9F10","url":"https://b.example/","lastVisit":2,"visitCount":1}])";
    writeFile(file(), content);
    auto history = open();
    EXPECT_TRUE(history->entries().empty());
    history->record("https://c.example/", "C");
    history->flush();
    // The rejected content is kept under history.json.corrupt- and kNow's whole seconds once the
    // first save happens.
    EXPECT_EQ(readFile(dir_ / ("history.json.corrupt-" + std::to_string(static_cast<long long>(kNow)))), content);
    EXPECT_EQ(urls(open()->entries()), (std::vector<std::string>{"https://c.example/"}));
}

TEST_F(HistoryServiceTest, ThreeQuickChangesLeaveTheThirdOnDisk) {
    auto history = open();
    history->record("https://1.example/", "");
    history->record("https://2.example/", "");
    history->record("https://3.example/", "");
    history->flush();
    // Three quick records and one flush leave all three on disk, newest first.
    EXPECT_EQ(urls(open()->entries()),
              (std::vector<std::string>{"https://3.example/", "https://2.example/", "https://1.example/"}));
}

// What one visit may hold: an address is recorded up to the bound and not past it, and a title is
// kept up to the bound and cut past it, on a character boundary.
TEST_F(HistoryServiceTest, AnAddressPastItsBoundIsNotRecordedAndATitlePastItsBoundIsCut) {
    auto history = open();
    auto addressOf = [](std::size_t bytes) {
        std::string url = "https://long.example/?q=";
        // Pads the prefix with 'a' to exactly the given number of bytes.
        return url + std::string(bytes - url.size(), 'a');
    };
    const std::string longest = addressOf(HistoryService::kMaxAddressBytes);
    const std::string tooLong = addressOf(HistoryService::kMaxAddressBytes + 1);
    // One byte past the bound: not recorded, and nothing is saved.
    history->record(tooLong, "Too long");
    history->flush();
    EXPECT_TRUE(history->entries().empty());
    EXPECT_FALSE(std::filesystem::exists(file())) << "nothing recorded, nothing saved";

    // A title of 2 MB of "é", each two bytes in the file.
    std::string title;
    // 2^20 two-byte "é" make a 2 MiB title.
    for (int i = 0; i < (1 << 20); ++i) title += "\xC3\xA9";
    history->record(longest, title);
    ASSERT_EQ(history->entries().size(), 1u);
    EXPECT_EQ(history->entries()[0].url, longest);
    // The stored title is the first kMaxTitleBytes bytes of the long title.
    EXPECT_EQ(history->entries()[0].title, title.substr(0, HistoryService::kMaxTitleBytes));

    // Untitled, an address stands for its title, cut as a title is; a later title replaces it.
    history->record(longest + "", "");
    EXPECT_EQ(history->entries()[0].title, title.substr(0, HistoryService::kMaxTitleBytes)) << "kept";
    // A new untitled address takes the address, cut at kMaxTitleBytes, as its title.
    history->record("https://untitled.example/" + std::string(5000, 'u'), "");
    EXPECT_EQ(
        history->entries()[0].title,
        ("https://untitled.example/" + std::string(5000, 'u')).substr(0, HistoryService::kMaxTitleBytes));
    // A later non-empty title replaces the one taken from the address.
    history->record("https://untitled.example/" + std::string(5000, 'u'), std::string(3, '\x01'));
    EXPECT_EQ(history->entries()[0].title, std::string(3, '\x01'));
}

// The most the history lets in, every visit with the longest address and the longest title, is
// written within what a start reads and read back whole; visiting more keeps it there.
TEST_F(HistoryServiceTest, TenThousandVisitsOfTheLongestKindAreReadBackWhole) {
    auto history = open();
    std::vector<HistoryEntry> longest;
    longest.reserve(HistoryService::kMaxEntries);
    // Each entry has an address of exactly kMaxAddressBytes and a different time, oldest last.
    for (std::size_t i = 0; i < HistoryService::kMaxEntries; ++i) {
        std::string url = "https://" + std::to_string(i) + ".example/?q=";
        url += std::string(HistoryService::kMaxAddressBytes - url.size(), 'a');
        // A control character takes six bytes in the file: a title of them is the longest there.
        longest.push_back({Uuid::random(), std::move(url),
                           std::string(HistoryService::kMaxTitleBytes / 6, '\x01'),
                           Date::fromUnix(kNow - 100000 - static_cast<double>(i)), 1});
    }
    // modifyEntries swaps in the whole list without checking bounds.
    history->modifyEntries([&](std::vector<HistoryEntry>& entries) { entries = longest; });
    // Visiting pages whose addresses and titles pass the bounds changes none of it.
    std::string url = "https://new.example/?q=";
    url += std::string(HistoryService::kMaxAddressBytes - url.size(), 'n');
    // The address is at the bound, so it is recorded, with its 2 MiB title cut.
    history->record(url, std::string(2 << 20, '\x01'));
    // One byte past the address bound: not recorded.
    history->record(url + "n", "One byte too long");
    history->flush();

    EXPECT_LE(std::filesystem::file_size(file()), StoreFile::kMaxBytes);
    EXPECT_LE(history->storedBytes(), storebounds::kWriteBytes);
    auto again = open();
    EXPECT_EQ(again->entries(), history->entries());
    ASSERT_EQ(again->entries().size(), HistoryService::kMaxEntries);
    EXPECT_EQ(again->entries().front().url, url);
    // The one new entry pushed out the oldest, so the last one is longest[kMaxEntries - 2].
    EXPECT_EQ(again->entries().back().url, longest[HistoryService::kMaxEntries - 2].url);
}

// A file written before the bounds may take more than they allow; what is new then pushes out its
// oldest visits until the history fits again, and never any of it at load.
TEST_F(HistoryServiceTest, AFileFromBeforeTheBoundsGivesWayOldestFirst) {
    std::vector<HistoryEntry> old;
    // 127 entries with addresses of 1 MiB each, under the address bound but together past
    // storebounds::kWriteBytes.
    for (int i = 0; i < 127; ++i)
        old.push_back({Uuid::random(),
                       "https://" + std::to_string(i) + ".example/?" + std::string(1 << 20, 'x'),
                       "Old " + std::to_string(i), Date::fromUnix(kNow - 1000 - i), 1});
    writeFile(file(), json::dump(json::encode(old)));
    // The file still fits StoreFile::kMaxBytes, so it loads whole.
    ASSERT_LE(std::filesystem::file_size(file()), StoreFile::kMaxBytes);
    auto history = open();
    ASSERT_EQ(history->entries().size(), 127u);
    ASSERT_GT(history->storedBytes(), storebounds::kWriteBytes);

    // The new visit pushes out just enough of the oldest, here one entry, to fit again, so the
    // count stays 127 and old[125] is last.
    history->record("https://new.example/", "New");
    ASSERT_EQ(history->entries().size(), 127u);
    EXPECT_EQ(history->entries().front().url, "https://new.example/");
    EXPECT_EQ(history->entries().back().url, old[125].url);
    EXPECT_LE(history->storedBytes(), storebounds::kWriteBytes);
    history->flush();
    EXPECT_EQ(open()->entries(), history->entries());
}

}  // namespace
}  // namespace nuvex
