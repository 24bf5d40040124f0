#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

#include "app/WindowState.h"
#include "platform/GObjectRef.h"
#include "platform/WebViewHost.h"
#include "support/MainLoop.h"
#include "support/ui/UserInput.h"
#include "support/ui/WindowCapture.h"
#include "views/RealPageWindow.h"

namespace nuvex {
namespace {

// A window over real web views, switched between two tabs by the commands of Ctrl+1 / Ctrl+2 and
// typed into as a user types, to the reader and back, then a tab closed: every tab's view stays in
// the window, realized, while its tab lives; the one shown fills the window and has the keyboard.
class TabSwitchInWindowTest : public test::RealPageWindow {
protected:
    TabSwitchInWindowTest() {
        server.route("/", {200, "text/html; charset=utf-8", "<title>Home</title><p>home</p>"});
        for (const char* name : {"one", "two"})
            server.route(std::string("/") + name,
                         {200, "text/html; charset=utf-8",
                          std::string("<title>") + name + "</title><style>html{background:" +
                              (name == std::string("one") ? "#c83232" : "#3264c8") +
                              "}</style><h1>Page " + name + "</h1><input id=field autofocus>"});
    }

    static std::string typed(Tab& tab) { return evaluate(tab, "document.getElementById('field').value"); }
};

TEST_F(TabSwitchInWindowTest, EveryTabsViewStaysInTheWindowAndTheShownOneHasTheKeyboard) {
    if (!test::canPressKeys()) GTEST_SKIP() << "no XTEST display";
    BrowserWindowView& v = open();
    TabManager& tabs = v.tabManager();
    v.openInActiveTab(server.url("/one"));
    Tab& one = *tabs.activeTab();
    ASSERT_TRUE(test::runUntil([&] { return one.title.get() == "one" && !one.isLoading.get(); }));
    v.openInNewTab(server.url("/two"));
    Tab& two = *tabs.activeTab();
    ASSERT_TRUE(test::runUntil([&] { return two.title.get() == "two" && !two.isLoading.get(); }));
    v.focusContent();

    WebViewHost* host = v.webContent();
    ASSERT_NE(host, nullptr);
    GtkWindow* gtkWindow = GTK_WINDOW(window->gobj());
    struct Step {
        const char* action;
        Tab& shown;
        Tab& left;
        const char* letter;
    };
    for (int round = 0; round < 3; ++round) {
        for (const Step& step : {Step{"win.show-tab-1", one, two, "a"}, Step{"win.show-tab-2", two, one, "b"}}) {
            SCOPED_TRACE(std::string(step.action) + ", round " + std::to_string(round));
            window->activate_action(step.action);
            ASSERT_TRUE(test::runUntil([&] { return tabs.activeTab() == &step.shown; }));
            GtkWidget* shown = GTK_WIDGET(step.shown.page().webView());
            GtkWidget* left = GTK_WIDGET(step.left.page().webView());
            ASSERT_EQ(v.webContent(), host);
            EXPECT_EQ(host->hostedWebView(), step.shown.page().webView());
            EXPECT_EQ(gtk_widget_get_parent(left), GTK_WIDGET(host->gobj())) << "the view left stays in the window";
            EXPECT_TRUE(gtk_widget_get_realized(left));
            EXPECT_FALSE(gtk_widget_get_mapped(left));
            EXPECT_TRUE(gtk_widget_get_mapped(shown));
            EXPECT_EQ(gtk_window_get_focus(gtkWindow), shown) << "the keyboard is in the page shown";
            EXPECT_TRUE(test::runUntil([&] {
                return gtk_widget_get_width(shown) == gtk_widget_get_width(GTK_WIDGET(host->gobj())) &&
                       gtk_widget_get_height(shown) == gtk_widget_get_height(GTK_WIDGET(host->gobj()));
            })) << gtk_widget_get_width(shown) << "x" << gtk_widget_get_height(shown);
            // A user types once the page shown has the keyboard, into its field (as a click into it
            // would put the caret there), and sees each letter arrive.
            ASSERT_TRUE(test::runUntil([&] {
                return evaluate(step.shown, "document.hasFocus()") == "true" &&
                       evaluate(step.left, "document.hasFocus()") == "false";
            }));
            evaluate(step.shown, "document.getElementById('field').focus(), 1");
            ASSERT_TRUE(test::typeText(*window, step.letter));
            const std::string expected = "\"" + std::string(round + 1, step.letter[0]) + "\"";
            EXPECT_TRUE(test::runUntil([&] { return typed(step.shown) == expected; })) << typed(step.shown);
        }
    }
    // What was typed reached the page shown, and only it.
    EXPECT_EQ(typed(one), "\"aaa\"");
    EXPECT_EQ(typed(two), "\"bbb\"");
    captureWhenPainted(&two, "tab-switch-second-tab");

    // The reader takes the window's content; the pages stay realized behind it, and the page comes
    // back as it was.
    v.windowState().showReader.set(true);
    test::settleMainContext();
    EXPECT_EQ(v.webContent(), nullptr);
    EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(two.page().webView())));
    EXPECT_TRUE(gtk_widget_get_realized(GTK_WIDGET(two.page().webView())));
    EXPECT_TRUE(gtk_widget_get_realized(GTK_WIDGET(one.page().webView())));
    EXPECT_FALSE(gtk_widget_grab_focus(GTK_WIDGET(two.page().webView()))) << "a page behind the reader takes no keys";
    v.windowState().showReader.set(false);
    test::settleMainContext();
    ASSERT_EQ(v.webContent(), host);
    EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(two.page().webView())));

    // A closed tab's view leaves the window; the other is shown.
    auto closing = GObjectRef<WebKitWebView>::retain(two.page().webView());
    window->activate_action("win.close-tab");
    ASSERT_TRUE(test::runUntil([&] { return tabs.tabs().size() == 1; }));
    test::settleMainContext();
    EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(closing.get())), nullptr);
    EXPECT_EQ(host->hostedWebView(), one.page().webView());
    EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(one.page().webView())));
    int children = 0;
    for (GtkWidget* w = gtk_widget_get_first_child(GTK_WIDGET(host->gobj())); w; w = gtk_widget_get_next_sibling(w))
        ++children;
    EXPECT_EQ(children, 1);
    captureWhenPainted(&one, "tab-switch-after-close");
}

}  // namespace
}  // namespace nuvex
