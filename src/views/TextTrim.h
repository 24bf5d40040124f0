#pragma once

#include <string>
#include <string_view>

namespace nuvex {

// Removes leading and trailing Unicode white space and line breaks (spaces of every width, tabs,
// CR, LF, NEL, line and paragraph separators). Invalid UTF-8 is left as it is.
std::string trimWhitespaceAndNewlines(std::string_view text);

}  // namespace nuvex
