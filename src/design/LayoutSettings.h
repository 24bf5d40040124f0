#pragma once

#include <functional>

#include "util/Json.h"

namespace nuvex {

enum class TabPosition { top, left };
enum class Density { compact, comfortable };

// Layout and display settings of a profile; the defaults are a new profile's. A value read from
// JSON is always in range: sizes outside what the program offers are brought to the nearest end
// of the range, and a tab position or density it does not know reads as the default.
struct LayoutSettings {
    // The UI sizes the customization sheet offers, 85 % to 130 %.
    static constexpr double kMinUIScale = 0.85;
    static constexpr double kMaxUIScale = 1.3;
    // The page zoom factors the web engine's own zoom keeps to.
    static constexpr double kMinPageZoom = 0.5;
    static constexpr double kMaxPageZoom = 3.0;

    TabPosition tabPosition = TabPosition::top;
    Density density = Density::comfortable;
    double uiScale = 1.0;
    double defaultPageZoom = 1.0;
    bool showBookmarksBar = false;
    bool translucency = false;

    friend bool operator==(const LayoutSettings&, const LayoutSettings&) = default;

    // The same settings with every value inside what the program offers.
    LayoutSettings clamped() const;

    static LayoutSettings fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

}  // namespace nuvex

namespace nuvex::json {
template <>
struct EnumStrings<TabPosition> {
    static constexpr std::pair<TabPosition, std::string_view> table[] = {{TabPosition::top, "top"},
                                                                         {TabPosition::left, "left"}};
};
template <>
struct EnumStrings<Density> {
    static constexpr std::pair<Density, std::string_view> table[] = {{Density::compact, "compact"},
                                                                     {Density::comfortable, "comfortable"}};
};
}  // namespace nuvex::json

template <>
struct std::hash<nuvex::LayoutSettings> {
    std::size_t operator()(const nuvex::LayoutSettings& l) const noexcept;
};
