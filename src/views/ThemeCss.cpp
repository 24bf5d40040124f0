/*
 * Turns a theme and layout into one GTK style sheet, and makes a second copy of it for private
 * windows. generate writes the palette as @define-color lines, then the fixed rules, the
 * background rule and the scaled font sizes. privateWindows defines the built-in dark theme's
 * colours under a private prefix. It then runs the fixed and background rules through
 * scopedToPrivateWindows, which rewrites their selectors and colour references so that the copies
 * apply only inside private windows. hex and px format the numbers the rules carry.
 */
#include "views/ThemeCss.h"

#include <fmt/format.h>

#include <cmath>
#include <string_view>
#include <utility>

#include "design/BuiltInThemes.h"

namespace nuvex {

namespace {

// Writes one line per palette entry, named by the prefix plus the entry: an accent of 0x3366FF
// with the default prefix gives "@define-color nuvex_accent #3366ff;". The fixed rules refer to
// these names, so renaming an entry means renaming it in both places.
std::string defineColours(const NuvexPalette& p, std::string_view prefix = "nuvex_") {
    const std::pair<const char*, std::uint32_t> entries[] = {
        {"background", p.background},
        {"surface", p.surface},
        {"surface_secondary", p.surfaceSecondary},
        {"accent", p.accent},
        {"accent_indigo", p.accentIndigo},
        {"accent_subtle", p.accentSubtle},
        {"text_primary", p.textPrimary},
        {"text_secondary", p.textSecondary},
        {"text_tertiary", p.textTertiary},
        {"border", p.border},
        {"success", p.success},
        {"warning", p.warning},
        {"danger", p.danger},
    };
    std::string out;
    for (const auto& [name, value] : entries)
        out += fmt::format("@define-color {}{} {};\n", prefix, name, ThemeCss::hex(value));
    return out;
}

std::string backgroundRule(const NuvexTheme& theme) {
    // An image background is painted by a widget, which can fall back to the colour when the
    // file is unusable; CSS only ever gets the colour underneath it.
    if (theme.background.kind == BackgroundStyle::Kind::gradient) {
        // A gradient runs top to bottom from colorA to colorB, with colorA also set as the plain
        // background-color. Both are written as literal hex values, not palette names.
        return fmt::format("background-color: {}; background-image: linear-gradient(to bottom, {}, {});",
                           ThemeCss::hex(theme.background.colorA), ThemeCss::hex(theme.background.colorA),
                           ThemeCss::hex(theme.background.colorB));
    }
    // The colour and image kinds both get the palette background. It is named rather than written
    // out so that the private copy can rename it to the private prefix.
    return "background-color: @nuvex_background; background-image: none;";
}

// Rules whose values do not depend on the layout.
constexpr const char* kFixedRules = R"css(
window.nuvex-browser { background-color: @nuvex_background; color: @nuvex_text_primary; }
window.nuvex-browser selection, window.nuvex-browser text selection { background-color: alpha(@nuvex_accent, 0.3); color: @nuvex_text_primary; }
/* Our buttons are drawn from the palette alone, without the stock theme's hover and press tints,
   and a theme change recolours them at once instead of fading from the old palette. */
.nuvex-icon-button, .nuvex-ask-ai, .nuvex-ask-button, .nuvex-quick-link, .nuvex-bookmark-chip,
.nuvex-icon-button:hover, .nuvex-ask-ai:hover, .nuvex-ask-button:hover, .nuvex-quick-link:hover,
.nuvex-bookmark-chip:hover, .nuvex-icon-button:active, .nuvex-ask-ai:active, .nuvex-ask-button:active,
.nuvex-quick-link:active, .nuvex-bookmark-chip:active { background-image: none; text-shadow: none; transition: none; }
.nuvex-icon-button:hover { background-color: alpha(@nuvex_text_primary, 0.06); }
.nuvex-quick-link:hover { background-color: @nuvex_surface_secondary; }
.nuvex-bookmark-chip:hover { background-color: alpha(@nuvex_text_primary, 0.05); }
window.nuvex-scheme-dark popover > contents, window.nuvex-scheme-dark popover > arrow {
  background-color: #2a2b30; color: #f2f3f5; }
window.nuvex-scheme-dark scrollbar slider { background-color: alpha(#ffffff, 0.35); }
window.nuvex-scheme-light popover > contents, window.nuvex-scheme-light popover > arrow {
  background-color: #ffffff; color: #1a1d22; }

.nuvex-icon-button { min-width: 28px; min-height: 28px; padding: 0; margin: 0; border: none; box-shadow: none;
  background: none; color: @nuvex_text_secondary; border-radius: 6px; }
.nuvex-icon-button:disabled { color: alpha(@nuvex_text_tertiary, 0.5); }
.nuvex-icon-button.nuvex-reader:disabled { color: @nuvex_text_secondary; }
.nuvex-icon-button.nuvex-reader.nuvex-on { color: @nuvex_accent; }
.nuvex-icon-button.nuvex-ai-toggle.nuvex-on { color: @nuvex_accent_indigo; }
.nuvex-icon-button.nuvex-close { min-width: 16px; min-height: 16px; color: @nuvex_text_tertiary; }

.nuvex-toolbar { background-color: @nuvex_surface; }
.nuvex-toolbar-row { padding: 0 12px; }
.nuvex-progress-strip { min-height: 2px; }
.nuvex-progress-fill { background-color: @nuvex_accent; min-height: 2px; }
.nuvex-hairline { background-color: @nuvex_border; min-height: 1px; min-width: 1px; }
.nuvex-save-notice { background-color: @nuvex_surface_secondary; color: @nuvex_text_secondary; padding: 4px 12px;
  font-size: 11px; box-shadow: inset 0 1px 0 0 @nuvex_border; }
.nuvex-save-notice image { color: @nuvex_warning; }
window.nuvex-unsaved-dialog { background-color: @nuvex_background; color: @nuvex_text_primary; }
.nuvex-unsaved-heading { font-size: 15px; font-weight: 600; }
.nuvex-badge { background-color: @nuvex_accent; border-radius: 4px; min-width: 8px; min-height: 8px; }

.nuvex-omnibox { background-color: @nuvex_surface_secondary; border-radius: 6px; padding: 0 12px;
  min-height: 30px; box-shadow: inset 0 0 0 1px @nuvex_border; }
.nuvex-omnibox.nuvex-focused { box-shadow: inset 0 0 0 1.5px @nuvex_accent; }
.nuvex-omnibox entry, .nuvex-omnibox text { background: none; border: none; box-shadow: none; outline: none;
  color: @nuvex_text_primary; min-height: 0; padding: 0; }
.nuvex-omnibox entry { font-size: 12.5px; font-weight: 500; }
.nuvex-glyph-tertiary { color: @nuvex_text_tertiary; }
.nuvex-glyph-secondary { color: @nuvex_text_secondary; }
.nuvex-glyph-warning { color: @nuvex_warning; }
.nuvex-ask-ai { background-color: @nuvex_accent_subtle; color: @nuvex_accent_indigo; border-radius: 999px;
  padding: 2px 8px; min-height: 0; font-size: 10px; font-weight: 600; border: none; box-shadow: none; }
.nuvex-clear { color: @nuvex_text_tertiary; }

.nuvex-tabbar { background-color: @nuvex_background; min-height: 36px; }
.nuvex-tab-chip { border-radius: 6px; min-height: 30px; }
.nuvex-tab-chip.nuvex-active { background-color: @nuvex_accent_subtle; }
.nuvex-tab-chip.nuvex-hover:not(.nuvex-active) { background-color: @nuvex_surface_secondary; }
.nuvex-tab-chip .nuvex-tab-title { font-size: 12.5px; font-weight: 500; color: @nuvex_text_secondary; }
.nuvex-tab-chip.nuvex-active .nuvex-tab-title { color: @nuvex_text_primary; }
.nuvex-tab-marker { background-color: @nuvex_accent; min-height: 2px; }
.nuvex-globe { color: @nuvex_text_tertiary; }

.nuvex-vtabbar { background-color: @nuvex_surface_secondary; }
.nuvex-vtab-header label { font-weight: 600; color: @nuvex_text_secondary; }
.nuvex-vtab-row { border-radius: 6px; min-height: 30px; }
.nuvex-vtab-row.nuvex-active { background-color: @nuvex_accent_subtle; }
.nuvex-vtab-row.nuvex-hover:not(.nuvex-active) { background-color: @nuvex_surface; }
.nuvex-vtab-row .nuvex-tab-title { color: @nuvex_text_secondary; }
.nuvex-vtab-row.nuvex-active .nuvex-tab-title { color: @nuvex_text_primary; }

.nuvex-bookmarks-bar { background-color: @nuvex_surface; min-height: 30px; }
.nuvex-bookmark-chip { padding: 0 8px; min-height: 22px; background: none; border: none; box-shadow: none; }
.nuvex-bookmark-chip label { font-size: 11px; font-weight: 500; color: @nuvex_text_secondary; }
.nuvex-bookmarks-hint { font-size: 11px; color: @nuvex_text_tertiary; }
.nuvex-accent-glyph { color: @nuvex_accent; }

.nuvex-start-title { font-weight: 700; color: @nuvex_text_primary; }
.nuvex-start-subtitle { color: @nuvex_text_secondary; }
.nuvex-start-askbox { background-color: @nuvex_surface; border-radius: 14px; padding: 0 16px;
  box-shadow: 0 2px 12px rgba(0, 0, 0, 0.06), inset 0 0 0 1px @nuvex_border; }
.nuvex-start-askbox image { color: @nuvex_text_tertiary; }
.nuvex-start-field, .nuvex-start-field text { background: none; border: none; box-shadow: none; outline: none;
  color: @nuvex_text_primary; }
.nuvex-ask-button { background-color: @nuvex_accent_subtle; color: @nuvex_accent_indigo; border-radius: 6px;
  padding: 4px 12px; min-height: 0; border: none; box-shadow: none; }
.nuvex-ask-button image { color: @nuvex_accent_indigo; }
.nuvex-quick-link { background-color: @nuvex_surface; border-radius: 10px; padding: 0 12px; border: none;
  box-shadow: inset 0 0 0 1px @nuvex_border; }
.nuvex-quick-link label { font-weight: 500; color: @nuvex_text_primary; }
.nuvex-quick-link image { color: @nuvex_accent; }
)css";

// Where the at-rule starting at `at` ends: after its ';', or after the block that closes it.
std::size_t endOfAtRule(std::string_view rules, std::size_t at) {
    // Counts braces so that a block at-rule ends only at its matching close: "@keyframes k { from
    // { } to { } }" climbs to depth 2 twice and returns just past the last '}'. A ';' ends the
    // rule only at depth 0, so semicolons inside declarations do not. A '}' met before any '{'
    // ends it too, and text with no end runs to the end of rules.
    int depth = 0;
    for (std::size_t i = at; i < rules.size(); ++i) {
        if (rules[i] == ';' && depth == 0) return i + 1;
        if (rules[i] == '{') ++depth;
        if (rules[i] == '}' && --depth <= 0) return i + 1;
    }
    return rules.size();
}

}  // namespace

std::string ThemeCss::scopedToPrivateWindows(std::string_view rules) {
    // Our own rules nest no blocks but in at-rules, which are skipped whole.
    const std::string window = std::string("window.") + kPrivateWindowClass;
    std::string out;
    std::size_t at = 0;
    while (at < rules.size()) {
        at = rules.find_first_not_of(" \n\t", at);
        if (at == std::string_view::npos) break;
        if (rules.compare(at, 2, "/*") == 0) {
            const std::size_t end = rules.find("*/", at + 2);
            at = end == std::string_view::npos ? rules.size() : end + 2;
            continue;
        }
        if (rules[at] == '@') {
            at = endOfAtRule(rules, at);
            continue;
        }
        const std::size_t open = rules.find('{', at);
        const std::size_t close = open == std::string_view::npos ? open : rules.find('}', open);
        // If either brace is missing, the loop stops and returns only the rules copied so far.
        if (close == std::string_view::npos) break;
        std::string selectors;
        std::string_view list = rules.substr(at, open - at);
        // Splits the selector list at each comma and trims spaces, tabs and newlines; an empty
        // entry, as in ", ,", adds nothing.
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            std::string_view one = list.substr(0, comma);
            const auto first = one.find_first_not_of(" \n\t");
            const auto last = one.find_last_not_of(" \n\t");
            if (first != std::string_view::npos) {
                one = one.substr(first, last - first + 1);
                if (!selectors.empty()) selectors += ", ";
                // A selector that starts with "window" gets the class joined onto it, so
                // "window.nuvex-browser" becomes "window.nuvex-private.nuvex-browser". Any other
                // selector is made a descendant: ".nuvex-toolbar" becomes "window.nuvex-private
                // .nuvex-toolbar".
                if (one.rfind("window", 0) == 0)
                    selectors += window + std::string(one.substr(6));
                else
                    selectors += window + " " + std::string(one);
            }
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
        // The body keeps its braces, and every colour reference is renamed, so "@nuvex_accent"
        // becomes "@nuvex_private_accent". The search resumes 15 bytes on, the length of the new
        // prefix, so renamed text is not matched again.
        std::string body(rules.substr(open, close - open + 1));
        for (std::size_t p = 0; (p = body.find("@nuvex_", p)) != std::string::npos; p += 15)
            body.replace(p, 7, "@nuvex_private_");
        // A rule whose selectors were all empty is left out.
        if (!selectors.empty()) out += selectors + " " + body + "\n";
        at = close + 1;
    }
    return out;
}

std::string ThemeCss::privateWindows() {
    // Private windows use the built-in dark theme, or the fallback theme when that lookup returns
    // none; the user's theme and layout play no part.
    const NuvexTheme dark = BuiltInThemes::theme("nuvex-dark").value_or(BuiltInThemes::fallback());
    // The colours are defined under the private prefix that the scoped rules refer to. The scaled
    // font-size rules from generate are not copied: their selectors name no window, so they
    // already reach private windows.
    return defineColours(dark.palette, "nuvex_private_") + scopedToPrivateWindows(kFixedRules) +
           scopedToPrivateWindows(fmt::format(".nuvex-theme-background {{ {} }}\n", backgroundRule(dark)));
}

std::string ThemeCss::hex(std::uint32_t rgb) {
    // The mask keeps only the low 24 bits and the padding keeps six digits, so 0xFF00007F gives
    // "#00007f".
    return fmt::format("#{:06x}", rgb & 0xFFFFFFu);
}

std::string ThemeCss::px(double value) {
    // Infinity or NaN is written as 0px, not as text CSS cannot parse.
    if (!std::isfinite(value)) value = 0;
    // Rounds to hundredths before formatting, then trims. For example, 12.5 × 1.25 = 15.625
    // becomes "15.63", while 34.0 goes "34.00", then "34.", then "34".
    std::string text = fmt::format("{:.2f}", std::round(value * 100.0) / 100.0);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    // A small negative such as -0.001 rounds to negative zero and trims to "-0"; it is written as
    // plain 0 instead.
    if (text == "-0") text = "0";
    return text + "px";
}

std::string ThemeCss::generate(const NuvexTheme& theme, const LayoutSettings& layout) {
    // The layout's UI scale applies to the text of the start page and the vertical tab bar only.
    const double scale = std::isfinite(layout.uiScale) && layout.uiScale > 0 ? layout.uiScale : 1.0;
    // The colour definitions come first, then the fixed rules that name them, then the background
    // rule and the scaled font sizes. The font sizes set properties that the fixed rules leave
    // unset for those same selectors.
    std::string css = defineColours(theme.palette);
    css += kFixedRules;
    css += fmt::format(".nuvex-theme-background {{ {} }}\n", backgroundRule(theme));
    css += fmt::format(".nuvex-start-title {{ font-size: {}; }}\n", px(34 * scale));
    css += fmt::format(".nuvex-start-subtitle {{ font-size: {}; }}\n", px(14 * scale));
    css += fmt::format(".nuvex-start-field {{ font-size: {}; }}\n", px(15 * scale));
    css += fmt::format(".nuvex-ask-button {{ font-size: {}; font-weight: 500; }}\n", px(12 * scale));
    css += fmt::format(".nuvex-quick-link label {{ font-size: {}; }}\n", px(12.5 * scale));
    css += fmt::format(".nuvex-vtab-header label {{ font-size: {}; }}\n", px(12 * scale));
    css += fmt::format(".nuvex-vtab-row .nuvex-tab-title {{ font-size: {}; }}\n", px(12.5 * scale));
    return css;
}

}  // namespace nuvex
