/*
 * Tests the CSS built from themes. Generated sheets are fed to a real GtkCssProvider, so any parse
 * error GTK reports fails the test. Other tests check the palette colour definitions, the copy of
 * rules scoped to private windows, font sizes scaled by the UI scale, the number and colour
 * formatting, and the gradient and image backgrounds. The last test checks that ThemeStyle reloads
 * once per theme or layout change and sets GTK's dark-theme preference.
 */
#include <gtest/gtest.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>

#include <string>
#include <vector>

#include "design/BuiltInThemes.h"
#include "design/ThemeEngine.h"
#include "support/TempHome.h"
#include "support/ui/Gtk.h"
#include "support/ui/WindowCapture.h"
#include "views/ThemeCss.h"
#include "views/ThemeStyle.h"

namespace nuvex {
namespace {

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Every generated sheet must parse cleanly, or GTK silently drops rules.
std::vector<std::string> parseErrors(const std::string& css) {
    // load_from_data parses at once and reports each error through the signal, so errors is
    // complete when it returns; an empty vector means the sheet parsed cleanly.
    auto provider = Gtk::CssProvider::create();
    std::vector<std::string> errors;
    // The handler captures errors by reference, which works because every signal fires inside
    // load_from_data, before this function returns.
    provider->signal_parsing_error().connect(
        [&](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
            errors.push_back(section->to_string() + ": " + error.what());
        });
    provider->load_from_data(css);
    return errors;
}

TEST(ThemeCssTest, EveryBuiltInThemeDefinesItsPaletteAndParses) {
    test::ensureGtk();
    for (const NuvexTheme& theme : BuiltInThemes::all()) {
        // Uses the default layout settings; each failure names the theme id so a broken built-in
        // theme can be found.
        const std::string css = ThemeCss::generate(theme, LayoutSettings{});
        EXPECT_TRUE(
            contains(css, "@define-color nuvex_background " + ThemeCss::hex(theme.palette.background) + ";"))
            << theme.id;
        EXPECT_TRUE(contains(
            css, "@define-color nuvex_accent_indigo " + ThemeCss::hex(theme.palette.accentIndigo) + ";"))
            << theme.id;
        EXPECT_TRUE(contains(css, "@define-color nuvex_danger " + ThemeCss::hex(theme.palette.danger) + ";"))
            << theme.id;
        EXPECT_EQ(parseErrors(css), std::vector<std::string>{}) << theme.id;
    }
}

// The copy of a rule set for private windows: every selector narrowed to them, every colour from the
// private palette; comments and at-rules (keyframes, whose blocks nest) are left out whole.
TEST(ThemeCssTest, RulesScopedToPrivateWindowsNarrowEverySelectorAndSkipAtRules) {
    test::ensureGtk();
    // A plain selector gets "window.nuvex-private " in front of it. A selector that starts with
    // window has the class joined to that window instead. Each part of a comma list is scoped
    // separately, and @nuvex_ colours become @nuvex_private_. Comments, @define-color and whole
    // @keyframes blocks with their nested braces are dropped, while @x is not a nuvex colour and
    // stays as it is.
    const struct {
        const char* rules;
        const char* scoped;
    } cases[] = {
        {".a { color: @nuvex_accent; }", "window.nuvex-private .a { color: @nuvex_private_accent; }\n"},
        {"window.nuvex-sheet entry, .b > row:hover .c { background: alpha(@nuvex_border, 0.5); }",
         "window.nuvex-private.nuvex-sheet entry, window.nuvex-private .b > row:hover .c "
         "{ background: alpha(@nuvex_private_border, 0.5); }\n"},
        {"/* a comment, with a comma */\n.a { opacity: 1; }", "window.nuvex-private .a { opacity: 1; }\n"},
        {".a { animation: fade 1s; }\n@keyframes fade { from { opacity: 0; } to { opacity: 1; } }\n.b { "
         "opacity: 1; }",
         "window.nuvex-private .a { animation: fade 1s; }\nwindow.nuvex-private .b { opacity: 1; }\n"},
        {"@define-color x #fff;\n.a { color: @x; }", "window.nuvex-private .a { color: @x; }\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        const std::string scoped = ThemeCss::scopedToPrivateWindows(c.rules);
        EXPECT_EQ(scoped, c.scoped);
        // Defines every name the scoped output refers to, so that a parse error here can only come
        // from the scoped rules themselves.
        const std::string defined =
            "@define-color nuvex_private_accent #123456;\n@define-color nuvex_private_border "
            "#123456;\n@define-color x #fff;\n@keyframes fade { to { opacity: 1; } }\n";
        EXPECT_EQ(parseErrors(defined + scoped), std::vector<std::string>{});
    }
}

TEST(ThemeCssTest, TextOfStartPageAndTabListFollowsTheScaleInPx) {
    struct Case {
        double scale;
        std::vector<std::string> expected;
    };
    // Scaled size = base × scale, for example title 34 × 1.3 = 44.2px, tab header 12 × 1.2 =
    // 14.4px, subtitle 14 × 1.3 = 18.2px. A scale of 0 yields the unscaled 34px title rather than
    // a zero size.
    const std::vector<Case> cases{
        {1.0, {".nuvex-start-title { font-size: 34px; }", ".nuvex-vtab-header label { font-size: 12px; }"}},
        {1.2,
         {".nuvex-vtab-header label { font-size: 14.4px; }",
          ".nuvex-vtab-row .nuvex-tab-title { font-size: 15px; }"}},
        {1.3, {".nuvex-start-title { font-size: 44.2px; }", ".nuvex-start-subtitle { font-size: 18.2px; }"}},
        // A damaged settings file must not produce a sheet GTK rejects.
        {0.0, {".nuvex-start-title { font-size: 34px; }"}},
    };
    for (const auto& c : cases) {
        LayoutSettings layout;
        // Only uiScale changes; every other layout field keeps its default.
        layout.uiScale = c.scale;
        const std::string css = ThemeCss::generate(BuiltInThemes::all().front(), layout);
        for (const auto& rule : c.expected) EXPECT_TRUE(contains(css, rule)) << c.scale << " lacks " << rule;
        // Fixed controls never scale.
        EXPECT_TRUE(contains(css, ".nuvex-omnibox entry { font-size: 12.5px;")) << c.scale;
    }
}

TEST(ThemeCssTest, NumbersAndColoursIgnoreTheLocaleAndTheTopByte) {
    // px prints at most one decimal, rounding 14.399999999 to 14.4, and drops ".0" for whole
    // numbers, as in 30 → "30px".
    EXPECT_EQ(ThemeCss::px(12.5), "12.5px");
    EXPECT_EQ(ThemeCss::px(14.399999999), "14.4px");
    EXPECT_EQ(ThemeCss::px(30), "30px");
    // hex keeps only the low 24 bits, as six lowercase, zero-padded digits: 0x01FFFFFF gives
    // #ffffff.
    EXPECT_EQ(ThemeCss::hex(0x01FFFFFF), "#ffffff");
    EXPECT_EQ(ThemeCss::hex(0x00000A), "#00000a");
}

TEST(ThemeCssTest, GradientBackgroundUsesBothColoursTopToBottom) {
    NuvexTheme theme = BuiltInThemes::all().front();
    theme.background.kind = BackgroundStyle::Kind::gradient;
    theme.background.colorA = 0x112233;
    theme.background.colorB = 0x445566;
    const std::string css = ThemeCss::generate(theme, LayoutSettings{});
    EXPECT_TRUE(contains(css, "linear-gradient(to bottom, #112233, #445566)"));
    theme.background.kind = BackgroundStyle::Kind::image;
    // A path holding CSS syntax must not reach the sheet at all, and the sheet must still parse
    // without errors.
    theme.background.imagePath = "/tmp/x.png); } * { color: red";
    const std::string imageCss = ThemeCss::generate(theme, LayoutSettings{});
    EXPECT_FALSE(contains(imageCss, "x.png"));
    EXPECT_TRUE(parseErrors(imageCss).empty());
}

class ThemeStyleTest : public test::TempHomeTest {};

TEST_F(ThemeStyleTest, ReloadsOnceForEachThemeOrLayoutChange) {
    test::ensureGtk();
    ThemeEngine engine(dataHome(), Profile::defaultProfile());
    ThemeStyle style(engine);
    // Building the style already counts as the first reload.
    EXPECT_EQ(style.reloadCount(), 1);

    engine.select("midnight");
    EXPECT_EQ(style.reloadCount(), 2);
    // Selecting the dark theme sets GTK's prefer-dark setting, and the new sheet uses the new
    // palette's background.
    EXPECT_TRUE(Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value());
    EXPECT_TRUE(contains(style.css(), ThemeCss::hex(engine.theme().palette.background)));

    engine.updateLayout([](LayoutSettings& l) { l.uiScale = 1.2; });
    EXPECT_EQ(style.reloadCount(), 3);
    // Changing theme after the scale change keeps the scaled sizes: the header's 12px stays
    // 14.4px.
    engine.select("nuvex-light");
    EXPECT_FALSE(Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value());
    EXPECT_TRUE(contains(style.css(), "font-size: 14.4px"));
    engine.flush();
}

}  // namespace
}  // namespace nuvex
