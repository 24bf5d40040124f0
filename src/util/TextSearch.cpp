#include "util/TextSearch.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "util/Utf8.h"

namespace nuvex::textsearch {

namespace {

bool isTrimmed(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool isAscii(std::string_view text) {
    std::size_t i = 0;
    // Eight bytes at a time: a text of megabytes is checked in a few milliseconds.
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080u) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) & 0x80) return false;
    return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the lower-case ASCII `query` stands in the ASCII `text` in any case. The places where its
// first character could start are found with memchr, once for each case of it, so nothing is
// copied and a text without the query is read at memchr's pace.
bool asciiContains(std::string_view text, std::string_view query) {
    if (query.size() > text.size()) return false;
    const std::size_t end = text.size() - query.size() + 1;  // every start lies before it
    auto next = [&](char c, std::size_t from) -> std::size_t {
        if (from >= end) return end;
        const void* hit = std::memchr(text.data() + from, c, end - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : end;
    };
    const char lower = query[0];
    const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A') : lower;
    std::size_t atLower = next(lower, 0);
    std::size_t atUpper = upper != lower ? next(upper, 0) : end;
    while (true) {
        const std::size_t at = std::min(atLower, atUpper);
        if (at >= end) return false;
        std::size_t j = 1;
        while (j < query.size() && asciiLower(text[at + j]) == query[j]) ++j;
        if (j == query.size()) return true;
        if (at == atLower)
            atLower = next(lower, at + 1);
        else
            atUpper = next(upper, at + 1);
    }
}

}  // namespace

std::string lowercased(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string normalizedQuery(std::string_view query) {
    std::string lower = lowercased(query);
    std::string_view view = lower;
    std::size_t begin = 0;
    while (begin < view.size()) {
        std::size_t len = utf8::sequenceLength(view, begin);
        if (!isTrimmed(utf8::decodeAt(view, begin))) break;
        begin += len;
    }
    std::size_t end = begin;
    // Walk forward remembering the end of the last character that is not trimmed.
    for (std::size_t i = begin; i < view.size();) {
        std::size_t len = utf8::sequenceLength(view, i);
        if (!isTrimmed(utf8::decodeAt(view, i))) end = i + len;
        i += len;
    }
    return std::string(view.substr(begin, end - begin));
}

bool contains(std::string_view text, std::string_view query) {
    if (query.empty()) return true;
    // Where both are ASCII, lower-casing ASCII letters is all Unicode's lower-casing does, and a
    // favorite's address of megabytes is searched without copying it. Any other text is
    // lower-cased whole.
    if (isAscii(query) && isAscii(text)) return asciiContains(text, query);
    return lowercased(text).find(query) != std::string::npos;
}

}  // namespace nuvex::textsearch
