/*
 * Tests DownloadManager's file naming and bookkeeping in a temporary folder. safeFileName is
 * checked against a table of hostile names and against overlong ones. The fixture's manager then
 * receives begin, progress, finish, fail and clearFinished calls under made-up keys. The tests
 * read back the chosen paths, the files on disk and items(), which lists downloads newest first.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include "browser/DownloadManager.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

using State = DownloadItem::State;
namespace fs = std::filesystem;

DownloadKey key(int n) {
    // Each n gives a distinct key built from an integer; the tests only need keys that differ from
    // one another.
    return reinterpret_cast<DownloadKey>(static_cast<std::uintptr_t>(0x1000 + n));
}

struct NameCase {
    std::string suggested;
    std::string expected;
};

class SafeFileName : public ::testing::TestWithParam<NameCase> {};

// Each case shows what a name becomes. Everything before the last slash or backslash is dropped.
// An empty name, "." and ".." become "download". Control characters are removed, and UTF-8 letters
// stay.
TEST_P(SafeFileName, KeepsOneHarmlessComponent) {
    EXPECT_EQ(DownloadManager::safeFileName(GetParam().suggested), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SafeFileName,
                         ::testing::Values(NameCase{"report.pdf", "report.pdf"},
                                           NameCase{"../../etc/passwd", "passwd"},
                                           NameCase{"dir\\evil.exe", "evil.exe"},
                                           NameCase{"folder/", "download"}, NameCase{"", "download"},
                                           NameCase{".", "download"}, NameCase{"..", "download"},
                                           NameCase{"bad\x01na\tme\n.txt", "badname.txt"},
                                           NameCase{"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"}));

TEST(SafeFileNameLimits, LongNamesKeepTheirExtensionWithin255Bytes) {
    // 400 letters plus ".pdf" is 404 bytes; the cut keeps the extension and 251 letters, 255 bytes
    // in all.
    std::string ascii = DownloadManager::safeFileName(std::string(400, 'a') + ".pdf");
    EXPECT_EQ(ascii.size(), 255u);
    EXPECT_TRUE(ascii.ends_with(".pdf"));

    // Two-byte characters: the cut never splits one.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
    // 200 two-byte letters plus ".txt" leave 251 bytes for the stem, an odd count, so exactly 255
    // would split a character. The test therefore only bounds the size and checks that the result
    // is still valid UTF-8.
    std::string cut = DownloadManager::safeFileName(wide + ".txt");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_TRUE(cut.ends_with(".txt"));
    EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr));
}

class DownloadManagerTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    // The folder is only a path under the temporary directory; the first begin creates it.
    fs::path folder_ = dir_ / "Downloads";
    DownloadManager manager_{folder_};

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& i : manager_.items()) out.push_back(i.filename);
        return out;
    }
    std::vector<State> states() const {
        std::vector<State> out;
        for (const auto& i : manager_.items()) out.push_back(i.state);
        return out;
    }
};

TEST_F(DownloadManagerTest, CreatesTheFolderWhenMissing) {
    ASSERT_FALSE(fs::exists(folder_));
    auto destination = manager_.begin(key(1), "a.txt", 10);
    EXPECT_TRUE(fs::is_directory(folder_));
    EXPECT_EQ(destination, folder_ / "a.txt");
    ASSERT_EQ(manager_.items().size(), 1u);
    EXPECT_EQ(manager_.items()[0].fileURL, folder_ / "a.txt");
    EXPECT_EQ(manager_.items()[0].totalBytes, 10);
    EXPECT_EQ(manager_.items()[0].state, State::inProgress);
}

struct NumberingCase {
    std::string existing;
    std::string suggested;
    std::vector<std::string> expected;  // names picked by successive downloads, oldest first
    bool createEachFile;                // whether each download's file exists before the next
};

class DownloadNumbering : public DownloadManagerTest, public ::testing::WithParamInterface<NumberingCase> {};

// Each download takes the first free " n" suffix, and the file already in the folder keeps its
// content.
TEST_P(DownloadNumbering, NeverReusesATakenName) {
    const auto& c = GetParam();
    fs::create_directories(folder_);
    test::writeFile(folder_ / c.existing, "old");
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        auto destination = manager_.begin(key(static_cast<int>(i)), c.suggested, -1);
        EXPECT_EQ(destination.filename().string(), c.expected[i]);
        if (c.createEachFile) test::writeFile(destination, "new");
    }
    EXPECT_EQ(test::readFile(folder_ / c.existing), "old");
    // Newest first.
    std::vector<std::string> newestFirst(c.expected.rbegin(), c.expected.rend());
    EXPECT_EQ(names(), newestFirst);
}

// The cases show where the number goes. It goes before the last dot ("archive.tar 1.gz"), at the
// end of a name with no dot, and at the end of a name whose only dot leads it (".profile 1").
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadNumbering,
    ::testing::Values(
        NumberingCase{"report.pdf", "report.pdf", {"report 1.pdf", "report 2.pdf", "report 3.pdf"}, true},
        // Names held by downloads still running count as taken even before their files exist.
        NumberingCase{"report.pdf", "report.pdf", {"report 1.pdf", "report 2.pdf", "report 3.pdf"}, false},
        NumberingCase{"README", "README", {"README 1"}, true},
        NumberingCase{"archive.tar.gz", "archive.tar.gz", {"archive.tar 1.gz"}, true},
        NumberingCase{".profile", ".profile", {".profile 1"}, true}));

TEST_F(DownloadManagerTest, FinishedDownloadsReleaseNothingButTheirFileKeepsTheName) {
    auto first = manager_.begin(key(1), "x.bin", -1);
    // Writing the file before finish means the name is also taken on disk, so the next download
    // gets "x 1.bin".
    test::writeFile(first, "data");
    manager_.finish(key(1));
    EXPECT_EQ(manager_.begin(key(2), "x.bin", -1).filename(), "x 1.bin");
    // A failed download left no file: its name is free again.
    manager_.fail(key(2));
    EXPECT_EQ(manager_.begin(key(3), "x.bin", -1).filename(), "x 1.bin");
}

struct EndCase {
    std::int64_t announced;  // below 1: no length announced
    std::int64_t received;
    State state;
};

// Lets gtest show a parameter as, for example, "999 of 1000".
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.received << " of " << c.announced;
}

class DownloadEnd : public DownloadManagerTest, public ::testing::WithParamInterface<EndCase> {};

// The engine reports "finished" whenever the connection ends; only a whole file keeps its name.
TEST_P(DownloadEnd, AFileShortOfItsAnnouncedLengthIsFailedAndRemoved) {
    const auto& c = GetParam();
    // The file is written with exactly the received byte count, and that count is reported, so
    // finish can compare it with the announced length.
    auto destination = manager_.begin(key(1), "cut.bin", c.announced);
    test::writeFile(destination, std::string(static_cast<std::size_t>(c.received), 'x'));
    manager_.progress(key(1), c.received, c.announced);
    manager_.finish(key(1));
    EXPECT_EQ(states(), std::vector<State>{c.state});
    EXPECT_EQ(fs::exists(destination), c.state == State::finished);
    // A failed download's file is removed, so its name is free again for the next begin.
    EXPECT_EQ(manager_.begin(key(2), "cut.bin", -1).filename(),
              c.state == State::finished ? "cut 1.bin" : "cut.bin");
}

// A download fails only when it receives less than a positive announced length. 999 of 1000 fails
// by a single byte, while 4000 of 1000 still finishes. An announcement of 0 counts as no length,
// so 0 of 0 finishes.
INSTANTIATE_TEST_SUITE_P(Table, DownloadEnd,
                         ::testing::Values(EndCase{1000, 100, State::failed}, EndCase{1000, 0, State::failed},
                                           EndCase{1000, 999, State::failed}, EndCase{1000, 1000, State::finished},
                                           // Content-Length counts encoded bytes; decoded ones may be more.
                                           EndCase{1000, 4000, State::finished},
                                           EndCase{-1, 100, State::finished}, EndCase{0, 0, State::finished}));

TEST_F(DownloadManagerTest, StatesMoveOnceAndFailedStaysFailed) {
    // Whichever of finish and fail comes first fixes the state: key 1 stays failed and key 2 stays
    // finished.
    manager_.begin(key(1), "a", -1);
    manager_.begin(key(2), "b", -1);
    manager_.fail(key(1));
    manager_.finish(key(1));  // the engine reports "finished" after "failed"
    manager_.finish(key(2));
    manager_.fail(key(2));
    // Newest first, so key 2's finished state comes before key 1's failed one.
    EXPECT_EQ(states(), (std::vector<State>{State::finished, State::failed}));
}

TEST_F(DownloadManagerTest, ProgressUpdatesItsRowOnly) {
    manager_.begin(key(1), "a", -1);
    manager_.begin(key(2), "b", 0);
    int changes = 0;
    manager_.itemsChanged().connect([&] { ++changes; });
    // Exactly one change signal per progress report; row 1 is key 1 because the newest download
    // comes first.
    manager_.progress(key(1), 512, 2048);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(manager_.items()[1].receivedBytes, 512);
    EXPECT_EQ(manager_.items()[1].totalBytes, 2048);
    EXPECT_EQ(manager_.items()[0].receivedBytes, 0);
    // Key 2 was begun with a total of 0, which is below 1 and so is kept as -1, no length.
    EXPECT_EQ(manager_.items()[0].totalBytes, -1);
}

TEST_F(DownloadManagerTest, ClearFinishedKeepsFailedAndRunningInOrder) {
    manager_.begin(key(1), "done", -1);
    manager_.begin(key(2), "broken", -1);
    manager_.begin(key(3), "running", -1);
    manager_.finish(key(1));
    manager_.fail(key(2));
    // Only finished rows are removed; the failed and running rows stay, newest first.
    manager_.clearFinished();
    EXPECT_EQ(names(), (std::vector<std::string>{"running", "broken"}));

    // A late progress report for the cleared row changes nothing.
    int changes = 0;
    manager_.itemsChanged().connect([&] { ++changes; });
    // Key 1's row is gone, so progress and finish for it emit nothing and add no row.
    manager_.progress(key(1), 99, 100);
    manager_.finish(key(1));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"running", "broken"}));
}

}  // namespace
}  // namespace nuvex
