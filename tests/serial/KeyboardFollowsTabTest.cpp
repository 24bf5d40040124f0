#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "browser/MainQueue.h"
#include "browser/SessionFile.h"
#include "content/ContentExtractor.h"
#include "design/SystemAppearance.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/TempHome.h"
#include "support/ui/AppOverPages.h"
#include "support/ui/TestWebView.h"
#include "support/ui/UserInput.h"
#include "support/ui/WindowCapture.h"
#include "views/WindowFixture.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/StartPageView.h"

namespace nuvex {
namespace {

// Each page logs the keys and clicks it receives, and is tall enough for Space to scroll it.
std::string loggingPage(const std::string& title) {
    return "<!doctype html><title>" + title +
           "</title><script>window.keys = ''; window.clicks = 0;"
           "addEventListener('keydown', e => { if (e.key != 'Control') window.keys += e.key; });"
           "addEventListener('click', () => { ++window.clicks; });</script><h1>Page " +
           title + "</h1><div style='height:6000px'></div>";
}

// The whole application over real web views and a loopback page server, driven with the keys a
// user presses. The window starts from a saved session, so every tab but the one shown waits for
// its page until it is chosen.
class KeyboardFollowsTabTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        test::ensureGtk();
        for (const char* page : {"one", "two", "three", "dialog"})
            server.route(std::string("/") + page, {200, "text/html; charset=utf-8", loggingPage(page)});
        app = test::appOverPages(pages, site, appDataDir(), dataHome() / "Downloads");
        ASSERT_TRUE(app->register_application());
    }
    void TearDown() override {
        for (BrowserWindow* w : app->browserWindows()) w->close();
        test::drainMainContext();
        app->themeEngine().flush();
        app.reset();
    }

    // A window brought back from a saved session of these pages, the first one shown and loaded.
    BrowserWindow& restore(const std::vector<std::string>& paths) {
        std::string tabs;
        for (const auto& path : paths)
            tabs += std::string(tabs.empty() ? "" : ",") + R"({"url":")" + server.url(path) +
                    R"(","pinned":false})";
        test::writeFile(SessionFile::fileFor(appDataDir(), Profile::defaultProfile()),
                        R"({"tabs":[)" + tabs + R"(],"activeIndex":0})");
        BrowserWindow& w = app->openWindow(Profile::defaultProfile());
        EXPECT_TRUE(test::showAndSettle(w, 1200, 800));
        EXPECT_EQ(w.view().tabManager().tabs().size(), paths.size());
        Tab& first = *w.view().tabManager().activeTab();
        EXPECT_TRUE(loaded(first, paths.front()));
        return w;
    }

    static std::string evaluate(Tab& tab, const std::string& script) {
        return tab.page().webView() ? test::evaluateIn(tab.page().webView(), script).value_or("") : "";
    }
    bool loaded(Tab& tab, const std::string& path) {
        return test::runUntil([&] {
            return tab.page().webView() && tab.url.get() == server.url(path) && !tab.isLoading.get() &&
                   tab.title.get() == path.substr(1);
        });
    }
    static void keys(BrowserWindow& w, const char* accelerator) {
        ASSERT_TRUE(test::pressKeys(w, accelerator));
    }
    static void type(BrowserWindow& w, const char* text) { ASSERT_TRUE(test::typeText(w, text)); }
    // Where the window's keyboard is, for a failure message.
    static std::string keyboardAt(BrowserWindow& w) {
        Gtk::Widget* focus = w.get_focus();
        return focus ? G_OBJECT_TYPE_NAME(focus->gobj()) : "nowhere";
    }

    // Clicks into the page of `tab`, as a user does before reading or typing there, and waits until
    // the page has the click.
    static void clickInto(BrowserWindow& w, Tab& tab) {
        Gtk::Widget* view = Glib::wrap(GTK_WIDGET(tab.page().webView()));
        const std::string clicks = evaluate(tab, "window.clicks");
        // The pointer comes to rest over the page before the button goes down, as a hand moves it:
        // the engine may miss a press that arrives in the same frame as the pointer entering.
        ASSERT_TRUE(test::movePointerOver(*view));
        ASSERT_TRUE(test::clickWidget(*view));
        ASSERT_TRUE(test::runUntil([&] {
            return w.get_focus() == view && evaluate(tab, "window.clicks") != clicks;
        })) << keyboardAt(w);
    }

    // The page of `tab` has the keyboard as a user sees it: Space scrolls it, and letters typed
    // reach it.
    void expectKeysReachThePage(BrowserWindow& w, Tab& tab, const std::string& letters) {
        SCOPED_TRACE("keys in " + tab.title.get());
        Gtk::Widget* view = Glib::wrap(GTK_WIDGET(tab.page().webView()));
        if (!test::runUntil([&] { return w.get_focus() == view; }, std::chrono::seconds(5))) {
            ADD_FAILURE() << "the page has no keyboard; it is on " << keyboardAt(w);
            return;
        }
        // The engine tells the page it has the keyboard on its own schedule; a user sees the caret
        // or the focus ring first.
        EXPECT_TRUE(test::runUntil([&] { return evaluate(tab, "document.hasFocus()") == "true"; }));
        // A page brought back from a suspension puts back the place kept in its history entry once
        // it has been drawn, which would cut a scroll short; a user sees the page first. The answer
        // may come after a broken test gave up waiting.
        auto drawn = std::make_shared<bool>(false);
        webkit_web_view_call_async_javascript_function(
            tab.page().webView(),
            "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));",
            -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject*, GAsyncResult*, gpointer flag) {
                std::unique_ptr<std::shared_ptr<bool>> held(static_cast<std::shared_ptr<bool>*>(flag));
                **held = true;
            },
            new std::shared_ptr<bool>(drawn));
        ASSERT_TRUE(test::runUntil([&] { return *drawn; }));
        ASSERT_TRUE(test::waitForPaint(w));
        evaluate(tab, "window.keys = '', scrollTo(0, 0), 1");
        keys(w, "space");
        EXPECT_TRUE(test::runUntil([&] { return evaluate(tab, "scrollY > 0") == "true"; }))
            << "Space did not scroll; the keyboard is on " << keyboardAt(w) << ", the page had "
            << evaluate(tab, "window.keys");
        type(w, letters.c_str());
        EXPECT_TRUE(test::runUntil([&] { return evaluate(tab, "window.keys") == "\" " + letters + "\""; }))
            << evaluate(tab, "window.keys") << "; the keyboard is on " << keyboardAt(w);
    }

    test::PageServer server;
    SearchSite site{server.url("/")};
    ProfileStore store{dataHome() / "website-data", dataHome() / "website-cache"};
    WebKitPageFactory pages{store, [](WebKitUserContentManager* manager) {
                                ContentExtractor::install(manager, test::builtResourceBundle());
                            }};
    Glib::RefPtr<KelvoNuvexApp> app;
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
