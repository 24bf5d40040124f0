/*
 * Drives real browser windows from the fixture and checks what they draw and what they expose to
 * assistive technology. The pixel tests capture a window once it has painted, read the colour at a
 * small offset inside a chosen widget, and compare it channel by channel against a colour from the
 * theme's palette or background. The accessibility test walks the whole widget tree, gathers the
 * controls, and checks that each carries a label or a labelled-by relation. Windows are opened
 * with show() and, in the loops, closed before the next theme, profile or tab position.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "WindowFixture.h"
#include "app/WindowState.h"
#include "design/BuiltInThemes.h"
#include "features/BookmarksService.h"
#include "support/ui/Pixels.h"
#include "views/SheetWindow.h"
#include "views/browser/StartPageView.h"
#include "views/browser/ToolbarView.h"
#include "views/browser/VerticalTabBarView.h"
#include "views/library/BookmarksManagerView.h"

namespace nuvex {
namespace {

// How a real window looks: its captured pixels and the widgets a screen reader sees.
using WindowLookTest = test::WindowFixture;

// True when each channel of the two colours differs by at most `tolerance`.
bool near(std::uint32_t a, std::uint32_t b, int tolerance = 6) {
    // Only the three low bytes are compared; the top byte never is. For example, 0x102030 and
    // 0x162030 differ by 6 in the byte at shift 16, which is within the default tolerance, while
    // 0x172030 is not.
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            tolerance)
            return false;
    }
    return true;
}

test::Pixels capture(Gtk::Window& w, const std::string& name) {
    // On a loaded machine the renderer may not give a frame at the first try.
    std::optional<test::Pixels> pixels;
    // Up to three tries, each waiting for a paint first. If every try fails, the expectation
    // records the failure and an empty Pixels is returned, so the caller's reads go on rather than
    // crash.
    for (int attempt = 0; attempt < 3 && !pixels; ++attempt) {
        test::waitForPaint(w);
        pixels = test::Pixels::load(test::captureWindow(w, name));
    }
    EXPECT_TRUE(pixels) << "no capture for " << name;
    return pixels ? *pixels : test::Pixels{};
}

// The first widget under `widget` (itself included) that has the style class `name`.
Gtk::Widget* withClass(Gtk::Widget& widget, const char* name) {
    // Depth first, with the widget itself tested before its children, so the match nearest the top
    // in child order wins.
    if (widget.has_css_class(name)) return &widget;
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
        if (Gtk::Widget* found = withClass(*child, name)) return found;
    return nullptr;
}

TEST_F(WindowLookTest, ToolbarRowIsInsetTwelvePixelsOnEachSide) {
    BrowserWindow& w = show();
    ToolbarView& bar = *w.view().toolbar();
    // The back button's origin mapped into toolbar coordinates gives the left inset. The AI
    // button's right edge, the point (width, 0), mapped the same way gives the right inset as the
    // bar width minus its x; a bar 1200 wide with aiEnd.x at 1188 gives 12.
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0), back{}, aiEnd{};
    ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(bar.backButton().gobj()), GTK_WIDGET(bar.gobj()), &origin,
                                         &back));
    graphene_point_t right = GRAPHENE_POINT_INIT(static_cast<float>(bar.aiButton().get_width()), 0);
    ASSERT_TRUE(
        gtk_widget_compute_point(GTK_WIDGET(bar.aiButton().gobj()), GTK_WIDGET(bar.gobj()), &right, &aiEnd));
    // An exact float comparison: a fractional position fails.
    EXPECT_EQ(back.x, 12);
    EXPECT_EQ(bar.get_width() - aiEnd.x, 12);
}

// Four of the built-in themes are gradients; a window's start page shows each from top to bottom.
TEST_F(WindowLookTest, TheStartPageOfAWindowShowsTheThemesGradient) {
    int gradients = 0;
    // Gradients are counted so that the check after the loop fails if the built-in themes gain or
    // lose one.
    for (const NuvexTheme& t : BuiltInThemes::all()) {
        if (t.background.kind != BackgroundStyle::Kind::gradient) continue;
        ++gradients;
        SCOPED_TRACE(t.id);
        theme().select(t.id);
        BrowserWindow& w = show();
        StartPageView* page = w.view().startPage();
        ASSERT_NE(page, nullptr);
        const test::Pixels pixels = capture(w, "start-page-" + t.id);
        // Column 4, on the second row and the second-to-last row, keeps the samples off the page's
        // edges while still near its top and bottom.
        const std::uint32_t top = pixels.at(*page, 4, 1),
                            bottom = pixels.at(*page, 4, page->get_height() - 2);
        EXPECT_TRUE(near(top, t.background.colorA)) << std::hex << top;
        EXPECT_TRUE(near(bottom, t.background.colorB)) << std::hex << bottom;
        // Closed so that the next theme's show() opens a fresh window and this one stays out of
        // the next capture.
        w.close();
    }
    EXPECT_EQ(gradients, 4);
}

TEST_F(WindowLookTest, APrivateWindowIsDrawnInTheDarkPaletteWhateverTheTheme) {
    const NuvexTheme dark = *BuiltInThemes::theme("nuvex-dark");
    // Whatever theme is selected, the private window is checked against the nuvex-dark palette,
    // and the normal window against the selected theme's own palette.
    for (const char* id : {"nuvex-light", "cartographer", "midnight"}) {
        SCOPED_TRACE(id);
        theme().select(id);
        const NuvexTheme& current = theme().theme();
        BrowserWindow& normal = show();
        BrowserWindow& priv = show(Profile::privateProfile());
        EXPECT_EQ(priv.scheme(), BrowserWindow::Scheme::dark);
        // The parts with rules of their own (here the find bar) are dark there too.
        priv.view().windowState().showFindBar.set(true);
        test::settleMainContext();
        const test::Pixels a = capture(normal, std::string("normal-") + id);
        const test::Pixels b = capture(priv, std::string("private-") + id);
        // Sampled 4 pixels in from the toolbar's right end, near its top, with a tolerance of only
        // 2 per channel.
        auto toolbarAt = [](BrowserWindow& w, const test::Pixels& p) {
            ToolbarView& bar = *w.view().toolbar();
            return p.at(bar, bar.get_width() - 4, 4);
        };
        EXPECT_TRUE(near(toolbarAt(normal, a), current.palette.surface, 2))
            << std::hex << toolbarAt(normal, a);
        EXPECT_TRUE(near(toolbarAt(priv, b), dark.palette.surface, 2)) << std::hex << toolbarAt(priv, b);
        StartPageView* page = priv.view().startPage();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(near(b.at(*page, 4, 4), dark.palette.background, 2)) << std::hex << b.at(*page, 4, 4);
        Gtk::Widget* find = withClass(priv, "nuvex-find-bar");
        ASSERT_NE(find, nullptr);
        EXPECT_TRUE(near(b.at(*find, 4, 4), dark.palette.surface, 2)) << std::hex << b.at(*find, 4, 4);
        normal.close();
        priv.close();
    }
}

// The sheets a window opens take its look: over a private window they are dark whatever the theme,
// over a normal window they follow the theme. The bookmark editor opens over the favorites sheet.
TEST_F(WindowLookTest, TheSheetsOfAPrivateWindowAreDrawnInTheDarkPaletteToo) {
    const NuvexTheme dark = *BuiltInThemes::theme("nuvex-dark");
    env().bookmarks().toggle("Docs", "https://docs.test/");
    for (const char* id : {"nuvex-light", "cartographer", "midnight"}) {
        theme().select(id);
        const NuvexTheme& current = theme().theme();
        // Each theme is tried with a normal and a private window, and `surface` picks the palette
        // the sheets must match for that case.
        for (const bool isPrivate : {false, true}) {
            SCOPED_TRACE(std::string(id) + (isPrivate ? " private" : " normal"));
            BrowserWindow& w = show(isPrivate ? Profile::privateProfile() : Profile::defaultProfile());
            const std::uint32_t surface = isPrivate ? dark.palette.surface : current.palette.surface;
            const std::string suffix = std::string(isPrivate ? "-private-" : "-normal-") + id;
            WindowState& ws = w.view().windowState();
            struct Sheet {
                const char* shot;
                Published<bool>& flag;
                std::size_t index;
                const char* header;
            };
            // `index` is the position of the sheet in view.sheets(), and setting `flag` is what
            // opens it.
            for (const Sheet& s :
                 {Sheet{"customize-sheet", ws.showCustomize, 0, "nuvex-customize-header"},
                  Sheet{"history-sheet", ws.showHistory, 1, "nuvex-library-header"},
                  Sheet{"favorites-sheet", ws.showBookmarksManager, 2, "nuvex-library-header"}}) {
                SCOPED_TRACE(s.shot);
                s.flag.set(true);
                Gtk::Window* sheet = w.view().sheets()[s.index]->window();
                ASSERT_NE(sheet, nullptr);
                ASSERT_TRUE(test::waitForPaint(*sheet));
                const test::Pixels pixels = capture(*sheet, s.shot + suffix);
                Gtk::Widget* header = withClass(*sheet, s.header);
                ASSERT_NE(header, nullptr);
                EXPECT_TRUE(near(pixels.at(*header, 4, 4), surface, 2))
                    << std::hex << pixels.at(*header, 4, 4);
                // Only the favorites sheet opens the editor. Its row 0 exists because of the
                // bookmark added before the loop, and editing is cancelled so that the editor is
                // gone before the sheet closes.
                if (auto* favorites = dynamic_cast<BookmarksManagerView*>(sheet->get_child())) {
                    ASSERT_NE(favorites->row(0), nullptr);
                    test::click(favorites->row(0)->editButton());
                    Gtk::Window* editor = favorites->editorWindow();
                    ASSERT_NE(editor, nullptr);
                    ASSERT_TRUE(test::waitForPaint(*editor));
                    const test::Pixels shown = capture(*editor, "bookmark-editor" + suffix);
                    EXPECT_TRUE(near(shown.at(*editor->get_child(), 4, 4), surface, 2))
                        << std::hex << shown.at(*editor->get_child(), 4, 4);
                    favorites->manager().cancelEditing();
                }
                // Clearing the flag and settling closes this sheet before the next one opens.
                s.flag.set(false);
                test::settleMainContext();
            }
            w.close();
        }
    }
}

// Buttons, toggles and the tab chips, wherever they sit in the window.
void collectControls(Gtk::Widget& widget, std::vector<Gtk::Widget*>& out) {
    // The role covers buttons, check boxes and switches. Tab chips and vertical tab rows are
    // matched by their style classes instead, and the walk starts at the window itself.
    const GtkAccessibleRole role = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget.gobj()));
    if (role == GTK_ACCESSIBLE_ROLE_BUTTON || role == GTK_ACCESSIBLE_ROLE_CHECKBOX ||
        role == GTK_ACCESSIBLE_ROLE_SWITCH || widget.has_css_class("nuvex-tab-chip") ||
        widget.has_css_class("nuvex-vtab-row"))
        out.push_back(&widget);
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
        collectControls(*child, out);
}

bool hasName(Gtk::Widget& widget) {
    auto* a = GTK_ACCESSIBLE(widget.gobj());
    // Either a label property or a labelled-by relation counts as a name; a tooltip alone does
    // not.
    return gtk_test_accessible_has_property(a, GTK_ACCESSIBLE_PROPERTY_LABEL) ||
           gtk_test_accessible_has_relation(a, GTK_ACCESSIBLE_RELATION_LABELLED_BY);
}

std::string nameOf(Gtk::Widget& widget, const char* expected) {
    // The check returns null when the label equals `expected`, otherwise an allocated message.
    // Returning `expected` on a match and the message otherwise makes EXPECT_EQ print the
    // mismatch.
    char* error = gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget.gobj()),
                                                     GTK_ACCESSIBLE_PROPERTY_LABEL, expected);
    std::string out = error ? error : expected;
    g_free(error);
    return out;
}

TEST_F(WindowLookTest, EveryButtonChipAndToggleHasANameForAssistiveTechnology) {
    // The bookmarks bar is shown and given a bookmark, so that its buttons are among the controls
    // checked.
    theme().updateLayout([](LayoutSettings& l) { l.showBookmarksBar = true; });
    env().bookmarks().toggle("Docs", "https://docs.test/");
    // With tabs on top and then on the left, both the chip class and the vertical row class are
    // reached.
    for (TabPosition position : {TabPosition::top, TabPosition::left}) {
        SCOPED_TRACE(static_cast<int>(position));
        theme().updateLayout([&](LayoutSettings& l) { l.tabPosition = position; });
        BrowserWindow& w = show();
        open(w.view().tabManager(), "https://page.test/");
        test::settleMainContext();
        std::vector<Gtk::Widget*> controls;
        collectControls(w, controls);
        // A floor that fails if the walk finds next to nothing, which would make the per-control
        // check pass vacuously.
        EXPECT_GT(controls.size(), 15u);
        for (Gtk::Widget* c : controls) {
            const char* tooltip = gtk_widget_get_tooltip_text(c->gobj());
            EXPECT_TRUE(hasName(*c)) << G_OBJECT_TYPE_NAME(c->gobj()) << " with tooltip "
                                     << (tooltip ? tooltip : "(none)") << " has no accessible name";
        }
        ToolbarView& bar = *w.view().toolbar();
        EXPECT_EQ(nameOf(bar.backButton(), "Back"), "Back");
        EXPECT_EQ(nameOf(bar.forwardButton(), "Forward"), "Forward");
        EXPECT_EQ(nameOf(bar.reloadButton(), "Reload"), "Reload");
        EXPECT_EQ(nameOf(bar.readerButton(), "Reader mode"), "Reader mode");
        EXPECT_EQ(nameOf(bar.newTabButton(), "New tab"), "New tab");
        EXPECT_EQ(nameOf(bar.downloadsButton(), "Downloads"), "Downloads");
        EXPECT_EQ(nameOf(bar.aiButton(), "Toggle Nuvex AI sidebar"), "Toggle Nuvex AI sidebar");
        w.close();
    }
}

}  // namespace
}  // namespace nuvex
