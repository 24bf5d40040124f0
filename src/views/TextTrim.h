#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuvex {

// Removes leading and trailing Unicode white space and line breaks (spaces of every width, tabs,
// CR, LF, NEL, line and paragraph separators). Invalid UTF-8 is left as it is.
std::string trimWhitespaceAndNewlines(std::string_view text);

// The most characters of a stored text that a label, a tooltip or an accessible name is given:
// a little more than the widest one-line label of a window shows (a row of a sheet), which a
// tooltip wraps onto two or three lines and a screen reader reads out in a breath.
inline constexpr std::size_t kShownChars = 120;

// The start of a stored text (a title, an address, a file name) as the interface shows it. The
// stores keep titles of 2 KiB and addresses of 2 MiB, and GTK shapes the whole text of a label to
// measure it, even one that shows a single ellipsized line: handing it all over takes seconds per
// row. So every place that shows such a text shows this instead: the text itself when it has at
// most `maxChars` characters, else its start followed by "…". The cut never falls inside a UTF-8
// sequence, nor, where the text allows, inside a character's cluster (a letter and its combining
// marks, an emoji sequence); trailing white space before the "…" is dropped. Invalid bytes come back
// as U+FFFD, so the result is always valid UTF-8. The work is bounded by `maxChars`, never by the
// length of the text, and whoever needs the whole text (an editor, an action) reads it from the
// store.
std::string shownStart(std::string_view text, std::size_t maxChars = kShownChars);

}  // namespace nuvex
