/*
 * Decodes and cuts UTF-8 text by code point. Every helper rests on validSequenceLength, which
 * accepts only shortest-form sequences of Unicode scalar values. sequenceLength turns its 0 into
 * 1, so an invalid byte always advances by one and counts as one character. This keeps counting,
 * cutting, decoding and trimming in step with each other.
 */
#include "util/Utf8.h"

#include <unicode/uchar.h>

namespace nuvex::utf8 {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Returns the length of a valid sequence at i, or 0 when the bytes there are not one.
std::size_t validSequenceLength(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t min;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, so its lead byte counts as one
    // character alone.
    if (i + len > s.size()) return 0;
    // 0x7F >> len keeps the payload bits of the lead: for len 3 that is 0x0F, so lead 0xE2 gives
    // 2, and continuations 0x82 0xAC then make (2<<12)|(2<<6)|0x2C = 0x20AC.
    char32_t cp = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if (!isContinuation(b)) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below min 0x800), values past U+10FFFF that
    // an F4 lead can reach, and UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::size_t sequenceLength(std::string_view s, std::size_t i) {
    std::size_t n = validSequenceLength(s, i);
    return n == 0 ? 1 : n;
}

std::size_t codePointCount(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += sequenceLength(s, i)) ++count;
    return count;
}

std::size_t byteOffsetOfCodePoint(std::string_view s, std::size_t index) {
    std::size_t i = 0;
    // An index past the last code point stops at s.size(), so prefix and substring clamp instead
    // of failing.
    while (index > 0 && i < s.size()) {
        i += sequenceLength(s, i);
        --index;
    }
    return i;
}

std::string_view prefix(std::string_view s, std::size_t codePoints) {
    return s.substr(0, byteOffsetOfCodePoint(s, codePoints));
}

std::string_view substring(std::string_view s, std::size_t start, std::size_t count) {
    std::size_t from = byteOffsetOfCodePoint(s, start);
    std::string_view rest = s.substr(from);
    if (count == std::string_view::npos) return rest;
    return prefix(rest, count);
}

std::string_view prefixWithinBytes(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t n = sequenceLength(s, i);
        // Stops before a sequence that would cross the bound: with maxBytes 4 and text "ab€"
        // (1+1+3 bytes), the result is "ab".
        if (i + n > maxBytes) break;
        i += n;
    }
    return s.substr(0, i);
}

bool isValid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = validSequenceLength(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void append(std::string& out, char32_t cp) {
    // Out-of-range and surrogate values are written as U+FFFD, so the bytes appended are always
    // valid UTF-8.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string sanitize(std::string_view s) {
    if (isValid(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = validSequenceLength(s, i);
        if (n == 0) {
            // Each invalid byte becomes its own three-byte U+FFFD, so the output may be longer
            // than the input.
            append(out, 0xFFFD);
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

char32_t decodeAt(std::string_view s, std::size_t i) {
    std::size_t n = validSequenceLength(s, i);
    // An invalid byte decodes as U+FFFD here while sequenceLength gives it length 1, so callers
    // that walk with both stay in step.
    if (n == 0) return 0xFFFD;
    auto c = static_cast<unsigned char>(s[i]);
    if (n == 1) return c;
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

std::string singleLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = sequenceLength(s, i);
        const char32_t c = decodeAt(s, i);
        // CR LF is checked first so that the pair gives one space, not two.
        if (c == U'\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            out += ' ';
            i += 2;
            continue;
        }
        if (c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' ||
            c == U'\u2029') {
            out += ' ';
        } else {
            out.append(s.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string trimWhiteSpace(std::string_view text) {
    // u_isUWhiteSpace covers line breaks such as LF, NEL and U+2028 as well as spaces, so both
    // ends lose those too.
    auto isWhiteSpace = [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; };
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = sequenceLength(text, begin);
        if (!isWhiteSpace(decodeAt(text, begin))) break;
        begin += length;
    }
    // Walk forward to find the end of the last non-space code point: UTF-8 cannot be decoded backwards
    // safely when it may hold invalid bytes.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const std::size_t length = sequenceLength(text, i);
        if (!isWhiteSpace(decodeAt(text, i))) end = i + length;
        i += length;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace nuvex::utf8
