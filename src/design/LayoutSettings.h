#pragma once

#include <functional>

#include "util/Json.h"

namespace nuvex {

enum class TabPosition { top, left };
enum class Density { compact, comfortable };

// Layout and display settings of a profile; the defaults are a new profile's.
struct LayoutSettings {
    TabPosition tabPosition = TabPosition::top;
    Density density = Density::comfortable;
    double uiScale = 1.0;
    double defaultPageZoom = 1.0;
    bool showBookmarksBar = false;
    bool translucency = false;

    friend bool operator==(const LayoutSettings&, const LayoutSettings&) = default;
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
