// The link menu of a real page in the whole application: a right click through the X server, the
// engine's own menu, and our entry in it. It runs alone: the pointer is shared by the display.
#include <gio/gio.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "browser/MainQueue.h"
#include "content/ContentExtractor.h"
#include "design/SystemAppearance.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/TempHome.h"
#include "support/ui/AppOverPages.h"
#include "support/ui/FakePage.h"
#include "support/ui/Gtk.h"
#include "support/ui/TestWebView.h"
#include "support/ui/UserInput.h"
#include "support/ui/WindowCapture.h"
#include "views/app/BrowserWindow.h"
#include "views/app/KelvoNuvexApp.h"

namespace nuvex {
namespace {

using test::runUntil;

// Serves a page with one link and the page it leads to from a local server, and builds the whole
// application over real engine pages, so that a right click reaches the engine's own link menu.
class LinkMenuTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        test::ensureGtk();
        // The link sits at 40,40 with an 80px line height, so the point 120,80 that the test
        // right-clicks lies on its text rather than on the empty body.
        server.route("/links", test::PageServer::Response{
                                   200, "text/html; charset=utf-8",
                                   "<!doctype html><title>Links</title><body style='margin:0'>"
                                   "<a id='l' href='/target' style='position:absolute;left:40px;top:40px;"
                                   "font-size:60px;line-height:80px'>Target link</a></body>"});
        server.route("/target", test::PageServer::Response{200, "text/html; charset=utf-8",
                                                           "<!doctype html><title>Target</title><p>here</p>"});
    }

    // Each call builds a fresh application over the fixture's page factory and search site, with
    // downloads going to a folder under the temporary data home.
    Glib::RefPtr<KelvoNuvexApp> makeApp() {
        return test::appOverPages(pages, site, appDataDir(), dataHome() / "Downloads");
    }

    // Chooses the link menu's new-window entry, as a click on it in the menu does, and keeps the
    // menu from showing. Counts the entries that would open a new window, ours and the engine's.
    struct MenuSeen {
        int ours = 0;
        int engines = 0;
    };
    // Walks every menu item, counting the engine's stock new-window entries and ours, which are
    // found by action name. Returning TRUE tells the engine the signal was handled, so no menu is
    // shown and the pointer is left free.
    static gboolean chooseNewWindow(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer data) {
        auto* seen = static_cast<MenuSeen*>(data);
        GAction* chosen = nullptr;
        for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
            if (webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW)
                ++seen->engines;
            GAction* action = webkit_context_menu_item_get_gaction(item);
            if (action && std::string(g_action_get_name(action)) == "open-link-in-new-window") {
                ++seen->ours;
                chosen = action;
            }
        }
        // The action is activated only when our entry was found. With no entry, `ours` stays 0 and
        // the test fails on its count instead of here.
        if (chosen) g_action_activate(chosen, nullptr);
        return TRUE;
    }

    // Members are built in declaration order: `site` reads `server`'s address and `pages` takes
    // `store`, so this order must hold.
    test::PageServer server;
    SearchSite site{server.url("/")};
    ProfileStore store{dataHome() / "website-data", dataHome() / "website-cache"};
    // Every page the factory makes gets the content extractor installed in its user content
    // manager.
    WebKitPageFactory pages{store, [](WebKitUserContentManager* manager) {
                                ContentExtractor::install(manager, test::builtResourceBundle());
                            }};
};

TEST_F(LinkMenuTest, OpenLinkInNewWindowOpensTheLinkInANewWindowOfTheSameProfile) {
    if (!test::canPressKeys()) GTEST_SKIP() << "no XTEST display";
    // Each pass starts a new application, so windows and tabs from the normal-window pass never
    // reach the private one.
    for (bool fromPrivate : {false, true}) {
        SCOPED_TRACE(fromPrivate ? "private window" : "normal window");
        auto app = makeApp();
        // Only a broken run reaches this: it ends the run so that the test fails instead of hanging.
        const guint guard = g_timeout_add_seconds(
            60, +[](gpointer a) -> gboolean {
                static_cast<KelvoNuvexApp*>(a)->quit();
                return G_SOURCE_REMOVE;
            },
            app.get());
        MenuSeen seen;
        std::size_t windowsAfter = 0, tabsOfFirstAfter = 0;
        std::optional<std::string> opened;
        // This starts opposite to the expected value, so a run that opens no new window fails the
        // final privacy check rather than passing it by default.
        bool openedPrivate = !fromPrivate;
        bool started = false;
        // The `true` connects the handler after the default one, so the application's own
        // activation has already run.
        app->signal_activate().connect(
            [&] {
                // Activation can be emitted more than once. `std::exchange` lets only the first
                // emission start the scenario.
                if (std::exchange(started, true)) return;
                // Deferred to an idle callback, so the activate handlers have returned before the
                // test starts driving the loop.
                Glib::signal_idle().connect_once([&] {
                    if (fromPrivate) app->activate_action("new-private-window");
                    BrowserWindow* first = app->focusedWindow();
                    ASSERT_NE(first, nullptr);
                    ASSERT_EQ(first->view().profile().isPrivate, fromPrivate);
                    Tab* tab = &first->view().tabManager().newTab(server.url("/links"), Select::yes);
                    ASSERT_TRUE(runUntil([&] { return tab->url.get() == server.url("/links") && !tab->isLoading.get(); }))
                        << tab->url.get().value_or("(none)") << " loading " << tab->isLoading.get();
                    ASSERT_TRUE(test::waitForPaint(*first));
                    WebKitWebView* view = tab->page().webView();
                    // `seen` lives on this pass's stack and outlives `app->run`, so the handler's
                    // pointer stays valid for the whole run.
                    g_signal_connect(view, "context-menu", G_CALLBACK(&LinkMenuTest::chooseNewWindow), &seen);
                    const std::size_t windowsBefore = app->browserWindows().size();
                    const std::size_t tabsBefore = first->view().tabManager().tabs().size();
                    Gtk::Widget* widget = Glib::wrap(GTK_WIDGET(view));
                    // Button 3 is a right click, which makes the engine emit "context-menu".
                    ASSERT_TRUE(test::clickAt(*widget, 120, 80, 3));
                    // The wait's result is not asserted. On a timeout, the counts taken below
                    // still drive the final checks, which then fail.
                    runUntil([&] {
                        return app->browserWindows().size() > windowsBefore &&
                               app->browserWindows().front()->view().tabManager().activeTab() &&
                               app->browserWindows().front()->view().tabManager().activeTab()->url.get() ==
                                   server.url("/target");
                    });
                    // Differences, not totals: the private pass already has two windows before the
                    // click, yet should still count one new window.
                    windowsAfter = app->browserWindows().size() - windowsBefore;
                    tabsOfFirstAfter = first->view().tabManager().tabs().size() - tabsBefore;
                    BrowserWindow* newest = app->browserWindows().front();
                    // When no window was added, `front()` is still the first window, so nothing is
                    // recorded and `opened` stays empty.
                    if (newest != first) {
                        opened = newest->view().tabManager().activeTab()->url.get();
                        openedPrivate = newest->view().profile().isPrivate;
                        EXPECT_EQ(newest->view().tabManager().tabs().size(), 1u);
                        test::captureWindow(*newest, fromPrivate ? "link-new-private-window" : "link-new-window");
                    }
                    app->quitAll();
                });
            },
            true);
        char name[] = "kelvo-nuvex";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(app->run(1, argv), 0);
        // A guard that fired has already removed itself by returning G_SOURCE_REMOVE. It is
        // removed here only while still pending.
        if (g_main_context_find_source_by_id(nullptr, guard)) g_source_remove(guard);
        EXPECT_EQ(seen.ours, 1);
        EXPECT_EQ(seen.engines, 0) << "the engine's entry opens a tab in the same window";
        EXPECT_EQ(windowsAfter, 1u);
        // The new tab must open in its own window; a tab added to the first window counts as a
        // failure.
        EXPECT_EQ(tabsOfFirstAfter, 0u);
        EXPECT_EQ(opened, server.url("/target"));
        EXPECT_EQ(openedPrivate, fromPrivate);
    }
}

}  // namespace
}  // namespace nuvex
