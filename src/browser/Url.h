#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvex::url {

// The parts of an absolute address that the browser core looks at.
struct Parts {
    std::string scheme;  // lower-case
    std::string host;    // empty when the address has none
};

// Parses an absolute address (one with a scheme). Text holding blanks or control characters,
// and text with broken percent escapes, is not an address.
std::optional<Parts> parse(std::string_view text);

// The host of an address, or "" when it has none or does not parse.
std::string host(std::string_view address);

// True when the address's scheme is https, in any letter case.
bool isSecure(std::string_view address);

// Percent-encodes every byte but the unreserved characters (letters, digits, "-", ".", "_", "~"),
// so a query value reaches the server exactly as typed.
std::string encodeQueryValue(std::string_view text);

}  // namespace nuvex::url
