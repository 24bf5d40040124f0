#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvex::base64 {

std::string encode(std::string_view bytes);
// Standard alphabet with padding; anything else gives none.
std::optional<std::string> decode(std::string_view text);

}  // namespace nuvex::base64
