#include <gtest/gtest.h>

#include "app/WindowState.h"
#include "views/WindowFixture.h"
#include "views/ai/AISidebarView.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/ToolbarView.h"

namespace nuvex {
namespace {

// The address bar inside a real window, driven by key presses through the X server.
class AddressBarKeysTest : public test::WindowFixture {
protected:
    OmniboxView& omnibox(BrowserWindow& w) { return w.view().toolbar()->omnibox(); }
    std::string text(BrowserWindow& w) { return omnibox(w).field().get_text(); }
    void keys(BrowserWindow& w, const char* accelerator) { ASSERT_TRUE(test::pressKeys(w, accelerator)); }
    void type(BrowserWindow& w, const char* text) { ASSERT_TRUE(test::typeText(w, text)); }
    // The page reports `url` once whatever it reported before has arrived.
    void navigate(Tab& tab, const std::string& url) {
        queue.runAll();
        pageOf(tab).commit(url, "");
        queue.runAll();
        test::settleMainContext();
    }
};

TEST_F(AddressBarKeysTest, SwitchingTabsEndsTheEditAndTypedTextNeverReachesAnotherTab) {
    NUVEX_REQUIRE_KEYS();
    BrowserWindow& w = show();
    TabManager& tabs = w.view().tabManager();
    Tab& first = *tabs.activeTab();
    navigate(first, "https://one.test/");
    Tab& second = open(tabs, "https://two.test/");
    test::settleMainContext();
    keys(w, "<Control>l");
    ASSERT_TRUE(omnibox(w).isEditing());
    type(w, "typed");
    EXPECT_EQ(text(w), "typed");

    keys(w, "<Control>1");
    ASSERT_EQ(tabs.activeTab(), &first);
    EXPECT_FALSE(omnibox(w).isEditing()) << "the switch ends the edit";
    EXPECT_EQ(text(w), "https://one.test/");
    EXPECT_FALSE(omnibox(w).field().has_focus());

    // Return now goes to the page, not to the address bar: nothing is loaded anywhere.
    const auto firstLoads = pageOf(first).loads, secondLoads = pageOf(second).loads;
    keys(w, "Return");
    EXPECT_EQ(pageOf(first).loads, firstLoads);
    EXPECT_EQ(pageOf(second).loads, secondLoads);

    // And back: the second tab shows its own address, not what was typed for it.
    keys(w, "<Control>2");
    EXPECT_EQ(text(w), "https://two.test/");
}

TEST_F(AddressBarKeysTest, EscapePutsTheAddressBackAndLeavesTheField) {
    NUVEX_REQUIRE_KEYS();
    BrowserWindow& w = show();
    Tab& tab = *w.view().tabManager().activeTab();
    navigate(tab, "https://page.test/a");

    keys(w, "<Control>l");
    type(w, "half typed");
    ASSERT_EQ(text(w), "half typed");
    keys(w, "Escape");
    EXPECT_FALSE(omnibox(w).isEditing());
    EXPECT_EQ(text(w), "https://page.test/a");
    EXPECT_FALSE(omnibox(w).field().has_focus());
    const auto loads = pageOf(tab).loads;
    keys(w, "Return");
    EXPECT_EQ(pageOf(tab).loads, loads) << "nothing typed is submitted after Escape";
}

// Typing into a new tab's field replaces the home address whenever the home page's load reports
// it: before the field is focused, while it is focused, or not at all yet.
TEST_F(AddressBarKeysTest, TypingInANewTabNeverAppendsToTheHomeAddress) {
    NUVEX_REQUIRE_KEYS();
    enum class HomeArrives { beforeFocus, whileFocused, never };
    for (HomeArrives when : {HomeArrives::beforeFocus, HomeArrives::whileFocused, HomeArrives::never}) {
        SCOPED_TRACE(static_cast<int>(when));
        BrowserWindow& w = show();
        pages.autoCommit = false;
        keys(w, "<Control>t");
        Tab& tab = *w.view().tabManager().activeTab();
        ASSERT_EQ(w.view().tabManager().tabs().size(), 2u);
        if (when == HomeArrives::beforeFocus) pageOf(tab).commit(site.homeURL(), "Home");
        test::settleMainContext();
        keys(w, "<Control>l");
        if (when == HomeArrives::whileFocused) pageOf(tab).commit(site.homeURL(), "Home");
        test::settleMainContext();
        type(w, "news");
        EXPECT_EQ(text(w), "news");
        keys(w, "Return");
        EXPECT_EQ(pageOf(tab).loads.back(), site.searchURL("news"));
        pages.autoCommit = true;
        w.close();
        test::settleMainContext();
    }
}

// "Quick AI Ask" opens the panel and the address bar for a question: Return there asks the AI about
// the page instead of searching the web. Any other way into the address bar keeps Return for
// addresses and searches.
TEST_F(AddressBarKeysTest, AfterQuickAIAskReturnAsksTheAIAndOtherwiseItSearches) {
    NUVEX_REQUIRE_KEYS();
    struct Case {
        const char* name;
        const char* keysIn;
        bool asks;
    };
    for (const Case& c : {Case{"Ctrl+Shift+Space", "<Control><Shift>space", true},
                          Case{"Alt+Space", "<Alt>space", true}, Case{"Ctrl+L", "<Control>l", false}}) {
        SCOPED_TRACE(c.name);
        BrowserWindow& w = show();
        Tab& tab = *w.view().tabManager().activeTab();
        navigate(tab, "https://page.test/a");
        const auto loads = pageOf(tab).loads;
        keys(w, c.keysIn);
        ASSERT_TRUE(omnibox(w).isEditing());
        EXPECT_EQ(w.view().windowState().showAISidebar.get(), c.asks);
        type(w, "what is this");
        keys(w, "Return");
        test::settleMainContext();
        if (c.asks) {
            EXPECT_EQ(pageOf(tab).loads, loads) << "the page stays where it is";
            auto* panel = dynamic_cast<AISidebarView*>(w.view().aiSidebar());
            ASSERT_NE(panel, nullptr);
            EXPECT_TRUE(panel->noteRow().get_visible()) << "the question reached the panel";
            EXPECT_FALSE(w.view().windowState().pendingAsk.has_value());
            // These tabs have no page to read (no web view): the question waits in the field.
            EXPECT_EQ(text(w), "what is this");
            EXPECT_TRUE(omnibox(w).isEditing());
        } else {
            ASSERT_FALSE(pageOf(tab).loads.empty());
            EXPECT_EQ(pageOf(tab).loads.back(), site.searchURL("what is this"));
            EXPECT_FALSE(w.view().windowState().showAISidebar.get());
        }
        w.close();
        test::settleMainContext();
    }
}

TEST_F(AddressBarKeysTest, AFirstClickTakesTheWholeAddress) {
    NUVEX_REQUIRE_KEYS();
    BrowserWindow& w = show();
    Tab& tab = *w.view().tabManager().activeTab();
    navigate(tab, "https://page.test/long/path");
    ASSERT_TRUE(test::clickWidget(omnibox(w).field()));
    ASSERT_TRUE(omnibox(w).isEditing());
    type(w, "other");
    EXPECT_EQ(text(w), "other");
}

}  // namespace
}  // namespace nuvex
