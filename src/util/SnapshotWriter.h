#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <thread>

#include "util/Result.h"

namespace nuvex {

// Writes one file from its own worker thread. Callers hand in whole snapshots of the file; the
// newest snapshot wins and one superseded before the worker reached it is never written. Each
// write replaces the file atomically (temporary file in the same folder, fsync, rename), so a
// crash leaves the old file or the new one, never a torn mix.
//
// A write that fails is never dropped: it is reported to the SaveMonitor and tried again after a
// growing wait (or at once when a newer snapshot or a flush arrives) until it succeeds. One still
// failing when the writer is destroyed is tried a last time and reported on standard error.
class SnapshotWriter {
public:
    explicit SnapshotWriter(std::filesystem::path file, mode_t mode = 0644);
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;
    // Writes what is pending, then joins the worker.
    ~SnapshotWriter();

    // Queues bytes as the file's next content, replacing any snapshot not yet written.
    void submit(std::string bytes);

    // A step that must succeed before the file is first replaced (a store sets its damaged file
    // aside). It runs on the worker right before a write, and while it fails its failure is the
    // write's own: reported, kept for the retry with the back-off, tried again by a flush and at the
    // end. Once it has succeeded it never runs again. Set it before the snapshot it must precede.
    void setBeforeFirstWrite(std::function<Status()> step);

    // Blocks until every snapshot submitted before the call has been tried once (written, failed or
    // superseded); a write waiting for its retry is tried again at once.
    void flush();

    const std::filesystem::path& path() const { return file_; }

    // The error of the last write, if it failed and waits for its retry.
    std::optional<std::string> lastError() const;

    // Replaces `file` with `bytes` atomically, creating the file with `mode`.
    static Status writeAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

private:
    void run(std::stop_token stop);
    void cutWait_();

    std::filesystem::path file_;
    mode_t mode_;
    mutable std::mutex mutex_;
    std::function<Status()> beforeFirstWrite_;
    std::condition_variable_any wake_;
    std::condition_variable done_;
    std::optional<std::string> pending_;
    std::uint64_t submitted_ = 0;  // sequence number of the newest snapshot
    std::uint64_t settled_ = 0;    // every snapshot up to this one is written or superseded
    std::optional<std::string> lastError_;
    bool retrying_ = false;     // pending_ holds a snapshot whose write failed
    std::uint64_t attempts_ = 0;  // writes tried so far
    bool writing_ = false;        // a write is under way outside the lock
    int failuresInRow_ = 0;
    std::stop_source cut_;      // ends the current wait before a retry
    std::jthread worker_;  // last: it starts after every other member exists
};

}  // namespace nuvex
