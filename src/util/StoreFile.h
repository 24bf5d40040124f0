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
#include <thread>

#include "util/Date.h"
#include "util/FileRead.h"
#include "util/Result.h"
#include "util/SnapshotWriter.h"
#include "util/StoreBounds.h"

namespace nuvex {

// One JSON store file: loaded once when its service is built, then rewritten whole after each
// change. A save hands in a snapshot already taken on the main thread; encoding it and writing
// the file both happen on workers, the newest snapshot wins and each write is atomic.
//
// A file that exists but cannot be loaded is never overwritten: the service starts empty, and
// before its first save the old file is renamed to "<name>.corrupt-<unix seconds>", so whatever
// the user had can still be recovered by hand. The rename happens on the writer, right before the
// first write; while the folder refuses it, the save fails as a write does (shown, kept, retried
// with the back-off, tried a last time at the end) and the damaged file stays as it was. Such a
// file is reported to the SaveMonitor for as long as the store lives, so the window can say what
// was not read and where the file is kept.
//
// A file is read only up to a bound: one larger is judged by its size alone and counts as damaged,
// so no file, however large, is read into memory at start. The same bound holds for what is
// written: the stores keep their content within it, and a snapshot that would still pass it is not
// written at all (the file keeps its last content, which the next start reads whole) and is
// reported as a failed save.
class StoreFile {
public:
    // The bound on what a start reads of a store file (storebounds::kReadBytes); each store keeps
    // what it writes within it by the rules of StoreBounds.h.
    static constexpr std::size_t kMaxBytes = storebounds::kReadBytes;

    StoreFile(std::filesystem::path file, Clock clock, mode_t mode = 0600, std::size_t maxBytes = kMaxBytes);
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;
    // Encodes and writes what is pending, then joins the workers.
    ~StoreFile();

    // Reads and decodes the file. Missing gives nullopt; unreadable, too large or undecodable gives
    // nullopt too and marks the file to be kept aside before the first save.
    template <class T>
    std::optional<T> load(const std::function<Result<T>(std::string_view)>& decode) {
        auto bytes = readForLoad();
        if (!bytes) return std::nullopt;
        auto decoded = decode(*bytes);
        if (!decoded) {
            keepAsideBeforeFirstSave(quotedName() + " is damaged");
            return std::nullopt;
        }
        return std::move(decoded).value();
    }

    // The file was read, but not all of it: it is kept aside before the first save, as an
    // unreadable one is. `reason` says what was not read, as the window shows it.
    void keepAsideBeforeFirstSave(std::string reason);

    // The file's name in quotation marks, as the reasons above name it.
    std::string quotedName() const;

    // Queues the file's next content; returns at once. `encode` owns its snapshot and runs on
    // a worker; one superseded before the worker reaches it never runs. An encoder that throws, or
    // whose bytes pass the bound, drops its save, like a failed write.
    void save(std::function<std::string()> encode);

    // Waits until every save made so far is written or superseded.
    void flush();

    const std::filesystem::path& path() const { return writer_.path(); }
    std::optional<std::string> lastError() const { return writer_.lastError(); }

private:
    std::optional<std::string> readForLoad();

    void encodeLoop(std::stop_token stop);

    Clock clock_;
    std::size_t maxBytes_;
    bool keepAside_ = false;
    SnapshotWriter writer_;

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable done_;
    std::function<std::string()> pending_;
    std::uint64_t submitted_ = 0;  // sequence number of the newest save
    std::uint64_t settled_ = 0;    // every save up to this one is handed to the writer or superseded
    std::jthread encoder_;         // last: it starts after every other member exists
};

}  // namespace nuvex
