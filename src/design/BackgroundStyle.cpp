/*
 * Reads and writes a background style as a JSON object, and hashes it over the same four members
 * the defaulted equality compares.
 */
#include "design/BackgroundStyle.h"

#include "util/Hash.h"

namespace nuvex {

BackgroundStyle BackgroundStyle::fromJson(const json::Json& j) {
    return {json::get<Kind>(j, "kind"), json::get<std::uint32_t>(j, "colorA"), json::get<std::uint32_t>(j, "colorB"),
            json::getOptional<std::string>(j, "imagePath")};
}

json::OrderedJson BackgroundStyle::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "kind", kind);
    json::put(j, "colorA", colorA);
    json::put(j, "colorB", colorB);
    json::putOptional(j, "imagePath", imagePath);
    return j;
}

}  // namespace nuvex

std::size_t std::hash<nuvex::BackgroundStyle>::operator()(const nuvex::BackgroundStyle& b) const noexcept {
    std::size_t h = 0;
    nuvex::hashCombine(h, static_cast<int>(b.kind));
    nuvex::hashCombine(h, b.colorA);
    nuvex::hashCombine(h, b.colorB);
    // Hashing presence on its own keeps a missing path apart from an empty one: nullopt combines
    // (false, ""), while an empty string combines (true, "").
    nuvex::hashCombine(h, b.imagePath.has_value());
    nuvex::hashCombine(h, b.imagePath.value_or(std::string()));
    return h;
}
