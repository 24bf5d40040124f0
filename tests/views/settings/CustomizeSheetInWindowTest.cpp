/*
 * Tests the customize sheet inside real browser windows: two BrowserWindows share one ThemeEngine
 * and one AppEnvironment over fake pages. Raising the window state's showCustomize flag presents
 * the sheet over its own window, a colour or layout change made in it is checked in both windows,
 * and Done lowers the flag again. Toolbar colours are read from fresh screenshots at the toolbar's
 * bounds.
 */
#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>

#include "../TabsFixture.h"
#include "app/AppEnvironment.h"
#include "app/WindowState.h"
#include "design/ThemeEngine.h"
#include "views/SheetWindow.h"
#include "views/ThemeStyle.h"
#include "views/app/BrowserWindow.h"
#include "views/browser/ToolbarView.h"
#include "views/browser/VerticalTabBarView.h"
#include "views/settings/ColorWellBridge.h"
#include "views/settings/CustomizationView.h"

namespace nuvex {
namespace {

// Real browser windows with the application's own slots, over fake pages.
class CustomizeSheetInWindowTest : public test::TabsFixture {
protected:
    // Windows close before the main context settles and the theme is flushed, so no window is left
    // to react to the final save.
    void TearDown() override {
        for (auto& w : windows) w->close();
        windows.clear();
        test::settleMainContext();
        theme.flush();
    }

    // Windows are kept by unique_ptr, so the returned reference stays valid as more windows are
    // pushed; queued page work runs before settling.
    BrowserWindow& show() {
        windows.push_back(std::make_unique<BrowserWindow>(
            Profile::defaultProfile(),
            WindowServices{theme, env,
                           TabServices{pages, queue, [] { return test::endlessAI(); }, dataHome(), site,
                                       dataHome() / "Downloads"}}));
        BrowserWindow& w = *windows.back();
        EXPECT_TRUE(test::showAndSettle(w, 1000, 700));
        queue.runAll();
        test::settleMainContext();
        return w;
    }

    // The colour of the toolbar's left padding in a fresh rendering of the window.
    static std::uint32_t toolbarColour(BrowserWindow& w, const std::string& shot) {
        Gtk::Widget* toolbar = w.view().toolbar();
        graphene_rect_t bounds;
        if (!toolbar || !gtk_widget_compute_bounds(toolbar->gobj(), GTK_WIDGET(w.gobj()), &bounds))
            return 0xFFFFFFFFu;
        auto file = test::captureWindow(w, shot);
        if (file.empty()) return 0xFFFFFFFFu;
        auto image = Gdk::Pixbuf::create_from_file(file.string());
        // Four pixels right of the toolbar's left edge, at its vertical middle, lies padding
        // rather than a button.
        const int x = static_cast<int>(bounds.origin.x) + 4;
        const int y = static_cast<int>(bounds.origin.y + bounds.size.height / 2);
        const guint8* p = image->get_pixels() + y * image->get_rowstride() + x * image->get_n_channels();
        return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }

    std::shared_ptr<AppEnvironment> env = std::make_shared<AppEnvironment>(dataHome());
    // Declared after env and before style, so the style is built on an engine that already exists.
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    std::vector<std::unique_ptr<BrowserWindow>> windows;
};

TEST_F(CustomizeSheetInWindowTest, TheSheetOpensOverItsWindowAndEveryChangeReachesEveryWindow) {
    BrowserWindow& first = show();
    BrowserWindow& second = show();
    WindowState& ws = first.view().windowState();
    // Raising the flag alone is expected to present the sheet, transient for the first window.
    ws.showCustomize.set(true);
    SheetWindow& sheet = *first.view().sheets()[0];
    ASSERT_TRUE(sheet.isPresented());
    EXPECT_EQ(sheet.window()->get_transient_for(), &first);
    int width = 0, height = 0;
    sheet.window()->get_default_size(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 620);
    auto* view = dynamic_cast<CustomizationView*>(sheet.window()->get_child());
    ASSERT_NE(view, nullptr);
    test::settleMainContext();
    EXPECT_EQ(theme.saveRequests(), 0) << "opening the sheet saves nothing";
    test::captureWindow(*sheet.window(), "customize-sheet-over-window");

    // A chrome colour picked in one window's sheet repaints the toolbars of both windows.
    ColorWellBridge& chrome = view->colorWell(ThemeColorSlot::chrome);
    // 0.8, 0.2 and 0.4 scale to 204, 51 and 102, i.e. 0xCC3366, the surface both toolbars must
    // then show.
    chrome.set_rgba(Gdk::RGBA(0.8, 0.2, 0.4, 1.0));
    g_signal_emit_by_name(chrome.gobj(), "color-set");
    test::settleMainContext();
    EXPECT_EQ(theme.theme().palette.surface, 0xCC3366u);
    EXPECT_EQ(toolbarColour(first, "customize-recolours-first"), 0xCC3366u);
    EXPECT_EQ(toolbarColour(second, "customize-recolours-second"), 0xCC3366u);

    // Moving the tabs to the left relays both windows out.
    test::click(view->tabsLeft());
    test::settleMainContext();
    EXPECT_NE(first.view().verticalTabBar(), nullptr);
    EXPECT_NE(second.view().verticalTabBar(), nullptr);

    // "Done" closes the sheet and lowers the flag.
    test::click(view->doneButton());
    test::settleMainContext();
    // Done must clear the window's flag as well as hide the sheet.
    EXPECT_FALSE(ws.showCustomize.get());
    EXPECT_FALSE(sheet.isPresented());
}

}  // namespace
}  // namespace nuvex
