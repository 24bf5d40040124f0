#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "app/WindowState.h"
#include "views/ai/AIPanelWindow.h"
#include "views/ai/SelectionToolbar.h"

namespace nuvex {
namespace {

using test::FakeProvider;
using test::runUntil;

// The bar over a selection in a real page, handing an action to the side panel. It runs alone: a text
// selected by any other program on the display takes the X primary selection, and the web view then
// drops the page's selection, so the bar goes away under a test running beside it.
class SelectionToolbarInWindowTest : public test::AIPanelWindow {
protected:
    static SelectionToolbar* toolbarIn(BrowserWindowView& view) {
        if (!view.content()) return nullptr;
        for (Gtk::Widget* child = view.content()->get_first_child(); child;
             child = child->get_next_sibling()) {
            if (auto* bar = dynamic_cast<SelectionToolbar*>(child)) return bar;
        }
        return nullptr;
    }
};

TEST_F(SelectionToolbarInWindowTest, ASelectionFromThePageShowsTheToolbarAndRewriteRunsOnceInThePanel) {
    useOpenAIWithAKey();
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& tab = *view.tabManager().activeTab();
    SelectionToolbar* bar = toolbarIn(view);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->get_visible()) << "no selection, nothing covers the page";

    // The page's own script selects the passage; our script world reports it to the tab.
    tab.page().runPageScript(
        "var r = document.createRange(); r.selectNodeContents(document.getElementById('passage'));"
        "getSelection().removeAllRanges(); getSelection().addRange(r); null");
    ASSERT_TRUE(runUntil([&] { return tab.selectionText.get() == kPassage; }));
    ASSERT_TRUE(test::waitForPaint(*window));
    EXPECT_TRUE(bar->get_visible());
    const SelectionRect& r = tab.selectionRect.get();
    EXPECT_GT(r.y, 100);
    const auto expected = SelectionToolbar::centre(view.content()->get_width(), view.content()->get_height(),
                                                   {r.x, r.y, r.width, r.height});
    const Gtk::Allocation placed = bar->get_allocation();
    EXPECT_NEAR(placed.get_x() + placed.get_width() / 2.0, expected.x, 1.0);
    EXPECT_NEAR(placed.get_y() + placed.get_height() / 2.0, expected.y, 1.0);
    EXPECT_EQ(placed.get_height(), 34);
    captureWhenPainted(tab, "selection-toolbar");

    // Another window takes the focus before the click, as when the user glanced at something else;
    // clicking a button of an inactive window is ordinary, and the bar keeps its selection meanwhile.
    Gtk::Window elsewhere;
    elsewhere.set_default_size(320, 200);
    elsewhere.present();
    ASSERT_TRUE(runUntil([&] { return elsewhere.is_active() && !window->is_active(); }));
    ASSERT_TRUE(test::waitForPaint(*window));
    EXPECT_TRUE(bar->get_visible());
    EXPECT_EQ(bar->selectionText(), kPassage);

    WindowState& state = view.windowState();
    const int tokenBefore = state.pendingSelectionToken.get();
    ASSERT_FALSE(state.showAISidebar.get());
    test::click(bar->button(AIAction::rewrite));
    EXPECT_EQ(state.pendingSelectionToken.get(), tokenBefore + 1);
    EXPECT_TRUE(state.showAISidebar.get());
    EXPECT_FALSE(state.pendingSelection.has_value()) << "the panel took it";
    ASSERT_NE(view.aiSidebar(), nullptr);
    AIService& ai = aiOf(tab);
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !ai.isStreaming(); }));
    test::drainMainContext();
    EXPECT_EQ(fake.requestCount(), 1u) << "the action runs once";
    EXPECT_EQ(userText(0), selectionPrompt(AIAction::rewrite, kPassage, "English").user);
    EXPECT_EQ(ai.output(), FakeProvider::kDefaultAnswer);
    // The window has the focus again for its picture.
    elsewhere.close();
    window->present();
    EXPECT_TRUE(runUntil([&] { return window->is_active(); }));
    captureWhenPainted(tab, "selection-rewrite-in-panel");

    // Clearing the selection hides the bar again.
    tab.page().runPageScript("getSelection().removeAllRanges(); null");
    ASSERT_TRUE(runUntil([&] { return tab.selectionText.get().empty(); }));
    EXPECT_FALSE(toolbarIn(view)->get_visible());
}

}  // namespace
}  // namespace nuvex
