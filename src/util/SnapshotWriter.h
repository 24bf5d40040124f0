#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "util/Result.h"

namespace nuvex {

// Writes one file from its own worker thread. Callers hand in whole snapshots of the file; the
// newest snapshot wins and one superseded before the worker reached it is never written. Each
// write replaces the file atomically (temporary file in the same folder, fsync, rename), so a
// crash leaves the old file or the new one, never a torn mix.
class SnapshotWriter {
public:
    explicit SnapshotWriter(std::filesystem::path file, mode_t mode = 0644);
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;
    // Writes what is pending, then joins the worker.
    ~SnapshotWriter();

    // Queues bytes as the file's next content, replacing any snapshot not yet written.
    void submit(std::string bytes);

    // Blocks until every snapshot submitted before the call is written or superseded.
    void flush();

    const std::filesystem::path& path() const { return file_; }

    // The error of the last write, if it failed (callers drop write errors; tests read them).
    std::optional<std::string> lastError() const;

    // Replaces `file` with `bytes` atomically, creating the file with `mode`.
    static Status writeAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

private:
    void run(std::stop_token stop);

    std::filesystem::path file_;
    mode_t mode_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable done_;
    std::optional<std::string> pending_;
    std::uint64_t submitted_ = 0;  // sequence number of the newest snapshot
    std::uint64_t settled_ = 0;    // every snapshot up to this one is written or superseded
    std::optional<std::string> lastError_;
    std::jthread worker_;  // last: it starts after every other member exists
};

}  // namespace nuvex
