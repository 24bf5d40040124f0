/*
 * Turns Server-Sent Events lines into messages. consume() keeps the latest event name and each
 * data line across calls. A blank line joins the data lines with line feeds, resets both and
 * returns the result.
 */
#include "services/SSEParser.h"

#include "util/Utf8.h"

namespace nuvex {

namespace {

// The tab and the Unicode space separators (category Zs).
bool isSpaceSeparator(char32_t c) {
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty()) {
        auto n = utf8::sequenceLength(s, 0);
        if (!isSpaceSeparator(utf8::decodeAt(s, 0))) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        // Step back to the start of the last sequence.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        // If the bytes walked back over do not form one sequence of exactly that length, the last
        // byte is tested on its own, so a broken tail is still handled.
        if (utf8::sequenceLength(s, start) != s.size() - start) start = s.size() - 1;
        if (!isSpaceSeparator(utf8::decodeAt(s, start))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

}  // namespace

std::optional<SSEEvent> SSEParser::consume(std::string_view line) {
    if (line.empty()) {
        if (!eventName_ && dataLines_.empty()) return std::nullopt;
        std::string data;
        for (std::size_t i = 0; i < dataLines_.size(); ++i) {
            if (i) data += '\n';
            data += dataLines_[i];
        }
        auto name = std::move(eventName_);
        eventName_.reset();
        dataLines_.clear();
        // A lone empty data line with no event name yields nothing. For example, "data:" followed
        // by a blank line gives no message, though the state is still reset.
        if (data.empty() && !name) return std::nullopt;
        return SSEEvent{std::move(name), std::move(data)};
    }
    if (line.starts_with(':')) return std::nullopt;
    if (line.starts_with("event:")) {
        // Unlike data, the name is trimmed of Unicode space separators on both ends, and a later
        // "event:" line replaces an earlier one.
        eventName_ = std::string(trimSpaces(line.substr(6)));
        return std::nullopt;
    }
    if (line.starts_with("data:")) {
        auto rest = line.substr(5);
        // Only one leading space is dropped, so "data:  x" keeps " x".
        if (rest.starts_with(' ')) rest.remove_prefix(1);
        dataLines_.emplace_back(rest);
    }
    // Any other field, such as "id:" or "retry:", is ignored.
    return std::nullopt;
}

}  // namespace nuvex
