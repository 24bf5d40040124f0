#include <giomm/file.h>
#include <gtest/gtest.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <string>
#include <vector>

#include "browser/SessionFile.h"
#include "design/LayoutSettings.h"
#include "support/TempHome.h"
#include "support/ui/UserInput.h"
#include "util/Json.h"
#include "views/WindowFixture.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/TabBarView.h"
#include "views/browser/TabChip.h"
#include "views/browser/VerticalTabBarView.h"
#include "views/browser/VerticalTabRow.h"

namespace nuvex {
namespace {

// A window with more tabs than its strip (or list) can show, driven by key presses through the X
// server. Whichever way a tab becomes the active one, the frame that follows shows it whole.
class ActiveTabInSightTest : public test::WindowFixture, public ::testing::WithParamInterface<TabPosition> {
protected:
    void SetUp() override {
        test::WindowFixture::SetUp();
        if (!test::canPressKeys()) GTEST_SKIP() << "no XTEST display";
        theme().updateLayout([](LayoutSettings& l) { l.tabPosition = GetParam(); });
    }

    // Small enough that twenty tabs overflow both the strip and the list.
    BrowserWindow& showSmall() {
        // A launch, so that an address handed over later goes to this window.
        app->activate();
        BrowserWindow& w = *app->browserWindows().at(0);
        EXPECT_TRUE(test::showAndSettle(w, 1000, 520));
        queue.runAll();
        test::settleMainContext();
        return w;
    }

    // The chips or rows of the window, in order, with the tab each draws.
    struct Drawn {
        Gtk::Widget* widget;
        Tab* tab;
    };
    std::vector<Drawn> drawn(BrowserWindow& w) {
        std::vector<Drawn> out;
        if (GetParam() == TabPosition::top) {
            for (TabChip* chip : w.view().tabBar()->chips()) out.push_back({chip, &chip->tab()});
        } else {
            for (VerticalTabRow* row : w.view().verticalTabBar()->rows()) out.push_back({row, &row->tab()});
        }
        return out;
    }

    // Where the active tab's chip or row lies against the visible part of its scroller, or why it
    // cannot be seen at all.
    std::string activeOutOfSight(BrowserWindow& w) {
        const Tab* active = w.view().tabManager().activeTab();
        for (const Drawn& d : drawn(w)) {
            if (d.tab != active) continue;
            auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(
                Glib::wrap(gtk_widget_get_ancestor(d.widget->gobj(), GTK_TYPE_SCROLLED_WINDOW)));
            if (!scroller) return "not inside a scroller";
            graphene_rect_t bounds;
            if (!gtk_widget_compute_bounds(d.widget->gobj(), GTK_WIDGET(scroller->gobj()), &bounds))
                return "not laid out";
            const bool across = GetParam() == TabPosition::top;
            const double start = across ? bounds.origin.x : bounds.origin.y;
            const double length = across ? bounds.size.width : bounds.size.height;
            const double seen = across ? scroller->get_width() : scroller->get_height();
            if (length <= 0) return "has no size";
            if (start < 0 || start + length > seen)
                return "lies at " + std::to_string(start) + ".." + std::to_string(start + length) +
                       " of a view 0.." + std::to_string(seen);
            return "";
        }
        return "has no chip or row";
    }

    // Lets the window lay out and draw what the last step changed.
    void nextFrame(BrowserWindow& w) {
        queue.runAll();
        test::settleMainContext();
        ASSERT_TRUE(test::waitForPaint(w));
    }

    void keys(BrowserWindow& w, const char* accelerator) { ASSERT_TRUE(test::pressKeys(w, accelerator)); }

    int activeIndex(BrowserWindow& w) {
        const auto& tabs = w.view().tabManager().tabs();
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i].get() == w.view().tabManager().activeTab()) return static_cast<int>(i);
        return -1;
    }
};

TEST_P(ActiveTabInSightTest, TheActiveTabIsShownWholeWhicheverWayItWasChosen) {
    BrowserWindow& w = showSmall();
    TabManager& tabs = w.view().tabManager();

    // New tabs, each active at once while its chip or row has not been laid out yet.
    for (int i = 1; i < 20; ++i) {
        keys(w, "<Control>t");
        nextFrame(w);
        ASSERT_EQ(tabs.tabs().size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(activeOutOfSight(w), "") << "new tab " << i + 1;
    }
    test::captureWindow(
        w, std::string("active-tab-in-sight-") + (GetParam() == TabPosition::top ? "top" : "left"));

    struct Step {
        const char* what;
        std::function<void()> act;
        int expectedIndex;  // -1: the last tab
    };
    const std::vector<Step> steps{
        {"Ctrl+1", [&] { keys(w, "<Control>1"); }, 0},
        {"Ctrl+9", [&] { keys(w, "<Control>9"); }, -1},
        {"Tabs menu, Show Tab 5", [&] { w.activate_action("win.show-tab-5"); }, 4},
        {"an address from the command line",
         [&] {
             app->open(std::vector<Glib::RefPtr<Gio::File>>{Gio::File::create_for_uri("https://cli.test/")});
         },
         -1},
        {"Ctrl+2", [&] { keys(w, "<Control>2"); }, 1},
        {"Ctrl+9, then Ctrl+W: the tab before the closed one",
         [&] {
             keys(w, "<Control>9");
             keys(w, "<Control>w");
         },
         -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        nextFrame(w);
        const int last = static_cast<int>(tabs.tabs().size()) - 1;
        EXPECT_EQ(activeIndex(w), step.expectedIndex < 0 ? last : step.expectedIndex);
        EXPECT_EQ(activeOutOfSight(w), "") << "after " << step.what;
    }
}

// A start with a saved session of twenty tabs and an address on the command line: the address's
// tab comes last and is shown, though nothing of the window was laid out when it was chosen.
TEST_P(ActiveTabInSightTest, AnAddressOpenedAtStartBesideARestoredSessionIsShown) {
    SavedSession saved;
    for (int i = 1; i <= 20; ++i)
        saved.tabs.push_back(
            {"https://river.test/" + std::to_string(i), false, "River page " + std::to_string(i)});
    saved.activeIndex = 0;
    test::writeFile(SessionFile::fileFor(dataHome(), Profile::defaultProfile()), json::dump(saved.toJson()));

    app->open(std::vector<Glib::RefPtr<Gio::File>>{Gio::File::create_for_uri("https://cli.test/")});
    ASSERT_EQ(app->browserWindows().size(), 1u);
    BrowserWindow& w = *app->browserWindows()[0];
    ASSERT_TRUE(test::showAndSettle(w, 1000, 520));
    nextFrame(w);
    ASSERT_EQ(w.view().tabManager().tabs().size(), 21u);
    EXPECT_EQ(activeIndex(w), 20);
    EXPECT_EQ(activeOutOfSight(w), "");

    // Back to a restored tab at the other end, from the Tabs menu.
    w.activate_action("win.show-tab-2");
    nextFrame(w);
    EXPECT_EQ(activeIndex(w), 1);
    EXPECT_EQ(activeOutOfSight(w), "");
    test::captureWindow(
        w, std::string("restored-tab-in-sight-") + (GetParam() == TabPosition::top ? "top" : "left"));
}

INSTANTIATE_TEST_SUITE_P(Placements, ActiveTabInSightTest,
                         ::testing::Values(TabPosition::top, TabPosition::left),
                         [](const ::testing::TestParamInfo<TabPosition>& info) {
                             return std::string(info.param == TabPosition::top ? "Strip" : "List");
                         });

}  // namespace
}  // namespace nuvex
