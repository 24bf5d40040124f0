/*
 * Exercises StoreFile, which loads a file through a caller's decode function and saves snapshots
 * that a closure builds on the store's own worker thread, with flush waiting for the write. A
 * missing file loads as nothing. A file that is too large, not regular, unreadable or undecodable
 * is left in place on load, then renamed by the first save to a name ending in .corrupt- plus the
 * clock's whole seconds. While the store lives, what it could not read and what it failed to save
 * are reported through SaveMonitor::shared(). FileRead::regularFile, the size-checked reader, is
 * tested on its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/GatedRetryWait.h"
#include "support/ImmutableFlag.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "util/FileRead.h"
#include "util/Json.h"
#include "util/SaveMonitor.h"
#include "util/StoreFile.h"

namespace nuvex {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Decoder for the tests: it succeeds only on the exact text "good", so any other content counts as
// a file that does not load.
Result<std::string> acceptOnlyGood(std::string_view text) {
    if (text == "good") return std::string(text);
    return Result<std::string>::failure("bad");
}

// Sorted names in a folder, so a test can assert that no extra file, such as a kept copy or a
// temporary, was left beside the store.
std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StoreFile, LoadsAGoodFileAndTreatsAMissingOneAsEmptyWithoutKeepingAnything) {
    TempDir dir;
    test::ManualClock clock;
    writeFile(dir / "good.json", "good");
    StoreFile good(dir / "good.json", clock.clock());
    EXPECT_EQ(good.load<std::string>(acceptOnlyGood), "good");

    StoreFile missing(dir / "missing.json", clock.clock());
    // A missing file loads as nothing.
    EXPECT_FALSE(missing.load<std::string>(acceptOnlyGood));
    missing.save([] { return std::string("new"); });
    missing.flush();
    // Only the saved file appears: a missing file is not set aside, since there was nothing to
    // keep.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"good.json", "missing.json"}));
}

// A file that exists but does not load is renamed aside by the first save, never overwritten.
TEST(StoreFile, KeepsAnUnloadableFileAsideBeforeTheFirstSave) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    const Case cases[] = {
        {"undecodable", [](const std::filesystem::path& f) { writeFile(f, "{not json"); }},
        {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The clock starts at 1765546000.7; the kept name uses only the whole seconds, so it ends
        // in 1765546000.
        test::ManualClock clock(Date::fromUnix(1765546000.7));
        auto file = dir / "store.json";
        c.make(file);
        StoreFile store(file, clock.clock());
        EXPECT_FALSE(store.load<std::string>(acceptOnlyGood));
        // Nothing happens on load alone.
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"store.json"}));

        store.save([] { return std::string("first"); });
        // Two saves come before one flush: the file ends with the later snapshot, and the damaged
        // file is set aside only once.
        store.save([] { return std::string("second"); });
        store.flush();
        EXPECT_EQ(readFile(file), "second");
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"store.json", "store.json.corrupt-1765546000"}));
    }
}

// Finds the entry SaveMonitor holds for this path among the files a live store could not read, or
// nullopt when there is none.
std::optional<UnreadFile> unreadFile(const std::filesystem::path& file) {
    for (const UnreadFile& u : SaveMonitor::shared().unreadFiles())
        if (u.file == file) return u;
    return std::nullopt;
}

// A file as large as no store ever writes (a damaged disk, a bad restore, a sparse file) is judged
// by its size and never read into memory; it is set aside by renaming it, so nothing is copied.
TEST(StoreFile, AFileLargerThanAnyStoreIsNeitherReadNorCopiedButRenamedAside) {
    TempDir dir;
    test::ManualClock clock(Date::fromUnix(900));
    const auto file = dir / "history.json";
    {
        std::ofstream make(file);
    }
    std::filesystem::resize_file(file, StoreFile::kMaxBytes + 1);  // sparse: no block of the disk is used
    // Inode, size and block count before the store sees the file, to compare with the kept file
    // after the save.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    StoreFile store(file, clock.clock());
    // Size of whatever reaches the decoder; it stays 0 when the size check refuses the file before
    // reading it.
    std::size_t handedToDecode = 0;
    EXPECT_FALSE(store.load<std::string>([&](std::string_view bytes) {
        handedToDecode = bytes.size();
        return acceptOnlyGood(bytes);
    }));
    EXPECT_EQ(handedToDecode, 0u) << "the file was read into memory";

    // Reported as soon as load refuses the file, with no kept path yet; kMaxBytes + 1 bytes is
    // shown rounded as 128.0 MiB.
    EXPECT_EQ(unreadFile(file), (UnreadFile{file, "\u201chistory.json\u201d is too large (128.0 MiB)", std::nullopt}));

    store.save([] { return std::string("fresh"); });
    store.flush();
    EXPECT_EQ(readFile(file), "fresh");
    struct stat kept {};
    ASSERT_EQ(::stat((dir / "history.json.corrupt-900").c_str(), &kept), 0);
    // The same inode means the file was renamed; equal size and block count show the sparse file
    // was not filled in.
    EXPECT_EQ(kept.st_ino, before.st_ino) << "renamed, not copied";
    EXPECT_EQ(kept.st_size, before.st_size);
    EXPECT_EQ(kept.st_blocks, before.st_blocks);
    // After the save, the report gains the path the file was moved to.
    EXPECT_EQ(unreadFile(file), (UnreadFile{file, "\u201chistory.json\u201d is too large (128.0 MiB)",
                                            dir / "history.json.corrupt-900"}));
}

// The bound holds to the byte, and what a store could not read is shown for as long as it lives.
TEST(StoreFile, AFileUpToTheBoundIsReadAndEveryUnreadFileIsReportedWhileItsStoreLives) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::optional<std::string> reported;  // none: loaded
    };
    const Case cases[] = {
        {"at the bound", [](const std::filesystem::path& f) { writeFile(f, "good"); }, std::nullopt},
        {"a byte beyond", [](const std::filesystem::path& f) { writeFile(f, "good!"); },
         "\u201cstore.json\u201d is too large (5 bytes)"},
        {"undecodable", [](const std::filesystem::path& f) { writeFile(f, "bad"); },
         "\u201cstore.json\u201d is damaged"},
        {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); },
         "\u201cstore.json\u201d is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::ManualClock clock;
        const auto file = dir / "store.json";
        c.make(file);
        {
            // The fourth argument bounds the bytes a load reads, here 4: "good" loads, while
            // "good!" is refused by size alone, because the decoder below accepts any text
            // starting with "good".
            StoreFile store(file, clock.clock(), 0600, 4);
            auto loaded = store.load<std::string>([](std::string_view text) {
                return text.starts_with("good") ? Result<std::string>(std::string(text))
                                                : Result<std::string>::failure("bad");
            });
            // A case with a reported reason must load nothing, and a case without one must load.
            EXPECT_EQ(loaded.has_value(), !c.reported);
            auto shown = unreadFile(file);
            EXPECT_EQ(shown ? std::optional<std::string>(shown->reason) : std::nullopt, c.reported);
        }
        // Leaving the block destroyed the store, and its report went with it.
        EXPECT_FALSE(unreadFile(file)) << "the store is gone";
    }
}

TEST(StoreFile, AnUnreadableFileIsKeptAsideToo) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    TempDir dir;
    test::ManualClock clock(Date::fromUnix(100));
    auto file = dir / "store.json";
    writeFile(file, "good");
    ::chmod(file.c_str(), 0);
    StoreFile store(file, clock.clock());
    // Without read permission, load fails as it does for a damaged file, and the save sets the
    // file aside under the clock's second, 100.
    EXPECT_FALSE(store.load<std::string>(acceptOnlyGood));
    store.save([] { return std::string("x"); });
    store.flush();
    EXPECT_TRUE(std::filesystem::exists(dir / "store.json.corrupt-100"));
}

TEST(StoreFile, ASecondKeptFileInTheSameSecondGetsItsOwnName) {
    TempDir dir;
    test::ManualClock clock(Date::fromUnix(42));
    auto file = dir / "store.json";
    // A kept file already holds the name for second 42, so the new one takes the suffix -2 and the
    // older one is left untouched.
    writeFile(dir / "store.json.corrupt-42", "older");
    writeFile(file, "broken");
    StoreFile store(file, clock.clock());
    EXPECT_FALSE(store.load<std::string>(acceptOnlyGood));
    store.save([] { return std::string("x"); });
    store.flush();
    EXPECT_EQ(readFile(dir / "store.json.corrupt-42"), "older");
    EXPECT_EQ(readFile(dir / "store.json.corrupt-42-2"), "broken");
}

// The reason SaveMonitor shows for a failed save of this path, or nullopt when no failure is
// reported.
std::optional<std::string> shownFailure(const std::filesystem::path& file) {
    for (const SaveFailure& f : SaveMonitor::shared().failures())
        if (f.file == file) return f.reason;
    return std::nullopt;
}

// Exact text that lastError and SaveMonitor give when the immutable flag makes the rename fail.
const std::string kCannotSetAside = "could not set the damaged file aside: Operation not permitted";

// The damaged file is made immutable: the file system refuses to rename it, for root too. The save
// then fails as a write does: shown, kept and retried with the back-off, rename first, then write.
TEST(StoreFile, ASaveThatCannotSetTheDamagedFileAsideIsShownAndRetriedUntilItCan) {
    using namespace std::chrono_literals;
    // The test uses it to see how many retry waits have begun (awaitWaits), to release them (open)
    // and to read their durations (waits), without real time passing.
    test::GatedRetryWait gate;
    TempDir dir;
    test::ManualClock clock(Date::fromUnix(500));
    const auto file = dir / "bookmarks.json";
    writeFile(file, "{damaged");
    // While the flag is set, renaming this file fails for every user, which is what makes each
    // save here fail.
    test::ImmutableFlag stuck(file);
    if (!stuck.isSet()) GTEST_SKIP() << "the file system here has no immutable flag for this process";

    StoreFile store(file, clock.clock());
    EXPECT_FALSE(store.load<std::string>(acceptOnlyGood));
    store.save([] { return std::string("first"); });
    store.flush();
    // Flush waits for the first try, so its failure is already recorded here.
    ASSERT_EQ(store.lastError(), kCannotSetAside);
    EXPECT_EQ(shownFailure(file), kCannotSetAside);

    // The first retry wait has begun; opening the gate lets that retry run, fail again and begin a
    // second, longer wait.
    gate.awaitWaits(1);
    gate.open();
    gate.awaitWaits(2);
    // Each failure in a row waits longer (a flush may add a try of its own, so only the first two).
    const auto waits = gate.waits();
    EXPECT_EQ(std::vector<std::chrono::nanoseconds>(waits.begin(), waits.begin() + 2),
              (std::vector<std::chrono::nanoseconds>{1s, 2s}));
    // A change made meanwhile is tried at once and is what the retries go on with.
    store.save([] { return std::string("second"); });
    store.flush();
    // The new snapshot's own try fails the same way, so the error stays.
    EXPECT_EQ(store.lastError(), kCannotSetAside);
    gate.awaitWaits(3);
    // The damaged file keeps its content, and no temporary or kept file appears beside it.
    EXPECT_EQ(readFile(file), "{damaged") << "the damaged file is never written over";
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"bookmarks.json"}));

    // With the flag cleared and the gate open, the pending retry renames first and then writes;
    // flush waits for it.
    stuck.clear();
    gate.open();
    store.flush();
    EXPECT_FALSE(store.lastError());
    EXPECT_FALSE(shownFailure(file));
    // The retry writes the latest snapshot, "second", not the one that first failed.
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(readFile(dir / "bookmarks.json.corrupt-500"), "{damaged");
}

// When the store goes (the program quits), a save still waiting to set the damaged file aside gets
// a last try: it writes when the rename now works, and is told on standard error when it does not.
TEST(StoreFile, ASaveWaitingToSetTheDamagedFileAsideGetsALastTryWhenTheStoreGoes) {
    struct Case {
        const char* name;
        bool renameWorksAtTheEnd;
    };
    // Each case makes its own gate, folder, clock and damaged file.
    for (const Case c : {Case{"rename works again", true}, Case{"rename still refused", false}}) {
        SCOPED_TRACE(c.name);
        test::GatedRetryWait gate;
        TempDir dir;
        test::ManualClock clock(Date::fromUnix(700));
        const auto file = dir / "history.json";
        writeFile(file, "{damaged");
        test::ImmutableFlag stuck(file);
        if (!stuck.isSet()) GTEST_SKIP() << "the file system here has no immutable flag for this process";

        // Standard error is captured across the store's lifetime, since the last try at
        // destruction reports there.
        testing::internal::CaptureStderr();
        {
            StoreFile store(file, clock.clock());
            EXPECT_FALSE(store.load<std::string>(acceptOnlyGood));
            store.save([] { return std::string("kept"); });
            store.flush();
            ASSERT_EQ(store.lastError(), kCannotSetAside);
            gate.awaitWaits(1);
            // The flag is cleared only after the first retry wait has begun and while the gate
            // stays shut, so only the last try at destruction can use it.
            if (c.renameWorksAtTheEnd) stuck.clear();
        }
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(shownFailure(file)) << "nothing retries it any more";
        if (c.renameWorksAtTheEnd) {
            EXPECT_EQ(readFile(file), "kept");
            EXPECT_EQ(readFile(dir / "history.json.corrupt-700"), "{damaged");
            EXPECT_EQ(told, "");
        } else {
            EXPECT_EQ(readFile(file), "{damaged");
            // The report carries the same reason lastError gave.
            EXPECT_NE(told.find("could not save history"), std::string::npos) << told;
            EXPECT_NE(told.find(kCannotSetAside), std::string::npos) << told;
        }
    }
}

TEST(StoreFile, EncodesOnItsWorkerDropsAFailedEncodingAndWritesWhatIsPendingWhenDestroyed) {
    TempDir dir;
    test::ManualClock clock;
    auto file = dir / "store.json";
    {
        StoreFile store(file, clock.clock());
        // Comparing thread ids shows that the encode closure runs on the store's worker, not on
        // the caller's thread.
        const auto caller = std::this_thread::get_id();
        std::thread::id encoder;
        store.save([&] {
            encoder = std::this_thread::get_id();
            return std::string("one");
        });
        store.flush();
        EXPECT_EQ(readFile(file), "one");
        EXPECT_NE(encoder, caller);

        // An encoding that throws json::EncodeError is dropped: the file keeps "one", and the
        // store goes on to the next save.
        store.save([]() -> std::string { throw json::EncodeError("cannot encode a non-finite number"); });
        store.flush();
        EXPECT_EQ(readFile(file), "one");

        // This save is never flushed; destroying the store at the closing brace still writes it.
        store.save([] { return std::string("two"); });
    }
    EXPECT_EQ(readFile(file), "two");
}

TEST(FileRead, RefusesWhatIsNotASmallRegularFile) {
    TempDir dir;
    writeFile(dir / "small", "12345");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");

    struct Case {
        std::filesystem::path path;
        std::size_t max;
        std::optional<ReadFailure> failure;
    };
    const Case cases[] = {
        {dir / "small", 5, std::nullopt},
        {dir / "small", 4, ReadFailure::tooLarge},
        {dir / "fifo", FileRead::kUnlimited, ReadFailure::notRegular},  // would block forever if opened for reading
        {"/dev/zero", FileRead::kUnlimited, ReadFailure::notRegular},  // would never end
        {dir / "folder", FileRead::kUnlimited, ReadFailure::notRegular},
        {dir / "missing", FileRead::kUnlimited, ReadFailure::missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The kind of failure lands in error, while the Result carries a non-empty message.
        FileReadError error{};
        auto bytes = FileRead::regularFile(c.path, c.max, &error);
        if (!c.failure) {
            ASSERT_TRUE(bytes) << bytes.error();
            EXPECT_EQ(*bytes, "12345");
        } else {
            ASSERT_FALSE(bytes);
            EXPECT_EQ(error.kind, *c.failure);
            EXPECT_FALSE(bytes.error().empty());
        }
    }
}

// What a start would not read is never written: the file keeps its last content, which the next
// start reads whole, and the window is told until a save fits again.
TEST(StoreFile, ASnapshotLargerThanAStartReadsIsNeverWrittenAndTheFileKeepsItsLast) {
    TempDir dir;
    test::ManualClock clock;
    const auto file = dir / "store.json";
    // With a bound of 8 bytes, the 15-byte snapshot below is larger than any later load would
    // read.
    StoreFile store(file, clock.clock(), 0600, 8);
    store.save([] { return std::string("good"); });
    store.flush();
    ASSERT_EQ(readFile(file), "good");

    store.save([] { return std::string("too long by far"); });
    store.flush();
    // The file keeps "good" rather than taking content that the next load would refuse by size.
    EXPECT_EQ(readFile(file), "good");
    EXPECT_EQ(shownFailure(file), "it would take 15 bytes, more than the 8 bytes a start reads");
    {
        // A second store on the same file, with the same bound, loads the last content that fit.
        StoreFile next(dir / "store.json", clock.clock(), 0600, 8);
        EXPECT_EQ(next.load<std::string>(acceptOnlyGood), "good");
    }

    store.save([] { return std::string("fits"); });
    store.flush();
    EXPECT_EQ(readFile(file), "fits");
    // A save that fits clears the reported failure.
    EXPECT_EQ(shownFailure(file), std::nullopt);
}

}  // namespace
}  // namespace nuvex
