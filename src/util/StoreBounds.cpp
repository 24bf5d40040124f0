#include "util/StoreBounds.h"

#include <fmt/format.h>

#include "util/Utf8.h"

namespace nuvex::storebounds {

namespace {

// What the character (or invalid byte) at `i` takes in the file, and how many bytes of `text` it is.
std::pair<std::size_t, std::size_t> characterAt(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
        if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' ||
            byte == '\t')
            return {2, 1};
        return {byte < 0x20 ? 6 : 1, 1};
    }
    const std::size_t length = utf8::sequenceLength(text, i);
    // A byte that begins no whole sequence is written as U+FFFD.
    if (length == 1) return {3, 1};
    return {length, length};
}

}  // namespace

std::size_t textBytes(std::string_view text) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [written, read] = characterAt(text, i);
        total += written;
        i += read;
    }
    return total;
}

std::string cut(std::string_view text, std::size_t maxBytes) {
    std::size_t total = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        auto [written, read] = characterAt(text, i);
        if (total + written > maxBytes) break;
        total += written;
        i += read;
    }
    return std::string(text.substr(0, i));
}

std::string sizeText(std::size_t bytes) {
    if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    if (bytes >= kKiB && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
    return fmt::format("{} bytes", bytes);
}

}  // namespace nuvex::storebounds
