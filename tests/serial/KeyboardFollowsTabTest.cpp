#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <functional>
#include <ostream>
#include <string>

#include "AppOverRealPagesTest.h"
#include "support/MainLoop.h"
#include "support/ui/UserInput.h"
#include "support/ui/WindowCapture.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/StartPageView.h"

namespace nuvex {
namespace {

// The whole application over real web views, driven with the keys a user presses. The window starts
// from a saved session, so every tab but the one shown waits for its page until it is chosen.
class KeyboardFollowsTabTest : public test::AppOverRealPagesTest {
protected:
    void SetUp() override {
        serveLoggingPages({"one", "two", "three", "dialog"});
        AppOverRealPagesTest::SetUp();
    }
};

// The roads from a page with the keyboard to a tab whose page has no view yet.
struct Road {
    const char* name;
    // Brings the window to the moment before the user leaves the first tab's page.
    void (*prepare)(BrowserWindow& w, const std::function<bool(Tab&, const std::string&)>& loaded);
    const char* keysOut;     // what the user presses to leave the first tab
    std::size_t remaining;   // tabs left after it
    std::size_t shownIndex;  // the tab then shown, whose page had no view
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

Tab& tabAt(BrowserWindow& w, std::size_t index) {
    return *w.view().tabManager().tabs().at(index);
}

const Road kRoads[] = {
    {"CtrlTwoOntoARestoredTab", [](BrowserWindow&, const auto&) {}, "<Control>2", 3, 1},
    {"CtrlWOntoARestoredTab", [](BrowserWindow&, const auto&) {}, "<Control>w", 2, 0},
    {"CtrlTwoOntoASuspendedTab",
     [](BrowserWindow& w, const auto& loaded) {
         ASSERT_TRUE(test::pressKeys(w, "<Control>2"));
         ASSERT_TRUE(loaded(tabAt(w, 1), "/two"));
         ASSERT_TRUE(test::pressKeys(w, "<Control>1"));
         ASSERT_EQ(w.view().tabManager().activeTab(), &tabAt(w, 0));
         // What the tab manager does to a tab left idle.
         tabAt(w, 1).suspend();
         ASSERT_EQ(tabAt(w, 1).page().webView(), nullptr);
     },
     "<Control>2", 3, 1},
};

class KeyboardAfterAViewlessTabTest : public KeyboardFollowsTabTest,
                                      public ::testing::WithParamInterface<Road> {};

// With the keyboard in a page, the user moves to a tab whose page has no view yet (restored at
// start, or suspended): once its page is built, the keyboard goes on in it as it does in a tab
// that has a view, and later switches and a new tab carry it on.
TEST_P(KeyboardAfterAViewlessTabTest, TheKeyboardGoesOnInThePageOnceItsViewIsBuilt) {
    NUVEX_REQUIRE_KEYS();
    const Road& road = GetParam();
    BrowserWindow& w = restore({"/one", "/two", "/three"});
    road.prepare(w, [this](Tab& tab, const std::string& path) { return loaded(tab, path); });
    if (HasFatalFailure()) return;
    clickInto(w, tabAt(w, 0));
    keys(w, road.keysOut);
    ASSERT_EQ(w.view().tabManager().tabs().size(), road.remaining);
    Tab& shown = tabAt(w, road.shownIndex);
    ASSERT_EQ(w.view().tabManager().activeTab(), &shown);
    ASSERT_TRUE(loaded(shown, "/two"));
    expectKeysReachThePage(w, shown, "ok");
    test::captureWindow(w, std::string("keyboard-after-") + road.name);

    // Later switches carry the keyboard to the page shown, one not built yet included.
    if (road.remaining == 3) {
        keys(w, "<Control>1");
        expectKeysReachThePage(w, tabAt(w, 0), "back");
    }
    keys(w, road.remaining == 3 ? "<Control>3" : "<Control>2");
    Tab& last = *w.view().tabManager().activeTab();
    ASSERT_TRUE(loaded(last, "/three"));
    expectKeysReachThePage(w, last, "on");

    // A new tab's field takes what is typed next.
    keys(w, "<Control>t");
    ASSERT_TRUE(test::runUntil([&] { return w.view().startPage() != nullptr; }));
    type(w, "new");
    EXPECT_EQ(std::string(w.view().startPage()->field().get_text()), "new") << keyboardAt(w);
}

INSTANTIATE_TEST_SUITE_P(Roads, KeyboardAfterAViewlessTabTest, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });

// A page raises a dialog while its tab is hidden behind another. When the user shows its tab, the
// dialog takes the keyboard: Return and Escape answer it, and the keyboard then goes on in the page.
TEST_F(KeyboardFollowsTabTest, ADialogRaisedWhileItsTabWasHiddenTakesTheKeyboardWhenItIsShown) {
    NUVEX_REQUIRE_KEYS();
    struct Case {
        const char* name;
        const char* ask;  // the page's script
        const char* key;
        const char* answer;  // the page's title once answered
    };
    const Case cases[] = {
        {"alert, Return", "alert('From a hidden tab')", "Return", "answered undefined"},
        {"alert, Escape", "alert('From a hidden tab')", "Escape", "answered undefined"},
        {"confirm, Return", "confirm('Still there?')", "Return", "answered true"},
        {"confirm, Escape", "confirm('Still there?')", "Escape", "answered false"},
    };
    BrowserWindow& w = restore({"/dialog", "/one"});
    Tab& asking = tabAt(w, 0);
    Tab& other = tabAt(w, 1);
    bool raised = false;
    const gulong handler =
        g_signal_connect(asking.page().webView(), "script-dialog",
                         G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, gpointer flag) {
                             *static_cast<bool*>(flag) = true;
                             return FALSE;  // the engine shows its own dialog
                         }),
                         &raised);
    keys(w, "<Control>2");
    ASSERT_TRUE(loaded(other, "/one"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clickInto(w, other);
        raised = false;
        evaluate(asking,
                 std::string("setTimeout(() => { document.title = 'answered ' + ") + c.ask + "; }, 0), 1");
        ASSERT_TRUE(test::runUntil([&] { return raised; }));

        keys(w, "<Control>1");
        ASSERT_EQ(w.view().tabManager().activeTab(), &asking);
        GtkWidget* view = GTK_WIDGET(asking.page().webView());
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(view); }));
        Gtk::Widget* focus = w.get_focus();
        EXPECT_TRUE(focus && gtk_widget_is_ancestor(focus->gobj(), view))
            << "the dialog has no keyboard; it is on " << keyboardAt(w);
        test::captureWindow(w, "dialog-of-a-hidden-tab");
        keys(w, c.key);
        EXPECT_TRUE(test::runUntil([&] { return asking.title.get() == c.answer; }, std::chrono::seconds(5)))
            << asking.title.get() << "; the keyboard is on " << keyboardAt(w);
        // A dialog still open blocks its page's scripts, and the cases after it.
        if (asking.title.get() != c.answer) break;
        expectKeysReachThePage(w, asking, "z");
        keys(w, "<Control>2");
    }
    g_signal_handler_disconnect(asking.page().webView(), handler);
}

}  // namespace
}  // namespace nuvex
