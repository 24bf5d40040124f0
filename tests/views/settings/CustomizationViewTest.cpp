/*
 * Tests how a theme swatch tile is drawn and how the customization sheet behaves over a real
 * ThemeEngine kept in a temporary directory. The swatch test paints one tile onto a cairo image
 * surface and samples pixels at offsets worked out from the mark layout. The fixture puts a
 * CustomizationView in a window, drives its controls, and checks the widgets together with the
 * engine's save-request count, always after letting the main context settle so that deferred
 * callbacks are counted. Imports and exports go through a fixed file picker, which returns
 * whatever answer was queued with answerWith before the click.
 */
#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <cmath>

#include "design/BuiltInThemes.h"
#include "design/SystemAppearance.h"
#include "design/ThemeEngine.h"
#include "support/TempHome.h"
#include "support/ui/FixedFilePicker.h"
#include "support/ui/Gtk.h"
#include "support/ui/WindowCapture.h"
#include "util/Json.h"
#include "views/ThemeStyle.h"
#include "views/settings/ColorWellBridge.h"
#include "views/settings/CustomizationView.h"
#include "views/settings/ThemeSwatch.h"

namespace nuvex {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// A colour as three whole channels; the defaulted equality compares r, g and b in order, so pixel
// checks are exact unless near is used.
struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Lets a failing EXPECT_EQ print both colours as rgb triples instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Splits a 0xRRGGBB value into channels and ignores any top byte, so 0xFF0000 gives {255, 0, 0}.
Rgb rgb(std::uint32_t v) {
    return {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
}

// Accepts a difference of up to the tolerance in each channel; it is used only for screenshot
// pixels, where exact equality is not asserted.
bool near(const Rgb& a, const Rgb& b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// A pixel of a cairo ARGB32 surface (premultiplied, native-endian words), over an opaque area.
Rgb pixel(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y) {
    // Flushing makes any pending cairo drawing visible in the data buffer before it is read.
    surface->flush();
    // Rows are addressed by stride, not by width * 4, because cairo may pad each row.
    const auto* row = surface->get_data() + y * surface->get_stride();
    const std::uint32_t word = reinterpret_cast<const std::uint32_t*>(row)[x];
    // The channels come straight from the premultiplied word, so they equal the drawn colour only
    // where alpha is 255.
    return {int((word >> 16) & 0xFF), int((word >> 8) & 0xFF), int(word & 0xFF)};
}

// Alpha is the top byte of the native-endian word; it is 0 wherever nothing was painted.
int alpha(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y) {
    surface->flush();
    const auto* row = surface->get_data() + y * surface->get_stride();
    return int(reinterpret_cast<const std::uint32_t*>(row)[x] >> 24);
}

TEST(ThemeSwatchDrawing, FillsMarksAndRingComeFromTheTilesOwnTheme) {
    // A copy of the built-in theme, so the palette edits below leave the catalogue entry
    // untouched.
    NuvexTheme theme = *BuiltInThemes::theme("terra");
    // Colours far apart, so a sample cannot match by accident.
    theme.palette.background = 0x202020;
    theme.palette.accent = 0xFF0000;
    theme.palette.accentIndigo = 0x0000FF;
    theme.palette.surface = 0x00FF00;
    theme.palette.border = 0xFFFFFF;
    // The tile's own height is used because the marks are placed from the bottom edge, so each
    // sample row depends on it.
    const int width = 120, height = ThemeSwatch::kTileHeight;

    // Both states are drawn on a fresh surface each time, since only the ring differs between
    // them.
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, width, height);
        drawThemeSwatchTile(Cairo::Context::create(surface), width, height, theme, selected);

        EXPECT_EQ(pixel(surface, width / 2, height / 2), rgb(0x202020)) << "fill";
        EXPECT_EQ(pixel(surface, width - 10, 10), rgb(0x202020)) << "fill, away from the marks";
        // The marks sit 8 px in from the bottom-left corner: dot, 3 px, dot, 3 px, bar.
        const int rowMiddle = height - 8 - 5;
        EXPECT_EQ(pixel(surface, 8 + 5, rowMiddle), rgb(0xFF0000)) << "accent dot";
        EXPECT_EQ(pixel(surface, 8 + 10 + 3 + 5, rowMiddle), rgb(0x0000FF)) << "indigo dot";
        // The bar starts at 8 + 10 + 3 + 10 + 3 = 34, so x = 45 is its middle and x = 57 lies just
        // past a 22 px width.
        EXPECT_EQ(pixel(surface, 8 + 10 + 3 + 10 + 3 + 11, rowMiddle), rgb(0x00FF00)) << "chrome bar";
        // Five rows above the middle lies outside a bar that is 8 px high and centred on the row.
        EXPECT_EQ(pixel(surface, 8 + 10 + 3 + 10 + 3 + 11, rowMiddle - 5), rgb(0x202020)) << "bar is 8 high";
        EXPECT_EQ(pixel(surface, 8 + 10 + 3 + 10 + 3 + 23, rowMiddle), rgb(0x202020)) << "bar is 22 wide";
        // Ten rows above the dots' middle is clear of a 10 px dot, so the tile shows fill there.
        EXPECT_EQ(pixel(surface, 8 + 5, rowMiddle - 10), rgb(0x202020)) << "nothing above the marks";

        // The ring lies inside the edge: a 2 px accent band when selected, else a 0.5 px white
        // hairline, which covers half of the outermost pixel column.
        const Rgb edge = pixel(surface, 0, height / 2);
        const Rgb second = pixel(surface, 1, height / 2);
        if (selected) {
            EXPECT_EQ(edge, rgb(0xFF0000));
            EXPECT_EQ(second, rgb(0xFF0000));
            // The third column is plain fill, which shows that the selected band is exactly 2 px
            // wide.
            EXPECT_EQ(pixel(surface, 2, height / 2), rgb(0x202020));
            EXPECT_EQ(pixel(surface, width / 2, 1), rgb(0xFF0000)) << "top edge";
        } else {
            // About half covered: anti-aliasing puts it near the middle of fill and border.
            auto halfway = [](const Rgb& c) { return c.r == c.g && c.g == c.b && c.r > 0x78 && c.r < 0xA8; };
            EXPECT_TRUE(halfway(edge)) << edge;
            EXPECT_EQ(second, rgb(0x202020));
            EXPECT_TRUE(halfway(pixel(surface, width / 2, 0))) << "top edge " << pixel(surface, width / 2, 0);
            EXPECT_EQ(pixel(surface, width / 2, 1), rgb(0x202020));
        }
        // A fully transparent corner shows that the rounded outline clips the fill.
        EXPECT_EQ(alpha(surface, 0, 0), 0) << "the corner is rounded off";
        // The centre is opaque, which is also why the pixel readings there can be compared as
        // plain colours.
        EXPECT_EQ(alpha(surface, width / 2, height / 2), 255);
    }
}

// Each test gets its own temporary directory and a ThemeEngine for the default profile, and a
// ThemeStyle built on that engine so its CSS can be inspected.
class CustomizationViewTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureGtk(); }
    // The window closes first so the view stops reacting, then pending main-context work runs,
    // then the engine writes anything still queued; the members are destroyed afterwards in
    // reverse order, window before engine and dir last.
    void TearDown() override {
        if (window) window->close();
        window.reset();
        test::settleMainContext();
        engine->flush();
    }

    // The engine's store file for the default profile inside the temporary directory.
    std::filesystem::path storeFile() const { return dir / ThemeEngine::fileName(Profile::defaultProfile()); }

    // Each call builds a fresh window, and reassigning window destroys the previous one; the view
    // is managed, so the window owns it, and its dismiss callback only bumps the dismissed count.
    CustomizationView& show() {
        window = std::make_unique<Gtk::Window>();
        view = Gtk::make_managed<CustomizationView>(*engine, appearance, picker, [this] { ++dismissed; });
        window->set_child(*view);
        EXPECT_TRUE(test::showAndSettle(*window, CustomizationView::kWidth, CustomizationView::kHeight));
        return *view;
    }

    // Acts as the user picking a colour in the well's dialog.
    static void pick(ColorWellBridge& well, double r, double g, double b) {
        // Setting the colour alone does not report a change (the lone well below shows this); the
        // emitted color-set signal is what makes it a pick.
        well.set_rgba(Gdk::RGBA(r, g, b, 1.0));
        g_signal_emit_by_name(well.gobj(), "color-set");
    }

    TempDir dir;
    // Held by pointer so a test can replace it with an engine that reloads a store file written by
    // hand.
    std::unique_ptr<ThemeEngine> engine =
        std::make_unique<ThemeEngine>(dir.path(), Profile::defaultProfile());
    ThemeStyle style{*engine};
    // Starts as a light system; tests switch it with set before turning on matching.
    FixedSystemAppearance appearance{ThemeAppearance::light};
    test::FixedFilePicker picker;
    std::unique_ptr<Gtk::Window> window;
    CustomizationView* view = nullptr;
    int dismissed = 0;
};

TEST_F(CustomizationViewTest, OpeningShowsTheStoredStateAndWritesNothing) {
    {
        // A size beyond the slider, stored by hand or by another build.
        ThemeEngine writer(dir.path(), Profile::defaultProfile());
        writer.select("meridian");
        writer.updateLayout([](LayoutSettings& l) {
            l.tabPosition = TabPosition::left;
            l.density = Density::compact;
            l.showBookmarksBar = true;
        });
        writer.flush();
        auto file = json::parse(readFile(storeFile()));
        ASSERT_TRUE(file);
        (*file)["layout"]["uiScale"] = 2.0;
        writeFile(storeFile(), json::dump(*file));
    }
    // Reopening makes the engine read the edited file; stored keeps its exact bytes to show that
    // opening the view rewrites nothing.
    engine = std::make_unique<ThemeEngine>(dir.path(), Profile::defaultProfile());
    const std::string stored = readFile(storeFile());
    CustomizationView& v = show();
    test::settleMainContext();

    EXPECT_EQ(engine->saveRequests(), 0);
    // The stored 2.0 is clamped to 1.3 in memory only, while the file keeps 2.0, as the byte
    // comparison after flush shows.
    EXPECT_EQ(engine->layout().uiScale, 1.3) << "read as the largest size offered";
    engine->flush();
    EXPECT_EQ(readFile(storeFile()), stored);

    EXPECT_EQ(v.uiScaleSlider().get_value(), 1.3);
    EXPECT_EQ(v.uiScaleLabel().get_text(), "130%");
    EXPECT_TRUE(v.tabsLeft().get_active());
    EXPECT_FALSE(v.tabsTop().get_active());
    EXPECT_TRUE(v.densityCompact().get_active());
    EXPECT_TRUE(v.bookmarksBarSwitch().get_active());
    EXPECT_FALSE(v.matchSystemSwitch().get_active());
    EXPECT_FALSE(v.errorLabel().get_visible());
    EXPECT_EQ(v.editorCaption().get_text(), "Editing a built-in theme creates an editable copy.");
    EXPECT_EQ(v.densityComfortable().get_label(), "Comfortable") << "shown first";

    // Ten built-in tiles, three to a row, the chosen one ringed.
    ASSERT_EQ(v.swatches().size(), BuiltInThemes::all().size());
    // The grid has three columns, so tile 4 lands at column 1, row 1, and the tiles follow the
    // built-in catalogue order.
    for (std::size_t i = 0; i < v.swatches().size(); ++i) {
        ThemeSwatch& s = *v.swatches()[i];
        EXPECT_EQ(s.theme(), BuiltInThemes::all()[i]);
        EXPECT_EQ(s.isSelected(), s.theme().id == "meridian") << s.theme().id;
        int column = -1, row = -1, w = 0, h = 0;
        v.themeGrid().query_child(s, column, row, w, h);
        EXPECT_EQ(column, int(i % 3));
        EXPECT_EQ(row, int(i / 3));
        EXPECT_EQ(s.nameLabel().get_text().raw(), s.theme().name);
    }
    int width = 0, height = 0;
    v.get_size_request(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 620);

    // Done only runs the dismiss callback and requests no save.
    test::click(v.doneButton());
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(engine->saveRequests(), 0);
}

// Each step expects an exact number of save requests, counted after settling so that deferred
// saves are included.
TEST_F(CustomizationViewTest, EachControlSavesOncePerChange) {
    CustomizationView& v = show();
    struct Step {
        const char* name;
        std::function<void()> act;
        int saves;
    };
    // The slider rounds to the nearest 0.05: 1.11 rounds to the 1.1 already set and saves nothing,
    // while 0.87 rounds to 0.85 and saves; clicking the same tile twice is expected to save each
    // time.
    const Step steps[] = {
        {"tabs left", [&] { test::click(v.tabsLeft()); }, 1},
        {"density compact", [&] { test::click(v.densityCompact()); }, 1},
        {"density comfortable", [&] { test::click(v.densityComfortable()); }, 1},
        {"bookmarks bar on", [&] { v.bookmarksBarSwitch().set_active(true); }, 1},
        {"size 1.1", [&] { v.uiScaleSlider().set_value(1.1); }, 1},
        {"size 1.11 snaps back to 1.1", [&] { v.uiScaleSlider().set_value(1.11); }, 0},
        {"size 0.87 snaps to 0.85", [&] { v.uiScaleSlider().set_value(0.87); }, 1},
        {"a tile", [&] { test::click(*v.swatches()[4]); }, 1},
        {"the same tile again", [&] { test::click(*v.swatches()[4]); }, 1},
        {"match system on", [&] { v.matchSystemSwitch().set_active(true); }, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const int before = engine->saveRequests();
        s.act();
        test::settleMainContext();
        EXPECT_EQ(engine->saveRequests() - before, s.saves);
    }
    const LayoutSettings& l = engine->layout();
    EXPECT_EQ(l.tabPosition, TabPosition::left);
    EXPECT_EQ(l.density, Density::comfortable);
    EXPECT_TRUE(l.showBookmarksBar);
    EXPECT_EQ(l.uiScale, 0.85);
    EXPECT_EQ(v.uiScaleSlider().get_value(), 0.85);
    EXPECT_EQ(v.uiScaleLabel().get_text(), "85%");
    EXPECT_TRUE(engine->matchSystemAppearance());

    // Changes made elsewhere (another window's sheet, a menu) show here without writing back.
    const int before = engine->saveRequests();
    // An update made straight on the engine counts one save of its own; the views follow it
    // without adding another.
    engine->updateLayout([](LayoutSettings& layout) {
        layout.tabPosition = TabPosition::top;
        layout.uiScale = 1.2;
    });
    test::settleMainContext();
    EXPECT_EQ(engine->saveRequests(), before + 1);
    EXPECT_TRUE(v.tabsTop().get_active());
    EXPECT_EQ(v.uiScaleLabel().get_text(), "120%");
}

TEST_F(CustomizationViewTest, MatchSystemWithDarkInjectedSelectsTheDarkThemeAndMovesTheRing) {
    // Midnight is chosen before terra, and the test then expects a dark system to bring midnight
    // back when matching is switched on.
    engine->select("midnight");
    engine->select("terra");
    CustomizationView& v = show();
    appearance.set(ThemeAppearance::dark);
    v.matchSystemSwitch().set_active(true);
    EXPECT_EQ(engine->theme().id, "midnight");
    for (ThemeSwatch* s : v.swatches())
        EXPECT_EQ(s->isSelected(), s->theme().id == "midnight") << s->theme().id;

    // Tile 0 is nuvex-light; choosing any tile is expected to switch matching off.
    test::click(*v.swatches()[0]);
    EXPECT_FALSE(v.matchSystemSwitch().get_active()) << "choosing a tile stops following the system";
    EXPECT_EQ(engine->theme().id, "nuvex-light");
}

TEST_F(CustomizationViewTest, ColourWellsEditACopyLiveAndSettingThemNeverReports) {
    engine->select("slate");
    CustomizationView& v = show();
    ColorWellBridge& accent = v.colorWell(ThemeColorSlot::accent);
    ColorWellBridge& chrome = v.colorWell(ThemeColorSlot::chrome);
    // The wells carry no alpha, so only the three colour channels are compared.
    EXPECT_FALSE(accent.get_use_alpha());
    const Gdk::RGBA shown = accent.get_rgba();
    EXPECT_EQ(customize::packColor(shown.get_red(), shown.get_green(), shown.get_blue()),
              BuiltInThemes::theme("slate")->palette.accent);

    // The model setting the well is no pick.
    std::vector<std::uint32_t> reported;
    // A well on its own, whose callback only records what it reports.
    ColorWellBridge lone(0x123456, [&](std::uint32_t v) { reported.push_back(v); });
    lone.setHex(0xFF654321);
    lone.set_rgba(Gdk::RGBA(0.5, 0.5, 0.5, 1.0));
    EXPECT_TRUE(reported.empty());
    g_signal_emit_by_name(lone.gobj(), "color-set");
    // 0.5 * 255 = 127.5 rounds to 128, so grey 0.5 is reported as 0x808080.
    EXPECT_EQ(reported, std::vector<std::uint32_t>{0x808080});
    lone.set_rgba(Gdk::RGBA(1.3, -0.2, 1.0, 0.25));
    g_signal_emit_by_name(lone.gobj(), "color-set");
    // 1.3 clamps to 0xFF, -0.2 clamps to 0, and the 0.25 alpha is dropped, giving 0xFF00FF.
    EXPECT_EQ(reported.back(), 0xFF00FFu) << "out-of-range channels clamp and alpha is dropped";

    const int saves = engine->saveRequests();
    // The first pick on a built-in theme is expected to create exactly one custom copy, select it
    // and save, with the style sheet updated at once.
    pick(accent, 1.0, 0.0, 0.0);
    test::settleMainContext();
    ASSERT_EQ(engine->customThemes().size(), 1u);
    const std::string copyID = engine->customThemes()[0].id;
    EXPECT_EQ(engine->theme().id, copyID);
    EXPECT_EQ(engine->theme().palette.accent, 0xFF0000u);
    EXPECT_GT(engine->saveRequests(), saves);
    ASSERT_EQ(v.swatches().size(), BuiltInThemes::all().size() + 1);
    EXPECT_EQ(v.swatches().back()->theme().name, "Slate (Custom)");
    EXPECT_TRUE(v.swatches().back()->isSelected());
    EXPECT_EQ(v.swatches().back()->theme().palette.accent, 0xFF0000u) << "the new tile carries the colour";
    EXPECT_EQ(v.editorCaption().get_text(), "Editing \u201cSlate (Custom)\u201d. Colors apply live.");
    EXPECT_NE(style.css().find("@define-color nuvex_accent #ff0000;"), std::string::npos)
        << "the window style sheet follows at once";

    const int afterFirst = engine->saveRequests();
    // A second pick edits the same copy with exactly one save, without settling; the chrome slot
    // writes palette.surface, and green 0.5 becomes 0x80, i.e. 0x008000.
    pick(chrome, 0.0, 0.5, 0.0);
    EXPECT_EQ(engine->saveRequests(), afterFirst + 1);
    EXPECT_EQ(engine->customThemes().size(), 1u);
    EXPECT_EQ(engine->theme().palette.surface, 0x008000u);
    const Gdk::RGBA chromeShown = chrome.get_rgba();
    EXPECT_EQ(customize::packColor(chromeShown.get_red(), chromeShown.get_green(), chromeShown.get_blue()),
              0x008000u);
    // Index 6 is slate in the built-in order, so the original tile keeps its palette.
    EXPECT_EQ(v.swatches()[6]->theme(), *BuiltInThemes::theme("slate")) << "the built-in tile is unchanged";
}

TEST_F(CustomizationViewTest, ImportAndExportGoThroughThePickerAndFailuresShowInTheSheet) {
    engine->select("rose-quartz");
    CustomizationView& v = show();

    // Export proposes the name and writes the theme shown when the answer comes.
    picker.answerWith((dir / "mine.json").string());
    test::click(v.exportButton());
    ASSERT_EQ(picker.requests().size(), 1u);
    EXPECT_TRUE(picker.requests()[0].save);
    // The proposed name is the theme's display name with spaces turned into hyphens plus .json, as
    // Shared Aurora becoming Shared-Aurora.json below also shows.
    EXPECT_EQ(picker.requests()[0].suggestedName, "Rose-Quartz.json");
    EXPECT_EQ(picker.requests()[0].filter.patterns, std::vector<std::string>{"*.json"});
    auto exported = json::decodeDocument<NuvexTheme>(readFile(dir / "mine.json"));
    ASSERT_TRUE(exported);
    EXPECT_EQ(*exported, *BuiltInThemes::theme("rose-quartz"));

    // A file without a palette: nothing changes, and the sheet says why.
    auto broken = exported->toJson();
    broken.erase("palette");
    writeFile(dir / "broken.json", json::dump(broken));
    picker.answerWith((dir / "broken.json").string());
    const int saves = engine->saveRequests();
    test::click(v.importButton());
    EXPECT_FALSE(picker.requests().back().save);
    EXPECT_TRUE(engine->customThemes().empty());
    EXPECT_EQ(engine->theme().id, "rose-quartz");
    EXPECT_EQ(engine->saveRequests(), saves);
    EXPECT_TRUE(v.errorLabel().get_visible());
    EXPECT_NE(v.errorLabel().get_text().raw().find("palette"), std::string::npos)
        << v.errorLabel().get_text();
    test::captureWindow(*window, "customize-import-failed");

    // A file that is not JSON: the sheet says where it stops being JSON.
    writeFile(dir / "garbled.json", R"({"id": "custom-12", "name": })");
    picker.answerWith((dir / "garbled.json").string());
    test::click(v.importButton());
    EXPECT_TRUE(engine->customThemes().empty());
    EXPECT_EQ(v.errorLabel().get_text(),
              "Could not import the theme. \u201cgarbled.json\u201d is not valid JSON (line 1, column 29).");
    test::captureWindow(*window, "customize-import-not-json");

    // Cancelling changes nothing, not even the message.
    picker.answerWith(std::nullopt);
    test::click(v.importButton());
    EXPECT_TRUE(v.errorLabel().get_visible());

    // A good file is added as a tile and selected; the message goes.
    NuvexTheme good = *BuiltInThemes::theme("aurora");
    // A custom-style id and a new name, so the import is expected to appear as one extra tile
    // equal to this theme.
    good.id = "custom-abcdef12";
    good.name = "Shared Aurora";
    writeFile(dir / "good.json", json::dump(good.toJson()));
    picker.answerWith((dir / "good.json").string());
    test::click(v.importButton());
    EXPECT_FALSE(v.errorLabel().get_visible());
    ASSERT_EQ(v.swatches().size(), BuiltInThemes::all().size() + 1);
    EXPECT_EQ(v.swatches().back()->theme(), good);
    EXPECT_TRUE(v.swatches().back()->isSelected());
    EXPECT_EQ(v.controller().exportFileName(), "Shared-Aurora.json");
}

// The second view is never shown; a pick and a tab change made in the first must still update its
// tiles, wells and toggles.
TEST_F(CustomizationViewTest, TwoSheetsOnOneEngineFollowEachOther) {
    CustomizationView& v = show();
    Gtk::Window other;
    auto* second = Gtk::make_managed<CustomizationView>(*engine, appearance, picker, [] {});
    other.set_child(*second);
    pick(v.colorWell(ThemeColorSlot::background), 0.0, 0.0, 0.0);
    test::click(v.tabsLeft());
    EXPECT_EQ(second->swatches().size(), BuiltInThemes::all().size() + 1);
    EXPECT_TRUE(second->swatches().back()->isSelected());
    const Gdk::RGBA bg = second->colorWell(ThemeColorSlot::background).get_rgba();
    EXPECT_EQ(customize::packColor(bg.get_red(), bg.get_green(), bg.get_blue()), 0x000000u);
    EXPECT_TRUE(second->tabsLeft().get_active());
    other.close();
}

TEST_F(CustomizationViewTest, ScreenshotsInALightAndADarkTheme) {
    const std::pair<const char*, const char*> looks[] = {{"nuvex-light", "customize-light"},
                                                         {"midnight", "customize-dark"}};
    for (const auto& [id, name] : looks) {
        engine->select(id);
        CustomizationView& v = show();
        auto file = test::captureWindow(*window, name);
        // An empty path means no capture was written, and the pixel checks for that look are
        // skipped.
        if (file.empty()) continue;
        // The header is the theme's surface colour and the body its background.
        auto image = Gdk::Pixbuf::create_from_file(file.string());
        // Reads the first three channels of a pixbuf pixel, addressed by its rowstride and channel
        // count.
        auto at = [&](int x, int y) {
            const guint8* p = image->get_pixels() + y * image->get_rowstride() + x * image->get_n_channels();
            return Rgb{p[0], p[1], p[2]};
        };
        const NuvexPalette palette = BuiltInThemes::theme(id)->palette;
        // Eight rows down lies the header, which should show the surface colour; four pixels in
        // from the bottom-left corner should show the background.
        EXPECT_TRUE(near(at(image->get_width() / 2, 8), rgb(palette.surface)))
            << at(image->get_width() / 2, 8);
        EXPECT_TRUE(near(at(4, image->get_height() - 4), rgb(palette.background)))
            << at(4, image->get_height() - 4);
        // And the lower half, with the layout and display sections.
        auto* scroller =
            gtk_widget_get_ancestor(GTK_WIDGET(v.uiScaleSlider().gobj()), GTK_TYPE_SCROLLED_WINDOW);
        ASSERT_NE(scroller, nullptr);
        GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
        gtk_adjustment_set_value(adjustment, gtk_adjustment_get_upper(adjustment));
        test::captureWindow(*window, std::string(name) + "-lower");
        // Closing and settling before the next look lets show build a fresh window without the old
        // one pending.
        window->close();
        window.reset();
        test::settleMainContext();
    }
}

}  // namespace
}  // namespace nuvex
