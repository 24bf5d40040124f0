#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/Date.h"
#include "util/FileRead.h"
#include "util/Result.h"
#include "util/SnapshotWriter.h"

namespace nuvex {

// One JSON store file: loaded once when its service is built, then rewritten whole after each
// change through its own snapshot writer (the newest snapshot wins, each write is atomic).
//
// A file that exists but cannot be loaded is never overwritten: the service starts empty, and
// before its first save the old file is renamed to "<name>.corrupt-<unix seconds>", so whatever
// the user had can still be recovered by hand.
class StoreFile {
public:
    StoreFile(std::filesystem::path file, Clock clock, mode_t mode = 0600);

    // Reads and decodes the file. Missing gives nullopt; unreadable or undecodable gives nullopt
    // too and marks the file to be kept aside before the first save.
    template <class T>
    std::optional<T> load(const std::function<Result<T>(std::string_view)>& decode) {
        auto bytes = readForLoad();
        if (!bytes) return std::nullopt;
        auto decoded = decode(*bytes);
        if (!decoded) {
            keepAside_ = true;
            return std::nullopt;
        }
        return std::move(decoded).value();
    }

    // Queues the file's next content; returns at once.
    void save(std::string bytes);

    // Waits until every save made so far is written or superseded.
    void flush() { writer_.flush(); }

    const std::filesystem::path& path() const { return writer_.path(); }
    std::optional<std::string> lastError() const { return writer_.lastError(); }

private:
    std::optional<std::string> readForLoad();
    bool moveAside();

    Clock clock_;
    bool keepAside_ = false;
    SnapshotWriter writer_;
};

}  // namespace nuvex
