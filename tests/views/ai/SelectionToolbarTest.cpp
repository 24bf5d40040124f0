#include <gtest/gtest.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

#include "support/MainLoop.h"
#include "support/ui/WindowCapture.h"
#include "views/ai/SelectionToolbar.h"

namespace nuvex {
namespace {

using Rect = SelectionToolbar::Rect;
using Point = SelectionToolbar::Point;

TEST(SelectionToolbarTest, TheBarCentresOverTheSelectionWithinItsMargins) {
    struct Case {
        const char* name;
        double width;
        Rect selection;
        Point centre;
    };
    const Case cases[] = {
        {"middle 50 from the left edge", 1000, {40, 200, 20, 16}, {120, 174}},
        {"middle 30 from the right edge", 1000, {960, 200, 20, 16}, {880, 174}},
        {"top 40 below the area's top", 1000, {400, 40, 200, 16}, {500, 26}},
        {"top at 200", 1000, {400, 200, 200, 16}, {500, 174}},
        {"an area 200 wide", 200, {0, 300, 40, 16}, {80, 274}},
        {"an area 200 wide, selection on the right", 200, {150, 300, 40, 16}, {80, 274}},
        {"selection above the area", 1000, {400, -30, 100, 16}, {450, 26}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SelectionToolbar::centre(c.width, 600, c.selection), c.centre) << c.name;
    }
}

class SelectionToolbarWidgetTest : public ::testing::Test {
protected:
    SelectionToolbarWidgetTest() {
        bar = Gtk::make_managed<SelectionToolbar>([this](AIAction action, const std::string& text) {
            clicks.push_back({action, text});
        });
        overlay.set_child(content);
        overlay.add_overlay(*bar);
        window.set_child(overlay);
        EXPECT_TRUE(test::showAndSettle(window, 1000, 600));
    }
    ~SelectionToolbarWidgetTest() override {
        window.close();
        test::drainMainContext();
    }

    struct Click {
        AIAction action;
        std::string text;
    };
    Gtk::Window window;
    Gtk::Overlay overlay;
    Gtk::Box content;
    SelectionToolbar* bar = nullptr;
    std::vector<Click> clicks;
};

TEST_F(SelectionToolbarWidgetTest, ShowsOnlyWhileTextIsSelectedAndHandsTheActionAndTextOver) {
    EXPECT_FALSE(bar->get_visible()) << "nothing selected: nothing covers the page";

    bar->setSelection("abc", {40, 300, 20, 16});
    EXPECT_TRUE(bar->get_visible());
    ASSERT_TRUE(test::waitForPaint(window));
    const Gtk::Allocation placed = bar->get_allocation();
    EXPECT_EQ(placed.get_height(), 34);
    EXPECT_NEAR(placed.get_x() + placed.get_width() / 2.0, 120, 1.0);
    EXPECT_NEAR(placed.get_y() + placed.get_height() / 2.0, 274, 1.0);

    const std::vector<std::pair<AIAction, std::string>> buttons = {{AIAction::explainSelection, "Explain"},
                                                                   {AIAction::summarize, "Summarize"},
                                                                   {AIAction::translate, "Translate"},
                                                                   {AIAction::rewrite, "Rewrite"},
                                                                   {AIAction::ask, "Ask"}};
    for (const auto& [action, label] : buttons) {
        EXPECT_EQ(std::string(bar->button(action).get_tooltip_text()), label);
        test::click(bar->button(action));
        ASSERT_FALSE(clicks.empty());
        EXPECT_EQ(clicks.back().action, action);
        EXPECT_EQ(clicks.back().text, "abc");
    }
    EXPECT_TRUE(bar->get_visible()) << "a click does not hide the bar";

    // The bar follows the selection, and goes when it is cleared.
    bar->setSelection("longer text", {700, 100, 200, 16});
    test::waitForPaint(window);
    EXPECT_NEAR(bar->get_allocation().get_x() + bar->get_allocation().get_width() / 2.0, 800, 1.0);
    EXPECT_NEAR(bar->get_allocation().get_y() + bar->get_allocation().get_height() / 2.0, 74, 1.0);
    bar->setSelection("", {});
    EXPECT_FALSE(bar->get_visible());
    EXPECT_EQ(bar->selectionText(), "");
}

}  // namespace
}  // namespace nuvex
