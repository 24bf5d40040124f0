/*
 * Tests a writer that takes whole-file snapshots through submit, writes them in the background by
 * atomic replacement, and reports failures through lastError and a shared SaveMonitor. flush waits
 * until the newest submitted snapshot has been tried, and the destructor writes what is still
 * pending. A gated retry wait takes the place of the back-off sleeps, so the retry test can count
 * and release each one. The last test kills a writing child process to check that the file is
 * never torn.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/GatedRetryWait.h"
#include "support/TempHome.h"
#include "util/SaveMonitor.h"
#include "util/SnapshotWriter.h"

namespace nuvex {
namespace {

using test::readFile;
using test::TempDir;

TEST(SnapshotWriter, NewestSnapshotWinsAfterFlush) {
    TempDir dir;
    auto file = dir / "store.json";
    {
        SnapshotWriter writer(file);
        // Three submits before a flush leave only the last one on disk, since the newest snapshot
        // wins.
        writer.submit("one");
        writer.submit("two");
        writer.submit("three");
        writer.flush();
        EXPECT_EQ(readFile(file), "three");
        EXPECT_FALSE(writer.lastError());
        writer.submit("four");
    }  // the destructor writes what is pending
    EXPECT_EQ(readFile(file), "four");
}

TEST(SnapshotWriter, KeepsTheChosenModeAndLeavesNoTemporaryFiles) {
    TempDir dir;
    auto file = dir / "vault.kv";
    // 0600 is the mode the written file must carry.
    SnapshotWriter writer(file, 0600);
    writer.submit("secret");
    writer.flush();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // A single entry means the atomic write's temporary file was not left beside the target.
    EXPECT_EQ(entries, 1);
}

TEST(SnapshotWriter, ReportsAWriteIntoAMissingFolder) {
    TempDir dir;
    SnapshotWriter writer(dir / "missing" / "store.json");
    writer.submit("x");
    writer.flush();
    EXPECT_TRUE(writer.lastError());
}

// The folder replaced by a regular file fails every write, for root too.
TEST(SnapshotWriter, AFailedWriteIsShownAndRetriedWithABackOffUntilTheNewestSnapshotIsWritten) {
    using namespace std::chrono_literals;
    // The gate records each back-off the writer asks for and holds it until opened, so no real
    // seconds pass.
    test::GatedRetryWait gate;
    TempDir dir;
    const auto folder = dir / "data";
    const auto file = folder / "bookmarks.json";
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(SnapshotWriter::writeAtomically(file, "old", 0600));
    // Moving the folder aside and putting a regular file at its name makes every write under it
    // fail, while keeping the old file for later.
    std::filesystem::rename(folder, dir / "aside");
    test::writeFile(folder, "not a folder");

    SnapshotWriter writer(file, 0600);
    writer.submit("one");
    writer.flush();
    ASSERT_TRUE(writer.lastError());
    // True when the shared monitor lists exactly one failure for this file, so repeated failed
    // retries must not add duplicate entries.
    auto failing = [&] {
        auto all = SaveMonitor::shared().failures();
        return std::count_if(all.begin(), all.end(), [&](const SaveFailure& f) { return f.file == file; }) == 1;
    };
    EXPECT_TRUE(failing());
    // Each failed retry waits longer than the last.
    gate.awaitWaits(1);
    gate.open();
    gate.awaitWaits(2);
    gate.open();
    gate.awaitWaits(3);
    // The wait doubles on each retry, starting at one second.
    EXPECT_EQ(gate.waits(), (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s}));
    // A change made meanwhile is tried at once and becomes the snapshot the retries write.
    writer.submit("two");
    writer.flush();
    EXPECT_TRUE(writer.lastError());
    EXPECT_TRUE(failing());

    // Restoring the folder lets the fourth retry succeed once its wait is opened.
    std::filesystem::remove(folder);
    std::filesystem::rename(dir / "aside", folder);
    EXPECT_EQ(readFile(file), "old") << "the old file stays whole while writes fail";
    gate.awaitWaits(4);
    gate.open();
    writer.flush();
    EXPECT_FALSE(writer.lastError());
    // The retry wrote "two", the newest snapshot, not "one", the first that failed.
    EXPECT_EQ(readFile(file), "two");
    // Once the write succeeds, the file's entry is gone from the monitor.
    EXPECT_FALSE(failing());
}

TEST(SnapshotWriter, AWriteStillFailingWhenTheWriterEndsIsToldOnStandardError) {
    test::GatedRetryWait gate;
    TempDir dir;
    test::writeFile(dir / "data", "not a folder");
    // The writer is destroyed while its write still fails, so it has to report on standard error,
    // including the system's error text.
    testing::internal::CaptureStderr();
    {
        SnapshotWriter writer(dir / "data" / "history.json");
        writer.submit("x");
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("could not save history"), std::string::npos) << told;
    EXPECT_NE(told.find("Not a directory"), std::string::npos) << told;
}

// A writer killed in the middle of a large write leaves the old file or the new one, whole.
TEST(SnapshotWriter, AKilledWriterNeverLeavesATornFile) {
    TempDir dir;
    auto file = dir / "big.json";
    const std::string oldContent(1 << 20, 'o');
    ASSERT_TRUE(SnapshotWriter::writeAtomically(file, oldContent, 0644));
    const std::string newContent(64 << 20, 'n');

    // Three rounds, so the kills can land at different points of the 64 MiB write.
    for (int round = 0; round < 3; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // This byte tells the parent the child is about to write, so the kill lands during the
            // write or just before it.
            char c = 'r';
            (void)!::write(ready[1], &c, 1);
            (void)SnapshotWriter::writeAtomically(file, newContent, 0644);
            ::_exit(0);
        }
        ::close(ready[1]);
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        std::string now = readFile(file);
        // The file must hold either the old 1 MiB content or the new 64 MiB content, nothing in
        // between.
        EXPECT_TRUE(now == oldContent || now == newContent) << "torn file of " << now.size() << " bytes";
    }
}

}  // namespace
}  // namespace nuvex
