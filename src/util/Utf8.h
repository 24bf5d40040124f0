#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A "character" is a Unicode code point. These helpers count and cut text by code point and never
// split a UTF-8 sequence. Invalid bytes count as one character each, so nothing is ever dropped.
namespace nuvex::utf8 {

// Length in bytes of the sequence that starts at s[i] (1 for an invalid or truncated sequence).
std::size_t sequenceLength(std::string_view s, std::size_t i);

std::size_t codePointCount(std::string_view s);

// Byte offset of the code point with the given index, or s.size() past the end.
std::size_t byteOffsetOfCodePoint(std::string_view s, std::size_t index);

// The first n code points.
std::string_view prefix(std::string_view s, std::size_t codePoints);

// Up to `count` code points starting at code point `start`.
std::string_view substring(std::string_view s, std::size_t start, std::size_t count = std::string_view::npos);

// The longest prefix of at most maxBytes bytes that ends on a sequence boundary.
std::string_view prefixWithinBytes(std::string_view s, std::size_t maxBytes);

bool isValid(std::string_view s);

// The text with every invalid byte replaced by U+FFFD.
std::string sanitize(std::string_view s);

void append(std::string& out, char32_t codePoint);

// Decodes the code point at byte offset i; invalid bytes decode as U+FFFD.
char32_t decodeAt(std::string_view s, std::size_t i);

// The text with every line break (LF, CR, CRLF, VT, FF, U+0085, U+2028, U+2029) turned into one
// space, for text from a page that must stay on one line, such as a title in a prompt.
std::string singleLine(std::string_view s);

// The text without leading and trailing Unicode white space and line breaks.
std::string trimWhiteSpace(std::string_view text);

}  // namespace nuvex::utf8
