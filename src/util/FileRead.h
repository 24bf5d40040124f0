#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

#include "util/Result.h"

namespace nuvex {

// Why a file could not be read: stores treat a missing file as "nothing yet" and anything else
// as a file to keep.
enum class ReadFailure { missing, notRegular, tooLarge, unreadable };

struct FileReadError {
    ReadFailure kind;
    std::string message;
};

// Reads a whole file, but only a regular one and only up to maxBytes: a FIFO, a device or a
// folder is refused before a single byte is read, so a path from an imported file can never make
// the caller wait forever or read without end.
class FileRead {
public:
    static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

    // On failure, `error` says why; the result's own message is the same text.
    static Result<std::string> regularFile(const std::filesystem::path& file, std::size_t maxBytes = kUnlimited,
                                           FileReadError* error = nullptr);
};

}  // namespace nuvex
