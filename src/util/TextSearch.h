#pragma once

#include <string>
#include <string_view>

// Case-insensitive substring search the way the stores' search fields work: the Unicode default
// (root-locale) lower-casing, so the result never depends on the user's language.
namespace nuvex::textsearch {

std::string lowercased(std::string_view text);

// Lower-cases a query and trims Unicode space separators and tabs from both ends; line breaks
// are kept, as they are not spaces.
std::string normalizedQuery(std::string_view query);

// Whether `query` (already normalized) occurs in the lower-cased `text`.
bool contains(std::string_view text, std::string_view query);

}  // namespace nuvex::textsearch
