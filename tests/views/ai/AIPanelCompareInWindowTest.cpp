// Compare tabs in a window over real web views and a loopback provider: only pages that were read
// are sent, and the panel names, by the title its tab shows, each tab it could not read.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "AIPanelWindow.h"
#include "browser/ErrorPage.h"
#include "views/ai/AISidebarView.h"
#include "views/browser/TabBarView.h"
#include "views/browser/TabChip.h"

namespace nuvex {
namespace {

using test::runUntil;

class AIPanelCompareInWindowTest : public test::AIPanelWindow {
protected:
    AIPanelCompareInWindowTest() {
        server.route("/second", {200, "text/html; charset=utf-8",
                                 "<title>Beavers</title><article><h1>Beavers</h1><p>Beavers build dams of "
                                 "wood and mud across streams, and live in lodges.</p></article>"});
        server.route("/third", {200, "text/html; charset=utf-8",
                                "<title>Herons</title><article><h1>Herons</h1><p>Herons stand still in "
                                "shallow water for a long time, then strike at a fish.</p></article>"});
    }

    // A new tab, once its start page has loaded.
    Tab& openTab(BrowserWindowView& view) {
        view.newTab();
        Tab& tab = *view.tabManager().activeTab();
        EXPECT_TRUE(runUntil([&] { return tab.url.get().has_value() && !tab.isLoading.get(); }));
        return tab;
    }
    // A tab whose page is the article, in the background of `shown`.
    Tab& openBehind(BrowserWindowView& view, const std::string& path, Tab& shown) {
        openTab(view);
        loadFromAddressBar(view, server.url(path));
        Tab& tab = *view.tabManager().activeTab();
        view.tabManager().selectTab(shown.id());
        return tab;
    }
    // A new tab once it shows our page explaining that its address could not be loaded, under that
    // page's own title.
    Tab& openErrorPage(BrowserWindowView& view) {
        Tab& tab = openTab(view);
        const std::string refused =
            "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/gone";
        tab.load(refused);
        EXPECT_TRUE(runUntil([&] {
            return tab.url.get() == refused && tab.page().state().showsErrorPage && !tab.isLoading.get() &&
                   tab.title.get() == ErrorPage::kHeading;
        }));
        return tab;
    }
    // The title the tab's chip shows.
    static std::string chipTitle(BrowserWindowView& view, Tab& tab) {
        if (view.tabBar()) {
            for (TabChip* chip : view.tabBar()->chips())
                if (&chip->tab() == &tab) return chip->titleLabel().get_text();
        }
        ADD_FAILURE() << "no chip for the tab";
        return {};
    }
    static std::string note(AISidebarView& panel) { return panel.noteLabel().get_text(); }
};

// Beside the article, a second tab that shows no page that can be read: nothing is sent, and the
// panel says which tab it could not read, or that there is only one page.
TEST_F(AIPanelCompareInWindowTest, ATabWhosePageCannotBeReadIsNamedAndNothingIsSent) {
    useOpenAIWithAKey();
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& article = *view.tabManager().activeTab();
    const std::string nothingSent = ". Fewer than two pages could be read, so nothing was sent.";

    struct Road {
        const char* name;
        std::function<Tab&()> open;
        // Whether the tab counts as a page to compare at all.
        bool isAPage;
    };
    const Road roads[] = {
        {"an error page",
         [&]() -> Tab& {
             Tab& tab = openErrorPage(view);
             view.tabManager().selectTab(article.id());
             return tab;
         },
         true},
        {"a page whose web process has gone",
         [&]() -> Tab& {
             Tab& tab = openBehind(view, "/second", article);
             bool ended = false;
             const gulong handler = g_signal_connect(
                 tab.page().webView(), "web-process-terminated",
                 G_CALLBACK(+[](WebKitWebView*, int, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                 &ended);
             webkit_web_view_terminate_web_process(tab.page().webView());
             EXPECT_TRUE(runUntil([&] { return ended; }));
             g_signal_handler_disconnect(tab.page().webView(), handler);
             return tab;
         },
         true},
        {"a new tab's start page",
         [&]() -> Tab& {
             Tab& tab = openTab(view);
             view.tabManager().selectTab(article.id());
             return tab;
         },
         false},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Tab& other = road.open();
        test::drainMainContext();
        ASSERT_EQ(view.tabManager().activeTab(), &article);
        const std::string expected =
            road.isAPage ? "Couldn't read \u201c" + chipTitle(view, other) + "\u201d" + nothingSent
                         : "Open at least two pages to compare.";
        AISidebarView& shown = showPanel(view);
        test::click(shown.chip(AISidebarView::Chip::compareTabs));
        ASSERT_TRUE(runUntil([&] { return fake.requestCount() > 0 || note(shown) == expected; }))
            << note(shown);
        test::drainMainContext();
        EXPECT_EQ(fake.requestCount(), 0u) << (fake.requestCount() ? userText(0) : "");
        EXPECT_EQ(note(shown), expected);
        EXPECT_TRUE(shown.noteRow().get_visible());
        EXPECT_FALSE(aiOf(article).isStreaming());
        if (road.isAPage && std::string(road.name) == "an error page") {
            for (int i = 0; i < 3; ++i) test::waitForPaint(*window);
            EXPECT_FALSE(test::captureWindow(*window, "ai-panel-compare-unreadable").empty());
        }
        view.tabManager().closeTab(other.id());
        test::drainMainContext();
    }
}

// Of three tabs, one cannot be read: the two pages read are compared, and the panel says which tab
// the comparison is without.
TEST_F(AIPanelCompareInWindowTest, ThePagesReadAreComparedAndTheTabLeftOutIsNamed) {
    useOpenAIWithAKey();
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& article = *view.tabManager().activeTab();
    openBehind(view, "/second", article);
    Tab& failed = openErrorPage(view);
    const std::string refused = *failed.url.get();
    view.tabManager().selectTab(article.id());
    test::drainMainContext();

    AISidebarView& shown = showPanel(view);
    test::click(shown.chip(AISidebarView::Chip::compareTabs));
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !aiOf(article).isStreaming(); }));
    test::drainMainContext();
    const std::string user = userText(0);
    EXPECT_NE(user.find("\nTitle: Otters at play\n"), std::string::npos) << user;
    EXPECT_NE(user.find("\nTitle: Beavers\n"), std::string::npos) << user;
    EXPECT_EQ(user.find(refused), std::string::npos) << user;
    EXPECT_EQ(note(shown),
              "Compared without \u201c" + chipTitle(view, failed) + "\u201d, which couldn't be read.");
    EXPECT_TRUE(shown.noteRow().get_visible());
    EXPECT_EQ(shown.answerView().get_buffer()->get_text(), test::FakeProvider::kDefaultAnswer);
    captureWhenPainted(article, "ai-panel-compare-left-out");
}

// A tab woken to be compared stays awake until it has been read, whatever would put it back to
// sleep meanwhile: the window's periodic look for idle tabs, or the user showing another tab. Once
// the comparison is over, it sleeps again.
TEST_F(AIPanelCompareInWindowTest, ATabWokenForAComparisonStaysAwakeUntilItHasBeenRead) {
    useOpenAIWithAKey();
    test::ManualRepeatingTimer idleChecks;
    TabServices services = fakeProviderTabs();
    services.timer = idleChecks.timer();
    BrowserWindowView& view = open(services);
    loadFromAddressBar(view, server.url("/article"));
    Tab& asleep = *view.tabManager().activeTab();
    Tab& shown = openBehind(view, "/second", asleep);
    Tab& other = openBehind(view, "/third", asleep);
    struct Road {
        const char* name;
        std::function<void()> meanwhile;
    };
    const Road roads[] = {
        {"the look for idle tabs comes round", [&] { idleChecks.fire(); }},
        {"the user shows another tab", [&] { view.tabManager().selectTab(other.id()); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        view.tabManager().selectTab(shown.id());
        asleep.suspend();
        ASSERT_TRUE(asleep.isSuspended.get());
        test::drainMainContext();
        const std::size_t before = fake.requestCount();

        test::click(showPanel(view).chip(AISidebarView::Chip::compareTabs));
        ASSERT_TRUE(runUntil([&] { return !asleep.isSuspended.get(); })) << "woken to be read";
        road.meanwhile();
        ASSERT_TRUE(
            runUntil([&] { return fake.requestCount() == before + 1 && !aiOf(shown).isStreaming(); }));
        const std::string user = userText(before);
        EXPECT_NE(user.find("\nTitle: Otters at play\n"), std::string::npos) << user;
        EXPECT_NE(user.find("\nTitle: Beavers\n"), std::string::npos) << user;
        EXPECT_NE(user.find("\nTitle: Herons\n"), std::string::npos) << user;
        EXPECT_TRUE(runUntil([&] { return asleep.isSuspended.get(); }))
            << "asleep again once it has been read";
    }
}

}  // namespace
}  // namespace nuvex
