#pragma once

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>

#include "app/AppEnvironment.h"
#include "browser/MainQueue.h"
#include "content/ContentExtractor.h"
#include "design/ThemeEngine.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/TempHome.h"
#include "support/ui/FakePage.h"
#include "support/ui/TestWebView.h"
#include "support/ui/WindowCapture.h"
#include "views/ThemeStyle.h"
#include "views/app/BrowserWindow.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/ToolbarView.h"

namespace nuvex::test {

// A browser window over real web views, with the page scripts installed, a loopback page server and
// the real environment, theme and stores in a temporary data folder.
class RealPageWindow : public TempHomeTest {
protected:
    void TearDown() override {
        if (window) window->close();
        window.reset();
        drainMainContext();
        theme.flush();
    }

    TabServices tabServices(std::function<std::unique_ptr<AIService>()> makeAI = [] { return endlessAI(); }) {
        return TabServices{pages, MainQueue::main(), std::move(makeAI), dataHome(), site, dataHome() / "Downloads"};
    }
    BrowserWindowView& open(WindowSlots slots = WindowSlots::standard(), std::optional<TabServices> services = {}) {
        window = std::make_unique<BrowserWindow>(Profile::defaultProfile(),
                                                 WindowServices{theme, env, services ? *services : tabServices()},
                                                 std::move(slots));
        EXPECT_TRUE(showAndSettle(*window, 1200, 800));
        return window->view();
    }
    // Types the address into the address bar and waits until the page finished loading.
    void loadFromAddressBar(BrowserWindowView& view, const std::string& url) {
        Tab& tab = *view.tabManager().activeTab();
        ASSERT_TRUE(runUntil([&] { return tab.url.get().has_value() && !tab.isLoading.get(); }));
        view.toolbar()->omnibox().field().set_text(url);
        pressReturn(view.toolbar()->omnibox().field());
        ASSERT_TRUE(runUntil([&] { return tab.url.get() == url && !tab.isLoading.get(); }));
    }
    // The value of a script run in the page's own world, as JSON text.
    static std::string evaluate(Tab& tab, const std::string& script) {
        return evaluateIn(tab.page().webView(), script).value_or("");
    }
    // The web process paints on its own schedule: two animation frames of the page, then enough
    // frames of the window for what arrived to be drawn. Screenshots are for people to look at.
    void captureWhenPainted(Tab* tab, const std::string& name) {
        if (tab && tab->page().webView()) {
            bool pagePainted = false;
            webkit_web_view_call_async_javascript_function(
                tab->page().webView(),
                "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));",
                -1, nullptr, nullptr, nullptr, nullptr,
                +[](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; },
                &pagePainted);
            runUntil([&] { return pagePainted; });
        }
        for (int i = 0; i < 10; ++i) waitForPaint(*window);
        EXPECT_FALSE(captureWindow(*window, name).empty());
    }

    PageServer server;
    SearchSite site{server.url("/")};
    ProfileStore store{dataHome() / "website-data", dataHome() / "website-cache"};
    WebKitPageFactory pages{store, [](WebKitUserContentManager* manager) {
                                ContentExtractor::install(manager, builtResourceBundle());
                            }};
    std::shared_ptr<AppEnvironment> env = std::make_shared<AppEnvironment>(appDataDir());
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    std::unique_ptr<BrowserWindow> window;
};

}  // namespace nuvex::test
