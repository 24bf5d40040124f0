/*
 * Decodes, encodes and hashes a palette by walking one table of JSON keys paired with member
 * pointers. JSON member order and hash order both follow that table.
 */
#include "design/NuvexPalette.h"

#include "util/Hash.h"

namespace nuvex {

namespace {

// One table drives decoding, encoding and hashing, so the 13 keys cannot drift apart.
constexpr std::pair<const char*, std::uint32_t NuvexPalette::*> kFields[] = {
    {"background", &NuvexPalette::background},
    {"surface", &NuvexPalette::surface},
    {"surfaceSecondary", &NuvexPalette::surfaceSecondary},
    {"accent", &NuvexPalette::accent},
    {"accentIndigo", &NuvexPalette::accentIndigo},
    {"accentSubtle", &NuvexPalette::accentSubtle},
    {"textPrimary", &NuvexPalette::textPrimary},
    {"textSecondary", &NuvexPalette::textSecondary},
    {"textTertiary", &NuvexPalette::textTertiary},
    {"border", &NuvexPalette::border},
    {"success", &NuvexPalette::success},
    {"warning", &NuvexPalette::warning},
    {"danger", &NuvexPalette::danger},
};

}  // namespace

NuvexPalette NuvexPalette::fromJson(const json::Json& j) {
    NuvexPalette p;
    // Members are set through the same pointers, so a key added to kFields is read, written and
    // hashed without further code.
    for (const auto& [key, member] : kFields) p.*member = json::get<std::uint32_t>(j, key);
    return p;
}

json::OrderedJson NuvexPalette::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    // Output keys come out in table order, because each one is put into the object in turn.
    for (const auto& [key, member] : kFields) json::put(j, key, this->*member);
    return j;
}

}  // namespace nuvex

std::size_t std::hash<nuvex::NuvexPalette>::operator()(const nuvex::NuvexPalette& p) const noexcept {
    std::size_t h = 0;
    // Reordering kFields changes hash values but not equality, which compares the members
    // directly.
    for (const auto& [key, member] : nuvex::kFields) nuvex::hashCombine(h, p.*member);
    return h;
}
