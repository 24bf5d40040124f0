#include "design/LayoutSettings.h"

#include <algorithm>
#include <cmath>

#include "util/Hash.h"

namespace nuvex {

namespace {

// A choice the program does not know (written by a later version, or by hand) is read as the
// default rather than throwing away the whole theme file; the member must still be there.
template <json::StringEnum E>
E choiceOrDefault(const json::Json& object, std::string_view key, E fallback) {
    auto it = object.find(key);
    if (it == object.end()) throw json::DecodeError("missing key \"" + std::string(key) + "\"");
    if (!it->is_string()) return fallback;
    return json::enumFromString<E>(it->get_ref<const std::string&>()).value_or(fallback);
}

template <json::StringEnum E>
E knownOrDefault(E value, E fallback) {
    return json::enumToString(value).empty() ? fallback : value;
}

// Not-a-number and the infinities name no size at all, so they give the default; any other
// value is brought to the nearest end of the range.
double clampOrDefault(double value, double low, double high, double fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, low, high);
}

}  // namespace

LayoutSettings LayoutSettings::fromJson(const json::Json& j) {
    const LayoutSettings defaults;
    return LayoutSettings{choiceOrDefault(j, "tabPosition", defaults.tabPosition),
                          choiceOrDefault(j, "density", defaults.density),
                          json::get<double>(j, "uiScale"),
                          json::get<double>(j, "defaultPageZoom"),
                          json::get<bool>(j, "showBookmarksBar"),
                          json::get<bool>(j, "translucency")}
        .clamped();
}

LayoutSettings LayoutSettings::clamped() const {
    const LayoutSettings defaults;
    LayoutSettings out = *this;
    out.tabPosition = knownOrDefault(tabPosition, defaults.tabPosition);
    out.density = knownOrDefault(density, defaults.density);
    out.uiScale = clampOrDefault(uiScale, kMinUIScale, kMaxUIScale, defaults.uiScale);
    out.defaultPageZoom =
        clampOrDefault(defaultPageZoom, kMinPageZoom, kMaxPageZoom, defaults.defaultPageZoom);
    return out;
}

json::OrderedJson LayoutSettings::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "tabPosition", tabPosition);
    json::put(j, "density", density);
    json::put(j, "uiScale", uiScale);
    json::put(j, "defaultPageZoom", defaultPageZoom);
    json::put(j, "showBookmarksBar", showBookmarksBar);
    json::put(j, "translucency", translucency);
    return j;
}

}  // namespace nuvex

std::size_t std::hash<nuvex::LayoutSettings>::operator()(const nuvex::LayoutSettings& l) const noexcept {
    std::size_t h = 0;
    nuvex::hashCombine(h, static_cast<int>(l.tabPosition));
    nuvex::hashCombine(h, static_cast<int>(l.density));
    nuvex::hashCombine(h, l.uiScale);
    nuvex::hashCombine(h, l.defaultPageZoom);
    nuvex::hashCombine(h, l.showBookmarksBar);
    nuvex::hashCombine(h, l.translucency);
    return h;
}
