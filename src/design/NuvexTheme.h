#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "design/BackgroundStyle.h"
#include "design/NuvexPalette.h"
#include "util/Json.h"

namespace nuvex {

enum class ThemeAppearance { light, dark };

// A colour theme. Ids of the user's own copies start with "custom-"; nothing else enforces
// that ids are unique.
struct NuvexTheme {
    // A longer id makes the theme fail to decode, like any other invalid member.
    static constexpr std::size_t kMaxIdBytes = 128;

    std::string id;
    std::string name;
    ThemeAppearance appearance = ThemeAppearance::light;
    NuvexPalette palette;
    BackgroundStyle background;

    friend bool operator==(const NuvexTheme&, const NuvexTheme&) = default;
    static NuvexTheme fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

}  // namespace nuvex

namespace nuvex::json {
template <>
struct EnumStrings<ThemeAppearance> {
    static constexpr std::pair<ThemeAppearance, std::string_view> table[] = {{ThemeAppearance::light, "light"},
                                                                             {ThemeAppearance::dark, "dark"}};
};
}  // namespace nuvex::json

template <>
struct std::hash<nuvex::NuvexTheme> {
    std::size_t operator()(const nuvex::NuvexTheme& t) const noexcept;
};
