#include "views/TextTrim.h"

#include <glib.h>
#include <pango/pango.h>

#include <vector>

#include "util/Utf8.h"

namespace nuvex {

namespace {

bool isBlank(char32_t c) {
    // NEL is a line break to Unicode but a control character to GLib.
    return c == 0x85 || g_unichar_isspace(static_cast<gunichar>(c));
}

// How many characters past the cut are looked at to find where the cluster at the cut ends. A
// cluster longer than this is cut inside: a bounded label matters more than a whole cluster.
constexpr std::size_t kClusterLookAhead = 32;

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

std::string shownStart(std::string_view text, std::size_t maxChars) {
    // Only the characters up to the cut and a few past it are ever read.
    const std::string_view head = utf8::prefix(text, maxChars + kClusterLookAhead);
    const std::size_t cut = utf8::byteOffsetOfCodePoint(head, maxChars);
    if (head.size() == text.size() && cut == head.size()) return utf8::sanitize(text);

    // Pango's cursor positions are the cluster boundaries a caret may stand at; the last one at or
    // before the cut is where the shown text ends.
    const std::string clean = utf8::sanitize(head);
    const std::size_t chars = utf8::codePointCount(clean);
    std::vector<PangoLogAttr> attrs(chars + 1);
    pango_get_log_attrs(clean.data(), static_cast<int>(clean.size()), -1, pango_language_from_string("en"),
                        attrs.data(), static_cast<int>(attrs.size()));
    std::size_t keep = maxChars;
    while (keep > 0 && !attrs[keep].is_cursor_position) --keep;
    if (keep == 0) keep = maxChars;

    std::string_view shown = utf8::prefix(clean, keep);
    while (!shown.empty()) {
        std::size_t last = shown.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(shown[last]) & 0xC0) == 0x80) --last;
        if (!isBlank(utf8::decodeAt(shown, last))) break;
        shown.remove_suffix(shown.size() - last);
    }
    return std::string(shown) + "\u2026";
}

}  // namespace nuvex
