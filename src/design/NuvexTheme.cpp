#include "design/NuvexTheme.h"

#include "util/Hash.h"

namespace nuvex {

NuvexTheme NuvexTheme::fromJson(const json::Json& j) {
    std::string id = json::get<std::string>(j, "id");
    // The id is a key, not text for people; one of any length would only be carried through
    // every save of the theme file.
    if (id.size() > kMaxIdBytes)
        throw json::DecodeError("key \"id\": longer than " + std::to_string(kMaxIdBytes) + " bytes");
    return {std::move(id), json::get<std::string>(j, "name"), json::get<ThemeAppearance>(j, "appearance"),
            json::get<NuvexPalette>(j, "palette"), json::get<BackgroundStyle>(j, "background")};
}

json::OrderedJson NuvexTheme::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "id", id);
    json::put(j, "name", name);
    json::put(j, "appearance", appearance);
    json::put(j, "palette", palette);
    json::put(j, "background", background);
    return j;
}

}  // namespace nuvex

std::size_t std::hash<nuvex::NuvexTheme>::operator()(const nuvex::NuvexTheme& t) const noexcept {
    std::size_t h = 0;
    nuvex::hashCombine(h, t.id);
    nuvex::hashCombine(h, t.name);
    nuvex::hashCombine(h, static_cast<int>(t.appearance));
    nuvex::hashCombine(h, t.palette);
    nuvex::hashCombine(h, t.background);
    return h;
}
