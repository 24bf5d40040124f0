#include "util/TextSearch.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "util/Utf8.h"

namespace nuvex::textsearch {

namespace {

bool isTrimmed(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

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
    return lowercased(text).find(query) != std::string::npos;
}

}  // namespace nuvex::textsearch
