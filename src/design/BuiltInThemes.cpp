/*
 * Holds the built-in themes in one static vector that is built on the first call to all() and kept
 * for the life of the process. theme() searches that vector by id, and fallback() hands out its
 * first entry. makeTheme packs each row's palette and background into a NuvexTheme with no image
 * path, so none of the ten uses an image background.
 */
#include "design/BuiltInThemes.h"

#include <utility>

namespace nuvex {

namespace {

// colorA and colorB are stored for solid themes too, but BackgroundFill::plan reads them only for
// the gradient kind.
NuvexTheme makeTheme(std::string id, std::string name, ThemeAppearance appearance, NuvexPalette palette,
                 BackgroundStyle::Kind kind, std::uint32_t colorA, std::uint32_t colorB) {
    return {std::move(id), std::move(name), appearance, palette, {kind, colorA, colorB, std::nullopt}};
}

}  // namespace

// A function-local static is initialized once, on the first call and safely across threads, so
// every caller gets a reference to the same vector. Its order is the picker's order, and its front
// entry is the fallback theme.
const std::vector<NuvexTheme>& BuiltInThemes::all() {
    // Palette columns: background, surface, surfaceSecondary, accent, accentIndigo, accentSubtle,
    // textPrimary, textSecondary, textTertiary, border, success, warning, danger.
    static const std::vector<NuvexTheme> themes{
        makeTheme("nuvex-light", "Nuvex Light", ThemeAppearance::light, {0xFAFBFC, 0xFFFFFF, 0xF1F4F6, 0x1FA9A0, 0x4E63E0, 0xE6F5F3, 0x1A1D22, 0x6B7280, 0x9CA3AF, 0xE5E9EC, 0x2FA36B, 0xD9822B, 0xD64545},
              BackgroundStyle::Kind::solid, 0xFAFBFC, 0xE6F5F3),
        makeTheme("nuvex-dark", "Nuvex Dark", ThemeAppearance::dark, {0x14171C, 0x1C2029, 0x252A34, 0x35C3B8, 0x6E80EE, 0x1B3330, 0xE8EBF0, 0x9AA1AE, 0x69707E, 0x2B303A, 0x43BD83, 0xE59A4D, 0xE36363},
              BackgroundStyle::Kind::solid, 0x14171C, 0xE6F5F3),
        makeTheme("cartographer", "Cartographer", ThemeAppearance::light, {0xF7F1E6, 0xFFFBF3, 0xEFE7D6, 0xB5742B, 0x3F6B7D, 0xF0E4CD, 0x2C2418, 0x6E6350, 0x9B8F79, 0xE3D8C2, 0x5C8A4A, 0xC57A1E, 0xBB4A3A},
              BackgroundStyle::Kind::gradient, 0xF7F1E6, 0xEFE4CE),
        makeTheme("midnight", "Midnight Nuvex", ThemeAppearance::dark, {0x0F1524, 0x18203A, 0x212C4A, 0x5C7CFA, 0x8B6DF0, 0x22305C, 0xE7ECF7, 0x96A0BC, 0x646E8C, 0x2A3557, 0x43BD83, 0xE59A4D, 0xE36363},
              BackgroundStyle::Kind::gradient, 0x0F1524, 0x161E38),
        makeTheme("meridian", "Meridian", ThemeAppearance::light, {0xF7FAFD, 0xFFFFFF, 0xEDF3FA, 0x2D6FE0, 0x5B4FE0, 0xE2ECFB, 0x172233, 0x5E6B7E, 0x94A0B2, 0xDCE6F1, 0x2FA36B, 0xD9822B, 0xD64545},
              BackgroundStyle::Kind::solid, 0xF7FAFD, 0xE6F5F3),
        makeTheme("terra", "Terra", ThemeAppearance::light, {0xF6F9F3, 0xFFFFFF, 0xEAF1E4, 0x3E8E5A, 0x4E63E0, 0xE1F0E5, 0x1B2419, 0x5D6B58, 0x93A08C, 0xDDE8D6, 0x2FA36B, 0xD9822B, 0xD64545},
              BackgroundStyle::Kind::solid, 0xF6F9F3, 0xE6F5F3),
        makeTheme("slate", "Slate", ThemeAppearance::light, {0xF4F5F7, 0xFFFFFF, 0xEAECEF, 0x4B5563, 0x6366F1, 0xE7E9ED, 0x1B1F27, 0x646B78, 0x99A0AD, 0xE0E3E8, 0x2FA36B, 0xD9822B, 0xD64545},
              BackgroundStyle::Kind::solid, 0xF4F5F7, 0xE6F5F3),
        makeTheme("nocturne", "Nocturne", ThemeAppearance::dark, {0x000000, 0x0E0E10, 0x18181B, 0x2DD4BF, 0x818CF8, 0x0E2A28, 0xF4F4F5, 0x9BA0A8, 0x5C6069, 0x232327, 0x43BD83, 0xE59A4D, 0xE36363},
              BackgroundStyle::Kind::solid, 0x000000, 0xE6F5F3),
        makeTheme("rose-quartz", "Rose Quartz", ThemeAppearance::light, {0xFCF5F7, 0xFFFFFF, 0xF7E9EE, 0xC64B7B, 0x7C5CE0, 0xF9E3EC, 0x2A1C22, 0x74606A, 0xA892A0, 0xEFD9E1, 0x2FA36B, 0xD9822B, 0xD64545},
              BackgroundStyle::Kind::gradient, 0xFCF5F7, 0xF7E6EE),
        makeTheme("aurora", "Aurora", ThemeAppearance::dark, {0x10141A, 0x171D26, 0x1F2833, 0x36D399, 0xA78BFA, 0x123028, 0xE9F1EE, 0x93A2A0, 0x5F6E6C, 0x27313D, 0x36D399, 0xE5B04D, 0xE36363},
              BackgroundStyle::Kind::gradient, 0x10141A, 0x14201C),
    };
    return themes;
}

// Scans in list order and returns a copy. With duplicate ids the earlier entry wins, and an
// unknown or empty id gives nullopt.
std::optional<NuvexTheme> BuiltInThemes::theme(std::string_view id) {
    for (const auto& t : all())
        if (t.id == id) return t;
    return std::nullopt;
}

// front() is defined only because the list is never empty. Moving another theme to the top changes
// the fallback.
const NuvexTheme& BuiltInThemes::fallback() { return all().front(); }

}  // namespace nuvex
