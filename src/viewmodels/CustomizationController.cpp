/*
 * Connects the customization sheet to ThemeEngine. Free functions in customize do pure
 * conversions: a file name, slider snapping and its label, colour packing and palette slot access.
 * The controller forwards each change to the engine, and skips any value that already matches the
 * stored one. Colour edits take the theme from ensureCustom, change one slot and pass it back
 * through updateCustom. Only the last import or export error is held here.
 */
#include "viewmodels/CustomizationController.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "design/BuiltInThemes.h"
#include "design/SystemAppearance.h"
#include "design/ThemeEngine.h"

namespace nuvex {

namespace customize {

// Only ' ' and '/' are replaced, so "Dark / Blue" becomes "Dark---Blue.json".
std::string exportFileName(std::string_view themeName) {
    if (themeName.empty()) return "theme.json";
    std::string name(themeName);
    std::replace(name.begin(), name.end(), ' ', '-');
    std::replace(name.begin(), name.end(), '/', '-');
    return name + ".json";
}

double snapUIScale(double value) {
    // NaN is caught first because clamp and round would carry it through.
    if (std::isnan(value)) return 1.0;
    // Steps of 0.05 counted from zero land on 0.85 and 1.3 too, so one grid serves both ends;
    // counting in twentieths keeps 1.15 from coming out as 1.1500000000000001.
    const double steps = std::round(std::clamp(value, kMinUIScale, kMaxUIScale) / kUIScaleStep);
    // Dividing by kUIScaleStep and then by 20 only cancel out while the step is 1/20, so the two
    // must change together. For example, 1.17 / 0.05 = 23.4, which rounds to 23, and 23 / 20 gives
    // 1.15.
    return steps / 20.0;
}

std::string percentLabel(double scale) {
    // For example, 1.17 snaps to 1.15 and shows as "115%".
    return fmt::format("{:.0f}%", snapUIScale(scale) * 100.0);
}

std::optional<std::uint32_t> packColor(double red, double green, double blue) {
    if (std::isnan(red) || std::isnan(green) || std::isnan(blue)) return std::nullopt;
    // The channel is clamped to [-1, 2] before scaling so that infinities and huge values stay
    // small for lround, then clamped to 0–255. A channel of 0.5 gives 127.5, which rounds to 128.
    auto channel = [](double c) {
        return static_cast<std::uint32_t>(
            std::clamp(std::lround(std::clamp(c, -1.0, 2.0) * 255.0), 0L, 255L));
    };
    // For example, (1, 0.5, 0) packs to 0xFF8000.
    return (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

std::uint32_t paletteEntry(const NuvexPalette& palette, ThemeColorSlot slot) {
    switch (slot) {
        case ThemeColorSlot::accent:
            return palette.accent;
        case ThemeColorSlot::background:
            return palette.background;
        case ThemeColorSlot::chrome:
            // The chrome well edits the palette's surface entry.
            return palette.surface;
    }
    // This is reached only for a value outside the enumerators, and falls back to accent.
    return palette.accent;
}

void setPaletteEntry(NuvexPalette& palette, ThemeColorSlot slot, std::uint32_t rgb) {
    switch (slot) {
        case ThemeColorSlot::accent:
            palette.accent = rgb;
            break;
        case ThemeColorSlot::background:
            palette.background = rgb;
            break;
        case ThemeColorSlot::chrome:
            palette.surface = rgb;
            break;
    }
}

}  // namespace customize

namespace {

constexpr std::string_view kCustomPrefix = "custom-";

}  // namespace

CustomizationController::CustomizationController(ThemeEngine& engine, SystemAppearance& appearance)
    : engine_(engine), appearance_(appearance) {}

std::vector<CustomizationController::Tile> CustomizationController::tiles() const {
    std::vector<Tile> tiles;
    const auto& builtIn = BuiltInThemes::all();
    tiles.reserve(builtIn.size() + engine_.customThemes().size());
    for (const auto& t : builtIn) tiles.push_back({t, t.id == engine_.selectedThemeID()});
    for (const auto& t : engine_.customThemes()) tiles.push_back({t, t.id == engine_.selectedThemeID()});
    return tiles;
}

void CustomizationController::selectTheme(const std::string& id) {
    engine_.select(id);
}

void CustomizationController::setMatchSystem(bool on) {
    engine_.setMatchSystem(on, appearance_.current());
}

std::uint32_t CustomizationController::color(ThemeColorSlot slot) const {
    return customize::paletteEntry(engine_.theme().palette, slot);
}

void CustomizationController::setColor(ThemeColorSlot slot, std::uint32_t rgb) {
    // Bits above the 24 colour bits are masked off on both sides, so stray high bits cannot defeat
    // the equality test.
    rgb &= 0xFFFFFFu;
    if ((color(slot) & 0xFFFFFFu) == rgb) return;
    // The edit lands in the theme ensureCustom returns, and the whole theme goes back through
    // updateCustom.
    NuvexTheme edited = engine_.ensureCustom();
    customize::setPaletteEntry(edited.palette, slot, rgb);
    engine_.updateCustom(edited);
}

bool CustomizationController::editsCustomTheme() const {
    // Being custom is judged only by the "custom-" prefix of the active theme's id.
    return engine_.theme().id.starts_with(kCustomPrefix);
}

std::string CustomizationController::editorCaption() const {
    if (editsCustomTheme()) return "Editing \u201c" + engine_.theme().name + "\u201d. Colors apply live.";
    return "Editing a built-in theme creates an editable copy.";
}

void CustomizationController::setTabPosition(TabPosition position) {
    if (engine_.layout().tabPosition == position) return;
    engine_.updateLayout([&](LayoutSettings& l) { l.tabPosition = position; });
}

void CustomizationController::setDensity(Density density) {
    if (engine_.layout().density == density) return;
    engine_.updateLayout([&](LayoutSettings& l) { l.density = density; });
}

void CustomizationController::setShowBookmarksBar(bool shown) {
    if (engine_.layout().showBookmarksBar == shown) return;
    engine_.updateLayout([&](LayoutSettings& l) { l.showBookmarksBar = shown; });
}

double CustomizationController::shownUIScale() const {
    return customize::snapUIScale(engine_.layout().uiScale);
}

void CustomizationController::setUIScale(double value) {
    const double snapped = customize::snapUIScale(value);
    // A stored size between the slider's steps is shown snapped; the slider reporting that
    // snapped position back is not a change the user made.
    if (snapped == engine_.layout().uiScale || snapped == shownUIScale()) return;
    engine_.updateLayout([&](LayoutSettings& l) { l.uiScale = snapped; });
}

std::string CustomizationController::exportFileName() const {
    return customize::exportFileName(engine_.theme().name);
}

bool CustomizationController::importFrom(const std::filesystem::path& file) {
    auto imported = engine_.importTheme(file);
    if (!imported) {
        setError_("Could not import the theme. " + imported.error());
        return false;
    }
    // An empty text clears the error, and setError_ emits only if an error was showing.
    setError_({});
    return true;
}

bool CustomizationController::exportTo(const std::filesystem::path& file) {
    // The active theme is read again here: it may have changed while the save dialog was open.
    auto written = engine_.exportTheme(engine_.theme(), file);
    if (!written) {
        setError_("Could not export the theme. " + written.error());
        return false;
    }
    setError_({});
    return true;
}

// Equal text returns early, so repeated successes or identical failures emit no signal.
void CustomizationController::setError_(std::string text) {
    if (text == errorText_) return;
    errorText_ = std::move(text);
    errorChanged_.emit();
}

}  // namespace nuvex
