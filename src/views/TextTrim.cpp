#include "views/TextTrim.h"

#include <glib.h>

#include "util/Utf8.h"

namespace nuvex {

namespace {

bool isBlank(char32_t c) {
    // NEL is a line break to Unicode but a control character to GLib.
    return c == 0x85 || g_unichar_isspace(static_cast<gunichar>(c));
}

}  // namespace

std::string trimWhitespaceAndNewlines(std::string_view text) {
    if (!utf8::isValid(text)) return std::string(text);
    std::size_t begin = 0;
    while (begin < text.size()) {
        if (!isBlank(utf8::decodeAt(text, begin))) break;
        begin += utf8::sequenceLength(text, begin);
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size(); i += utf8::sequenceLength(text, i)) {
        if (!isBlank(utf8::decodeAt(text, i))) end = i + utf8::sequenceLength(text, i);
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace nuvex
