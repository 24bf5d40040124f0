/*
 * Registers the customization sheet's style rules with the display once per process. The rules are
 * a single raw CSS string handed to addDisplayRules. Their selectors are the classes that the
 * sheet and its swatches put on their widgets, and their colours are the theme's named colours, so
 * one set of rules serves every theme.
 */
#include "views/settings/CustomizeStyle.h"

#include "views/DisplayRules.h"

namespace nuvex::customizestyle {

namespace {

// Sizes are CSS px. Stock controls (switches, segmented toggles, the slider) keep the stock look,
// which follows the theme's light or dark appearance.
constexpr const char* kRules = R"css(
.nuvex-customize { background-color: @nuvex_background; color: @nuvex_text_primary; }
.nuvex-customize scrolledwindow, .nuvex-customize viewport { background: none; }
.nuvex-customize-header { background-color: @nuvex_surface; padding: 16px; }
.nuvex-customize-header image { color: @nuvex_text_primary; }
.nuvex-customize-title { font-size: 20px; font-weight: 600; color: @nuvex_text_primary; }
.nuvex-customize-body { padding: 20px; }
.nuvex-customize-section { font-size: 11px; color: @nuvex_text_tertiary; }
.nuvex-customize-caption { font-size: 11px; color: @nuvex_text_secondary; }
.nuvex-customize-text { font-size: 13.5px; color: @nuvex_text_primary; }
.nuvex-customize-error { font-size: 11px; color: @nuvex_danger; }
.nuvex-customize-link label { color: @nuvex_accent; }
.nuvex-theme-swatch { background: none; border: none; box-shadow: none; padding: 0; min-height: 0; min-width: 0; }
.nuvex-theme-swatch:hover, .nuvex-theme-swatch:active { background: none; }
.nuvex-swatch-name { font-size: 11px; }
.nuvex-color-well { min-width: 44px; min-height: 28px; padding: 2px; }
)css";

}  // namespace

void ensureInstalled() {
    // The flag takes whatever addDisplayRules returns, so a call that fails to install leaves it
    // false and a later call tries again.
    static bool installed = false;
    if (!installed) installed = addDisplayRules(kRules);
}

}  // namespace nuvex::customizestyle
