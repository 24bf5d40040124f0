#pragma once

#include <string>
#include <string_view>

namespace nuvex {

// Whether a tab's address is the home page, in whatever spelling the engine reports it: WebKit
// adds a trailing "/", and a redirect may move http to https or add or drop "www.". The query is
// kept, so a search on the home site is never mistaken for the home page.
bool isHomeAddress(std::string_view address, std::string_view home);

// The comparable form of an address: scheme folded to https, host lower-case without "www." and
// without the default port, no trailing "/" on the path, no fragment. Unparsable text comes back
// as it is.
std::string normalizedAddress(std::string_view address);

}  // namespace nuvex
