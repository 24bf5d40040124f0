/*
 * Builds the complete HTML document a tab shows when a load fails. The reason and the address are
 * escaped and placed in text nodes, while the style sheet is made only from the built-in light and
 * dark palettes and the font tokens. Each palette becomes a set of CSS custom properties, and a
 * prefers-color-scheme media query swaps in the dark set. A Content-Security-Policy meta tag keeps
 * the page to inline styles only.
 */
#include "browser/ErrorPage.h"

#include <fmt/format.h>
#include <glib.h>

#include "design/BuiltInThemes.h"
#include "design/KelvoFont.h"

namespace nuvex {

namespace {

// Escapes text for an HTML text node or a quoted attribute. Invalid UTF-8 is repaired first, so
// no byte sequence of the input can end up as markup.
std::string escape(std::string_view text) {
    // Multi-byte UTF-8 sequences have the high bit set in every byte, so they never match the
    // ASCII cases below and pass through whole.
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out;
    for (const char* p = valid; *p; ++p) {
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += *p;
        }
    }
    g_free(valid);
    return out;
}

// Only the low 24 bits are used, zero-padded: 0x12ABCDEF gives "#ABCDEF" and 0xFF gives "#0000FF".
std::string hex(std::uint32_t rgb) {
    return fmt::format("#{:06X}", rgb & 0xFFFFFF);
}

// The colours of one of our built-in themes as CSS custom properties.
std::string colours(const NuvexPalette& p) {
    // The accent bar above the heading takes the palette's danger colour.
    return fmt::format("--background:{};--surface:{};--text:{};--secondary:{};--border:{};--accent:{};",
                       hex(p.background), hex(p.surface), hex(p.textPrimary), hex(p.textSecondary),
                       hex(p.border), hex(p.danger));
}

}  // namespace

std::string ErrorPage::html(std::string_view address, std::string_view reason) {
    // If a named theme is missing, the fallback is used so the page still gets colours.
    const auto light = BuiltInThemes::theme("nuvex-light").value_or(BuiltInThemes::fallback());
    const auto dark = BuiltInThemes::theme("nuvex-dark").value_or(BuiltInThemes::fallback());
    const FontToken& title = KelvoFont::title();
    // The body text is set 1.5px larger than the control token with its weight fixed at 400, and
    // the address is set 1px larger than the caption token.
    const FontToken& body = KelvoFont::control();
    const FontToken& caption = KelvoFont::caption();
    // Nothing from outside goes into the style sheet; the numbers are our own tokens.
    std::string style = fmt::format(
        ":root{{{light}color-scheme:light dark;}}"
        "@media (prefers-color-scheme: dark){{:root{{{dark}}}}}"
        "html,body{{margin:0;height:100%;}}"
        "body{{display:flex;align-items:center;justify-content:center;background:var(--background);"
        "color:var(--text);font-family:system-ui,sans-serif;}}"
        "main{{max-width:560px;margin:24px;padding:28px 32px;background:var(--surface);"
        "border:1px solid var(--border);border-radius:14px;box-shadow:0 8px 24px rgba(0,0,0,.08);}}"
        "main::before{{content:'';display:block;width:36px;height:4px;border-radius:2px;"
        "background:var(--accent);margin-bottom:18px;}}"
        "h1{{font-size:{titleSize}px;font-weight:{titleWeight};margin:0 0 10px;}}"
        "p{{font-size:{bodySize}px;font-weight:{bodyWeight};line-height:1.5;margin:0 0 14px;}}"
        ".address{{font-size:{captionSize}px;color:var(--secondary);overflow-wrap:anywhere;margin:0;}}",
        fmt::arg("light", colours(light.palette)), fmt::arg("dark", colours(dark.palette)),
        fmt::arg("titleSize", title.size), fmt::arg("titleWeight", title.weight),
        fmt::arg("bodySize", body.size + 1.5), fmt::arg("bodyWeight", 400),
        fmt::arg("captionSize", caption.size + 1));
    // default-src 'none' blocks scripts, images, fonts and connections. Only the reason and the
    // address come from outside, and both are escaped; the heading is the constant kHeading.
    return fmt::format(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
        "<title>{heading}</title><style>{style}</style></head>"
        "<body><main><h1>{heading}</h1><p class=\"reason\">{reason}</p>"
        "<p class=\"address\">{address}</p></main></body></html>",
        fmt::arg("heading", kHeading), fmt::arg("style", style), fmt::arg("reason", escape(reason)),
        fmt::arg("address", escape(address)));
}

}  // namespace nuvex
