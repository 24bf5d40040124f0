#include <gtest/gtest.h>

#include <functional>

#include "app/WindowState.h"
#include "browser/MainQueue.h"
#include "content/ContentExtractor.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "platform/WebViewHost.h"
#include "services/SecureKeyStore.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/ui/AppOverPages.h"
#include "support/ui/TestWebView.h"
#include "viewmodels/AISidebarController.h"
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
    // The first item of the window's menu bar ("File"), or null.
    static Gtk::Widget* menuBarItem(BrowserWindow& w) {
        std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* widget) -> GtkWidget* {
            if (GTK_IS_POPOVER_MENU_BAR(widget)) return widget;
            for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
                if (GtkWidget* found = find(c)) return found;
            }
            return nullptr;
        };
        GtkWidget* bar = find(GTK_WIDGET(w.gobj()));
        GtkWidget* item = bar ? gtk_widget_get_first_child(bar) : nullptr;
        return item ? Glib::wrap(item) : nullptr;
    }
    // What has the keyboard in `w`, for a failure to name.
    static std::string focusName(BrowserWindow& w) {
        Gtk::Widget* focus = w.get_focus();
        return focus ? G_OBJECT_TYPE_NAME(focus->gobj()) : "nothing";
    }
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
        // The window brings back what the one before left, the search it was still loading included.
        const std::size_t before = w.view().tabManager().tabs().size();
        pages.autoCommit = false;
        keys(w, "<Control>t");
        Tab& tab = *w.view().tabManager().activeTab();
        ASSERT_EQ(w.view().tabManager().tabs().size(), before + 1);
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
    const std::string question = "what is this";
    for (const Case& c : {Case{"Ctrl+Shift+Space", "<Control><Shift>space", true},
                          Case{"Alt+Space", "<Alt>space", true}, Case{"Ctrl+L", "<Control>l", false}}) {
        SCOPED_TRACE(c.name);
        BrowserWindow& w = show();
        Tab& tab = *w.view().tabManager().activeTab();
        navigate(tab, "https://page.test/a");
        const auto loads = pageOf(tab).loads;
        keys(w, c.keysIn);
        // As a user does: type once the field shows it has the keyboard, press Return once the
        // question shows in it.
        ASSERT_TRUE(test::runUntil([&] { return omnibox(w).isEditing(); }, std::chrono::seconds(10)))
            << "the keyboard is on " << focusName(w);
        EXPECT_EQ(w.view().windowState().showAISidebar.get(), c.asks);
        type(w, question.c_str());
        ASSERT_TRUE(test::runUntil([&] { return text(w) == question; }, std::chrono::seconds(10)))
            << "the field shows \"" << text(w) << "\", the keyboard is on " << focusName(w);
        keys(w, "Return");
        test::settleMainContext();
        if (c.asks) {
            auto* panel = dynamic_cast<AISidebarView*>(w.view().aiSidebar());
            ASSERT_NE(panel, nullptr);
            EXPECT_TRUE(
                test::runUntil([&] { return panel->noteRow().get_visible(); }, std::chrono::seconds(10)))
                << "the question reached the panel";
            EXPECT_EQ(pageOf(tab).loads, loads) << "the page stays where it is";
            EXPECT_FALSE(w.view().windowState().pendingAsk.has_value());
            // These tabs have no page to read (no web view): the question waits in the field.
            EXPECT_EQ(text(w), question);
            EXPECT_TRUE(omnibox(w).isEditing());
        } else {
            ASSERT_FALSE(pageOf(tab).loads.empty());
            EXPECT_EQ(pageOf(tab).loads.back(), site.searchURL(question));
            EXPECT_FALSE(w.view().windowState().showAISidebar.get());
        }
        w.close();
        test::settleMainContext();
    }
}

// The mouse resting on, or passing over, the menu bar while the user types into the address bar
// takes nothing from them: the field keeps the keyboard and the text, and Return acts on it. With
// nothing focused, the pointer over the menu bar does not hand the keyboard to it either.
TEST_F(AddressBarKeysTest, TheMouseOverTheMenuBarLeavesTheKeyboardWhereItWas) {
    NUVEX_REQUIRE_KEYS();
    struct Case {
        const char* name;
        const char* keysIn;
        bool asks;
    };
    for (const Case& c :
         {Case{"Quick AI Ask", "<Control><Shift>space", true}, Case{"Ctrl+L", "<Control>l", false}}) {
        SCOPED_TRACE(c.name);
        BrowserWindow& w = show();
        Tab& tab = *w.view().tabManager().activeTab();
        navigate(tab, "https://page.test/a");
        Gtk::Widget* item = menuBarItem(w);
        ASSERT_NE(item, nullptr);
        keys(w, c.keysIn);
        ASSERT_TRUE(omnibox(w).isEditing());
        type(w, "what is");
        ASSERT_TRUE(test::movePointerOver(*item));
        EXPECT_TRUE(omnibox(w).isEditing()) << "the keyboard is on " << focusName(w);
        type(w, " this");
        EXPECT_EQ(text(w), "what is this");
        keys(w, "Return");
        test::settleMainContext();
        if (c.asks) {
            auto* panel = dynamic_cast<AISidebarView*>(w.view().aiSidebar());
            ASSERT_NE(panel, nullptr);
            EXPECT_TRUE(panel->noteRow().get_visible()) << "the question reached the panel";
        } else {
            EXPECT_EQ(pageOf(tab).loads.back(), site.searchURL("what is this"));
        }
        w.close();
        test::settleMainContext();
    }
    SCOPED_TRACE("nothing focused");
    BrowserWindow& w = show();
    navigate(*w.view().tabManager().activeTab(), "https://page.test/b");
    ASSERT_EQ(w.get_focus(), nullptr);
    Gtk::Widget* item = menuBarItem(w);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test::movePointerOver(*item));
    EXPECT_EQ(w.get_focus(), nullptr) << "the keyboard is on " << focusName(w);

    // The menus stay the user's to open from the keyboard or with a click, and keep the keyboard.
    auto inMenuBar = [&] {
        Gtk::Widget* focus = w.get_focus();
        return focus && gtk_widget_get_ancestor(focus->gobj(), GTK_TYPE_POPOVER_MENU_BAR);
    };
    keys(w, "F10");
    EXPECT_TRUE(test::runUntil(inMenuBar, std::chrono::seconds(10)))
        << "F10: the keyboard is on " << focusName(w);
    keys(w, "Escape");
    keys(w, "Escape");
    ASSERT_TRUE(test::clickWidget(*item));
    EXPECT_TRUE(test::runUntil(inMenuBar, std::chrono::seconds(10)))
        << "a click: the keyboard is on " << focusName(w);
    keys(w, "Escape");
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

// The whole application over real web views and a loopback page server, registered but not run,
// with a key for the AI in the vault; the test drives its window with the keys a user presses. A
// new tab shows the home page, where there is no page for the AI to read.
class AddressBarOverRealPagesTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        test::ensureGtk();
        server.route(
            "/lighthouses",
            test::PageServer::Response{200, "text/html; charset=utf-8",
                                       "<!doctype html><title>Lighthouses</title><p>The tallest ones.</p>"});
        SecureKeyStore(appDataDir() / "vault.kv").saveKeys({{"openai", "sk-test-0123456789"}});
        app = test::appOverPages(pages, site, appDataDir(), dataHome() / "Downloads");
        ASSERT_TRUE(app->register_application());
    }
    void TearDown() override {
        for (BrowserWindow* w : app->browserWindows()) w->close();
        test::drainMainContext();
        app->themeEngine().flush();
        app.reset();
    }

    BrowserWindow& show() {
        BrowserWindow& w = app->openWindow(Profile::defaultProfile());
        EXPECT_TRUE(test::showAndSettle(w, 1200, 800));
        return w;
    }
    // Opens a new tab with Ctrl+T and waits for its home page; the AI panel is closed.
    static void newHomeTab(BrowserWindow& w, const std::string& home) {
        if (w.view().windowState().showAISidebar.get()) keys(w, "<Control><Shift>a");
        keys(w, "<Control>t");
        Tab& tab = *w.view().tabManager().activeTab();
        ASSERT_TRUE(test::runUntil([&] { return tab.url.get() == home && !tab.isLoading.get(); }));
        ASSERT_FALSE(w.view().windowState().showAISidebar.get());
        ASSERT_FALSE(omnibox(w).isEditing());
    }

    static OmniboxView& omnibox(BrowserWindow& w) { return w.view().toolbar()->omnibox(); }
    static std::string text(BrowserWindow& w) { return omnibox(w).field().get_text(); }
    static void keys(BrowserWindow& w, const char* accelerator) {
        ASSERT_TRUE(test::pressKeys(w, accelerator));
    }
    static void type(BrowserWindow& w, const std::string& text) { ASSERT_TRUE(test::typeText(w, text)); }

    // The panel's note about the question just asked where there is no page to read; the field
    // keeps the question and the keyboard.
    static void expectRefused(BrowserWindow& w, const std::string& question) {
        auto* panel = dynamic_cast<AISidebarView*>(w.view().aiSidebar());
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->noteRow().get_visible());
        EXPECT_EQ(std::string(panel->noteLabel().get_text()), AISidebarController::kNoPageText);
        EXPECT_EQ(text(w), question);
        EXPECT_TRUE(omnibox(w).isEditing());
        Gtk::Widget* focus = w.get_focus();
        EXPECT_TRUE(focus && focus->is_ancestor(omnibox(w).field()));
    }
    // Presses Return and waits until the active tab shows `url`, or the wait ends without it.
    static void openWithReturn(BrowserWindow& w, const std::string& url) {
        keys(w, "Return");
        Tab& tab = *w.view().tabManager().activeTab();
        test::runUntil([&] { return tab.url.get() == url && !tab.isLoading.get(); },
                       std::chrono::seconds(10));
        EXPECT_EQ(tab.url.get().value_or(""), url);
    }

    // The address as a user types it, without the scheme.
    std::string typedAddress() const {
        return server.url("/lighthouses").substr(std::string("http://").size());
    }

    test::PageServer server;
    SearchSite site{server.url("/")};
    ProfileStore store{dataHome() / "website-data", dataHome() / "website-cache"};
    WebKitPageFactory pages{store, [](WebKitUserContentManager* manager) {
                                ContentExtractor::install(manager, test::builtResourceBundle());
                            }};
    Glib::RefPtr<KelvoNuvexApp> app;
};

// Every way into the address field takes all of its text, so what is typed next replaces it: also
// when the field still has the keyboard, holding a question the AI could not answer.
TEST_F(AddressBarOverRealPagesTest, EveryWayIntoTheFieldTakesAllOfItsText) {
    NUVEX_REQUIRE_KEYS();
    const std::string question = "What is the tallest lighthouse";
    struct Case {
        const char* name;
        std::function<void(BrowserWindow&)> enter;
        std::string typed;
        bool opens;
    };
    const Case cases[] = {
        {"Ctrl+L", [](BrowserWindow& w) { keys(w, "<Control>l"); }, typedAddress(), true},
        {"Focus Address Bar command", [](BrowserWindow& w) { w.activate_action("win.focus-address-bar"); },
         typedAddress(), true},
        {"Quick AI Ask", [](BrowserWindow& w) { keys(w, "<Control><Shift>space"); }, "How tall is it", false},
    };
    BrowserWindow& w = show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newHomeTab(w, site.homeURL());
        keys(w, "<Control>l");
        type(w, question);
        keys(w, "<Alt>Return");
        expectRefused(w, question);

        c.enter(w);
        type(w, c.typed);
        EXPECT_EQ(text(w), c.typed) << "typed over the question, not after it";
        if (c.opens) openWithReturn(w, server.url("/lighthouses"));
    }
}

// Quick AI Ask readies the field for one question. Once the AI has refused it, the field keeps it,
// but an address typed over it opens like any other.
TEST_F(AddressBarOverRealPagesTest, QuickAIAskLastsOneQuestion) {
    NUVEX_REQUIRE_KEYS();
    const std::string question = "What is the tallest lighthouse";
    struct Case {
        const char* name;
        std::function<void(BrowserWindow&)> ask;
    };
    const Case cases[] = {
        {"Return", [](BrowserWindow& w) { keys(w, "Return"); }},
        {"Alt+Return", [](BrowserWindow& w) { keys(w, "<Alt>Return"); }},
        {"Ask AI button", [](BrowserWindow& w) { ASSERT_TRUE(test::clickWidget(omnibox(w).askButton())); }},
    };
    BrowserWindow& w = show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newHomeTab(w, site.homeURL());
        keys(w, "<Control><Shift>space");
        type(w, question);
        c.ask(w);
        expectRefused(w, question);

        keys(w, "<Control>a");
        type(w, typedAddress());
        ASSERT_EQ(text(w), typedAddress());
        openWithReturn(w, server.url("/lighthouses"));
        EXPECT_FALSE(omnibox(w).isEditing());
    }
}

// The field the user asked for keeps the keyboard and what they type in it while the page behind
// it goes on loading: a load that commits, or finishes, after the field was taken replaces neither,
// also when the page asks for the focus of one of its own fields.
TEST_F(AddressBarOverRealPagesTest, ALoadThatCommitsOrFinishesWhileTheUserTypesLeavesTheField) {
    NUVEX_REQUIRE_KEYS();
    enum class Arrives { whole, rest };  // the page not yet committed, or committed and still loading
    struct Case {
        const char* name;
        const char* keysIn;
        Arrives arrives;
    };
    const Case cases[] = {
        {"Quick AI Ask, then the page commits", "<Control><Shift>space", Arrives::whole},
        {"Quick AI Ask, then the page finishes", "<Control><Shift>space", Arrives::rest},
        {"Ctrl+L, then the page commits", "<Control>l", Arrives::whole},
        {"Ctrl+L, then the page finishes", "<Control>l", Arrives::rest},
    };
    const std::string typed = "what is this";
    const std::string page = "<!doctype html><title>Slow</title><p>A slow page <input autofocus>";
    BrowserWindow& w = show();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RequestGate gate;
        const std::string path = "/slow" + std::to_string(n++);
        if (c.arrives == Arrives::whole) {
            server.route(path, [wait = gate.waiter(), page](const test::PageServer::Request&) {
                wait();
                return test::PageServer::Response{200, "text/html; charset=utf-8", page + "</p>"};
            });
        } else {
            server.routeHeld(path, page, "</p>", gate);
        }
        newHomeTab(w, site.homeURL());
        Tab& tab = *w.view().tabManager().activeTab();
        keys(w, "<Control>l");
        type(w, typedAddress());
        openWithReturn(w, server.url("/lighthouses"));
        keys(w, "<Control>l");
        type(w, server.url(path).substr(std::string("http://").size()));
        keys(w, "Return");
        if (c.arrives == Arrives::whole)
            ASSERT_TRUE(test::runUntil([&] { return gate.waiting() > 0; }));
        else
            ASSERT_TRUE(
                test::runUntil([&] { return tab.url.get() == server.url(path) && tab.isLoading.get(); }));

        keys(w, c.keysIn);
        ASSERT_TRUE(omnibox(w).isEditing());
        type(w, typed);
        gate.open();
        ASSERT_TRUE(
            test::runUntil([&] { return tab.url.get() == server.url(path) && !tab.isLoading.get(); }));
        test::settleMainContext();
        EXPECT_TRUE(omnibox(w).isEditing());
        EXPECT_EQ(text(w), typed);
        Gtk::Widget* focus = w.get_focus();
        EXPECT_TRUE(focus && focus->is_ancestor(omnibox(w).field()));
        keys(w, "Escape");
    }
}

}  // namespace
}  // namespace nuvex

namespace nuvex {
namespace {

// A field of the page keeps the keyboard across a visit to the menu bar: F10 or a click on File,
// then Escape, and the letters typed next land in the field, after what was typed before.
TEST_F(AddressBarOverRealPagesTest, AFieldOfThePageGetsTheKeyboardBackWhenAMenuCloses) {
    NUVEX_REQUIRE_KEYS();
    server.route("/form", test::PageServer::Response{
                              200, "text/html; charset=utf-8",
                              "<!doctype html><title>Form</title><body style='margin:0'>"
                              "<input id=f style='position:fixed;left:0;top:0;width:400px;height:60px'>"});
    BrowserWindow& w = show();
    keys(w, "<Control>l");
    type(w, server.url("/form").substr(std::string("http://").size()));
    openWithReturn(w, server.url("/form"));
    WebViewHost* host = w.view().webContent();
    ASSERT_NE(host, nullptr);
    WebKitWebView* view = host->hostedWebView();
    ASSERT_NE(view, nullptr);
    const auto value = [&] {
        return test::evaluateIn(view, "document.getElementById('f').value").value_or("");
    };
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"F10", [&] { keys(w, "F10"); }},
        {"a click on File",
         [&] {
             GtkWidget* bar = gtk_widget_get_first_child(GTK_WIDGET(w.gobj()));
             while (bar && !GTK_IS_POPOVER_MENU_BAR(bar)) bar = gtk_widget_get_next_sibling(bar);
             ASSERT_NE(bar, nullptr);
             ASSERT_TRUE(test::clickWidget(*Glib::wrap(gtk_widget_get_first_child(bar))));
         }},
    };
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gtk::Widget* content = Glib::wrap(GTK_WIDGET(view));
        // At the right end of the field, so the caret goes after what it holds.
        ASSERT_TRUE(test::clickAt(*content, 390, 30, 1));
        ASSERT_TRUE(
            test::runUntil([&] { return test::evaluateIn(view, "document.activeElement.id") == "\"f\""; }));
        type(w, "ab");
        // As a user does: the menu once the letters show, typing on once the caret is back.
        ASSERT_TRUE(
            test::runUntil([&] { return value() == "\"" + expected + "ab\""; }, std::chrono::seconds(10)))
            << "the field holds " << value();
        c.open();
        ASSERT_TRUE(test::runUntil([&] {
            Gtk::Widget* focus = w.get_focus();
            return focus && gtk_widget_get_ancestor(focus->gobj(), GTK_TYPE_POPOVER);
        })) << "a menu took the keyboard";
        keys(w, "Escape");
        EXPECT_TRUE(test::runUntil(
            [&] {
                return test::evaluateIn(view, "document.hasFocus() && document.activeElement.id === 'f'") ==
                       "true";
            },
            std::chrono::seconds(10)))
            << "the keyboard is on "
            << (w.get_focus() ? G_OBJECT_TYPE_NAME(w.get_focus()->gobj()) : "nothing");
        type(w, "cd");
        expected += "abcd";
        EXPECT_TRUE(
            test::runUntil([&] { return value() == "\"" + expected + "\""; }, std::chrono::seconds(10)))
            << "the field holds " << value();
    }
}

}  // namespace
}  // namespace nuvex
