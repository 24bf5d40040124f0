#pragma once

#include <string>
#include <string_view>

#include "design/LayoutSettings.h"
#include "design/NuvexTheme.h"

namespace nuvex {

// The style sheet of every window, generated from the active theme and layout. Colours are
// declared once with @define-color (named "nuvex_" plus the palette entry in snake case) and
// the rules refer to them; sizes are CSS px. Only numbers from the theme reach the text, never
// a user string, so a theme file cannot inject rules.
class ThemeCss {
public:
    ThemeCss() = delete;

    static std::string generate(const NuvexTheme& theme, const LayoutSettings& layout);

    // The rules of `generate` again, limited to windows of class `kPrivateWindowClass` and coloured
    // from the built-in dark theme: a private window always looks dark, whatever the theme.
    static std::string privateWindows();
    static constexpr const char* kPrivateWindowClass = "nuvex-private";
    // A copy of `rules` for private windows: each selector narrowed to windows of class
    // `kPrivateWindowClass` and each colour name given the private prefix, so the copy wins there and
    // draws in the dark palette. At-rules (keyframes) are left out: the original ones serve both.
    static std::string scopedToPrivateWindows(std::string_view rules);
    // A window's light or dark look, for the stock parts our rules restyle (popovers, scroll bars).
    // A window's sheets wear its private and scheme classes too.
    static constexpr const char* kDarkSchemeClass = "nuvex-scheme-dark";
    static constexpr const char* kLightSchemeClass = "nuvex-scheme-light";

    // "#rrggbb" of a 0xRRGGBB value (the top byte ignored).
    static std::string hex(std::uint32_t rgb);

    // A px length with at most two decimals and no trailing zeros, whatever the C locale says.
    static std::string px(double value);
};

}  // namespace nuvex
