#pragma once

#include <sigc++/signal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "design/LayoutSettings.h"
#include "design/NuvexTheme.h"

namespace nuvex {

class SystemAppearance;
class ThemeEngine;

// The three colours the customization sheet edits.
enum class ThemeColorSlot { accent, background, chrome };

namespace customize {

// The UI size slider: its range and step.
constexpr double kMinUIScale = LayoutSettings::kMinUIScale;
constexpr double kMaxUIScale = LayoutSettings::kMaxUIScale;
constexpr double kUIScaleStep = 0.05;

// The file name proposed when a theme is exported: spaces become "-", and so does "/", which no
// file name may hold; a theme without a name is proposed as "theme.json".
std::string exportFileName(std::string_view themeName);

// A slider position snapped to the nearest step inside the range; a value that is not a number
// snaps to 1.0.
double snapUIScale(double value);

// The UI size as the sheet shows it: whole percent, "85%" to "130%".
std::string percentLabel(double scale);

// A colour picked in a colour well, each channel 0 to 1 (values outside are clamped), as
// 0xRRGGBB; halves round away from zero. Nothing when a channel is not a number.
std::optional<std::uint32_t> packColor(double red, double green, double blue);

// The palette entry a colour well edits.
std::uint32_t paletteEntry(const NuvexPalette& palette, ThemeColorSlot slot);
void setPaletteEntry(NuvexPalette& palette, ThemeColorSlot slot, std::uint32_t rgb);

}  // namespace customize

// What the customization sheet does, without a widget. Every change goes straight to the theme
// engine, which republishes it to every open window and saves it; the controller keeps only the
// text of the last failed import or export, for the sheet to show. Main thread only.
class CustomizationController {
public:
    struct Tile {
        NuvexTheme theme;
        bool selected = false;
    };

    CustomizationController(ThemeEngine& engine, SystemAppearance& appearance);
    CustomizationController(const CustomizationController&) = delete;
    CustomizationController& operator=(const CustomizationController&) = delete;

    ThemeEngine& engine() { return engine_; }

    // The built-in themes in their order, then the user's own, each marked when it is the chosen one.
    std::vector<Tile> tiles() const;
    void selectTheme(const std::string& id);
    void setMatchSystem(bool on);

    std::uint32_t color(ThemeColorSlot slot) const;
    // Changes one colour of the active theme. A theme that is not the user's own ("custom-") is
    // copied first, the copy named after it plus " (Custom)"; the edit lands in the copy. Picking
    // the colour already shown changes nothing.
    void setColor(ThemeColorSlot slot, std::uint32_t rgb);
    bool editsCustomTheme() const;
    std::string editorCaption() const;

    // Each setter writes one layout field and saves, but only when the value really changes, so
    // a control that is being set from the stored value never writes it back.
    void setTabPosition(TabPosition position);
    void setDensity(Density density);
    void setShowBookmarksBar(bool shown);
    // The stored size as the slider shows it: snapped into the slider's range. Showing it saves nothing.
    double shownUIScale() const;
    void setUIScale(double value);

    std::string exportFileName() const;
    // Adds and selects the theme in `file`; on failure nothing changes and the reason is kept.
    bool importFrom(const std::filesystem::path& file);
    // Writes the active theme to `file`; on failure the reason is kept.
    bool exportTo(const std::filesystem::path& file);

    // The last import or export failure, empty after a success.
    const std::string& errorText() const { return errorText_; }
    sigc::signal<void()>& signalErrorChanged() { return errorChanged_; }

private:
    void setError_(std::string text);

    ThemeEngine& engine_;
    SystemAppearance& appearance_;
    std::string errorText_;
    sigc::signal<void()> errorChanged_;
};

}  // namespace nuvex
