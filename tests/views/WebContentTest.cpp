/*
 * Builds a real browser window over web views, with a loopback page server standing in as both the
 * home page and the search site. The test waits for the home page to load and checks that the
 * start page shows. It then submits an article address through the toolbar and waits for the
 * page's title. After that it checks that the web content area hosts the tab's own web view.
 * Finally it waits for the web process and the window to paint before taking a screenshot.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "TabsFixture.h"
#include "app/AppEnvironment.h"
#include "design/ThemeEngine.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "platform/WebViewHost.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "views/ThemeStyle.h"
#include "views/app/BrowserWindow.h"
#include "views/browser/StartPageView.h"
#include "views/browser/ToolbarView.h"

namespace nuvex {
namespace {

// A window over real web views, with a loopback server as the home and search site.
class WebContentTest : public test::TempHomeTest {
protected:
    WebContentTest() {
        // The root route is the address `site` is built from, so new tabs open on this page.
        server.route("/", {200, "text/html; charset=utf-8", "<title>Home</title><p>home</p>"});
        server.route("/article", {200, "text/html; charset=utf-8",
                                  "<title>An article</title><h1>Reading on the loopback</h1>"
                                  "<p>The page is hosted in the browser window.</p>"});
    }
    // Closes and drops the window, then settles the main context so its pending teardown runs
    // before the theme is written out.
    void TearDown() override {
        if (window) window->close();
        window.reset();
        test::settleMainContext();
        theme.flush();
    }

    // Members start in declaration order, so the server exists before `site` asks it for a URL.
    // Likewise `store` comes before `pages`, and `theme` before `style`.
    test::PageServer server;
    SearchSite site{server.url("/")};
    ProfileStore store{dataHome() / "website-data", dataHome() / "website-cache"};
    WebKitPageFactory pages{store, ContentScriptInstaller{}};
    std::shared_ptr<AppEnvironment> env = std::make_shared<AppEnvironment>(dataHome());
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    std::unique_ptr<BrowserWindow> window;
};

TEST_F(WebContentTest, APageReplacesTheStartPageAndIsHostedInTheWindow) {
    window = std::make_unique<BrowserWindow>(
        Profile::defaultProfile(),
        WindowServices{theme, env,
                       TabServices{pages, MainQueue::main(), [] { return test::endlessAI(); }, dataHome(),
                                   site, dataHome() / "Downloads"}});
    ASSERT_TRUE(test::showAndSettle(*window, 1200, 800));
    BrowserWindowView& v = window->view();
    Tab& tab = *v.tabManager().activeTab();
    // Waits for the home page to finish loading before the start page is checked.
    ASSERT_TRUE(test::runUntil([&] { return tab.url.get().has_value() && !tab.isLoading.get(); }));
    EXPECT_NE(v.startPage(), nullptr) << "the home page shows the start page";

    v.toolbar()->omnibox().field().set_text(server.url("/article"));
    test::pressReturn(v.toolbar()->omnibox().field());
    ASSERT_TRUE(test::runUntil([&] { return tab.title.get() == "An article" && !tab.isLoading.get(); }));
    EXPECT_EQ(v.startPage(), nullptr);
    ASSERT_NE(v.webContent(), nullptr);
    EXPECT_EQ(v.webContent()->hostedWebView(), tab.page().webView());
    EXPECT_EQ(v.toolbar()->omnibox().field().get_text().raw(), server.url("/article"));
    EXPECT_EQ(v.toolbar()->omnibox().glyphSymbol(), "exclamationmark.triangle.fill");
    // Back is on because the home page sits behind the article in the tab's history.
    EXPECT_TRUE(v.toolbar()->backButton().get_sensitive());
    auto* view = GTK_WIDGET(tab.page().webView());
    EXPECT_GT(gtk_widget_get_width(view), 0);
    EXPECT_TRUE(gtk_widget_get_mapped(view));
    // The web process paints on its own schedule: wait until the page has produced two animation
    // frames, then for the window to draw what arrived, before the screenshot.
    bool pagePainted = false;
    // The -1 length means the script is read up to its terminating null. The callback only marks
    // the flag, and the result is left unread.
    webkit_web_view_call_async_javascript_function(
        tab.page().webView(),
        "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));", -1,
        nullptr, nullptr, nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &pagePainted);
    test::runUntil([&] { return pagePainted; });
    // Three paint waits give the window time to draw the frames the web process delivered.
    for (int i = 0; i < 3; ++i) test::waitForPaint(*window);
    test::captureWindow(*window, "window-web-page");
}

}  // namespace
}  // namespace nuvex
