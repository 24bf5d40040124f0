#include "design/LayoutSettings.h"

#include "util/Hash.h"

namespace nuvex {

LayoutSettings LayoutSettings::fromJson(const json::Json& j) {
    return {json::get<TabPosition>(j, "tabPosition"), json::get<Density>(j, "density"), json::get<double>(j, "uiScale"),
            json::get<double>(j, "defaultPageZoom"),   json::get<bool>(j, "showBookmarksBar"),
            json::get<bool>(j, "translucency")};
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
