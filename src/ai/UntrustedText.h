#pragma once

#include <string>
#include <string_view>

// Page text travels inside fences such as "<<<PAGE CONTENT ...>>>". These helpers keep text from the
// page (or a model's echo of it) from closing or opening a fence of its own.
namespace nuvex::untrusted {

// Breaks every run of three or more '<' or '>' with a zero-width space ("<<<" becomes "<\u200B<<",
// ">>>" becomes ">>\u200B>"), so no run of three survives. Text without such runs comes back unchanged.
std::string fenced(std::string_view text);

// As fenced(), and every line break (LF, CR, CRLF, U+0085, U+2028, U+2029) becomes one space, for
// fields that sit on one line of a prompt, like a title or an address.
std::string oneLine(std::string_view text);

}  // namespace nuvex::untrusted
