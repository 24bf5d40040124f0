// New tabs in real windows over real web views, whether the home page behind them loads or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RealPageWindow.h"
#include "browser/SessionFile.h"
#include "support/FakeProvider.h"
#include "util/Json.h"
#include "views/browser/StartPageView.h"
#include "views/browser/TabBarView.h"
#include "views/browser/TabChip.h"
#include "views/browser/VerticalTabBarView.h"
#include "views/browser/VerticalTabRow.h"

namespace nuvex {
namespace {

using test::runUntil;

class NewTabTest : public test::RealPageWindow {
protected:
    NewTabTest() {
        server.route("/", {200, "text/html; charset=utf-8", "<title>Search the web</title><p>Type to search.</p>"});
        server.route("/otters", {200, "text/html; charset=utf-8", "<title>Otters</title><p>Otters sleep.</p>"});
    }

    BrowserWindowView& openWithHome(const SearchSite& home) {
        return open(WindowSlots::standard(), TabServices{pages, MainQueue::main(), [] { return test::endlessAI(); },
                                                         dataHome(), home, dataHome() / "Downloads"});
    }

    // The home page's load has ended: in the page itself, or in our page explaining its failure.
    static bool settled(Tab& tab) {
        return runUntil([&] {
            const PageState state = tab.page().state();
            return state.url && !state.isLoading && !tab.isLoading.get() && tab.url.get() == state.url;
        });
    }

    // What the window shows of its active tab: chip or row title, address field, glyph.
    void expectNewTab(BrowserWindowView& view) {
        Tab& tab = *view.tabManager().activeTab();
        EXPECT_EQ(tab.title.get(), "New Tab");
        EXPECT_NE(view.startPage(), nullptr);
        OmniboxView& omnibox = view.toolbar()->omnibox();
        EXPECT_EQ(std::string(omnibox.field().get_text()), "");
        EXPECT_EQ(std::string(omnibox.field().get_placeholder_text()), OmniboxView::kPlaceholder);
        EXPECT_EQ(omnibox.glyphSymbol(), "magnifyingglass");
        if (view.tabBar()) {
            for (TabChip* chip : view.tabBar()->chips())
                if (&chip->tab() == &tab) { EXPECT_EQ(std::string(chip->titleLabel().get_text()), "New Tab"); }
        }
        if (view.verticalTabBar()) {
            for (VerticalTabRow* row : view.verticalTabBar()->rows())
                if (&row->tab() == &tab) { EXPECT_EQ(std::string(row->titleLabel().get_text()), "New Tab"); }
        }
    }
};

TEST_F(NewTabTest, ATabAtTheHomePageReadsNewTabWithAnEmptyAddressFieldWhateverTheHomePageDoes) {
    const SearchSite offline{"http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/"};
    struct Case {
        const char* name;
        const SearchSite& home;
        bool fails;
    };
    for (const Case& c : {Case{"home page offline", offline, true}, Case{"home page loads", site, false}}) {
        SCOPED_TRACE(c.name);
        theme.updateLayout([](LayoutSettings& l) { l.tabPosition = TabPosition::top; });
        BrowserWindowView& view = openWithHome(c.home);
        Tab& first = *view.tabManager().activeTab();
        ASSERT_TRUE(settled(first));
        EXPECT_EQ(first.page().state().showsErrorPage, c.fails);
        expectNewTab(view);

        view.newTab();
        Tab& second = *view.tabManager().activeTab();
        ASSERT_NE(&second, &first);
        ASSERT_TRUE(settled(second));
        expectNewTab(view);
        if (c.fails) captureWhenPainted(nullptr, "new-tab-offline");

        // Taking the field does not bring the home page's address into it.
        view.toolbar()->omnibox().field().grab_focus();
        ASSERT_TRUE(view.toolbar()->omnibox().isEditing());
        EXPECT_EQ(std::string(view.toolbar()->omnibox().field().get_text()), "");
        view.focusContent();
        ASSERT_FALSE(view.toolbar()->omnibox().isEditing());

        theme.updateLayout([](LayoutSettings& l) { l.tabPosition = TabPosition::left; });
        ASSERT_NE(view.verticalTabBar(), nullptr);
        expectNewTab(view);

        // A page of a site reads as itself.
        loadFromAddressBar(view, server.url("/otters"));
        EXPECT_TRUE(runUntil([&] { return second.title.get() == "Otters"; })) << second.title.get();
        EXPECT_EQ(std::string(view.toolbar()->omnibox().field().get_text()), server.url("/otters"));
        EXPECT_EQ(view.startPage(), nullptr);
        window->close();
        window.reset();
        test::drainMainContext();
        // The next window starts afresh instead of restoring this one's tabs.
        std::filesystem::remove(SessionFile::fileFor(dataHome(), Profile::defaultProfile()));
    }
}

// Ctrl+T, an address typed that is slow to answer, Return, Stop before anything arrives: the home
// page behind the new tab had committed first, but the tab stands for the address typed. The
// field keeps it, the chip names its host, no start page comes back, and Reload asks for it again.
TEST_F(NewTabTest, AnAddressTypedIntoANewTabAndStoppedStaysInTheFieldUntilALoadCommits) {
    test::PageServer slow;
    slow.hang("/slow");
    const std::string address = slow.url("/slow");
    BrowserWindowView& view = open();
    ASSERT_TRUE(settled(*view.tabManager().activeTab()));
    view.newTab();
    Tab& tab = *view.tabManager().activeTab();
    ASSERT_TRUE(settled(tab));
    expectNewTab(view);

    OmniboxView& omnibox = view.toolbar()->omnibox();
    omnibox.field().grab_focus();
    omnibox.field().set_text(address);
    test::pressReturn(omnibox.field());
    ASSERT_TRUE(runUntil([&] { return slow.requestCount("/slow") == 1 && tab.isLoading.get(); }));
    test::click(view.toolbar()->reloadButton());  // Stop, while the page loads
    ASSERT_TRUE(runUntil([&] { return !tab.isLoading.get() && !tab.page().state().isLoading; }));
    test::drainMainContext();

    EXPECT_EQ(std::string(omnibox.field().get_text()), address);
    EXPECT_EQ(view.startPage(), nullptr);
    EXPECT_EQ(tab.title.get(), "127.0.0.1");
    if (view.tabBar()) {
        for (TabChip* chip : view.tabBar()->chips())
            if (&chip->tab() == &tab) {
                EXPECT_EQ(std::string(chip->titleLabel().get_text()), "127.0.0.1");
            }
    }
    if (view.verticalTabBar()) {
        for (VerticalTabRow* row : view.verticalTabBar()->rows())
            if (&row->tab() == &tab) {
                EXPECT_EQ(std::string(row->titleLabel().get_text()), "127.0.0.1");
            }
    }
    captureWhenPainted(&tab, "typed-address-stopped");

    test::click(view.toolbar()->reloadButton());  // Reload
    EXPECT_TRUE(runUntil([&] { return slow.requestCount("/slow") == 2; }));
    EXPECT_EQ(std::string(omnibox.field().get_text()), address);
}

// Ctrl+T, an address typed that is slow to answer, Return, then Stop: the session keeps the tab as
// the address typed, with no title or one of its own (its host), never the title of the home page
// or of our page explaining that the home page could not be loaded: when saved while the page
// loads, as the file stands after Stop, and as the quit writes it.
TEST_F(NewTabTest, AnAddressTypedIntoANewTabAndStoppedIsSavedUnderItsOwnName) {
    const SearchSite offline{"http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/"};
    const std::string file = SessionFile::fileFor(dataHome(), Profile::defaultProfile());
    struct Case {
        const char* name;
        const SearchSite& home;
    };
    for (const Case& c : {Case{"home page offline", offline}, Case{"home page loads", site}}) {
        SCOPED_TRACE(c.name);
        test::PageServer slow;
        slow.hang("/slow");
        const std::string address = slow.url("/slow");
        BrowserWindowView& view = openWithHome(c.home);
        ASSERT_TRUE(settled(*view.tabManager().activeTab()));
        view.newTab();
        Tab& tab = *view.tabManager().activeTab();
        ASSERT_TRUE(settled(tab));

        // The saved entry of the typed address: its title, "none" when it has none.
        const auto savedTitle = [&]() -> std::string {
            view.tabManager().session()->flush();
            const auto saved = json::Json::parse(test::readFile(file));
            for (const auto& entry : saved.at("tabs"))
                if (entry.at("url") == address) return entry.value("title", std::string("none"));
            return "no entry";
        };
        const auto ownName = [](const std::string& title) { return title == "none" || title == "127.0.0.1"; };

        OmniboxView& omnibox = view.toolbar()->omnibox();
        omnibox.field().grab_focus();
        omnibox.field().set_text(address);
        test::pressReturn(omnibox.field());
        ASSERT_TRUE(runUntil([&] { return slow.requestCount("/slow") == 1 && tab.isLoading.get(); }));
        test::drainMainContext();
        view.tabManager().saveSession();  // as a quit, or a change of the tab list, would now
        EXPECT_PRED1(ownName, savedTitle()) << "while it loads";

        test::click(view.toolbar()->reloadButton());  // Stop
        ASSERT_TRUE(runUntil([&] { return !tab.isLoading.get() && !tab.page().state().isLoading; }));
        test::drainMainContext();
        EXPECT_EQ(tab.title.get(), "127.0.0.1");
        EXPECT_PRED1(ownName, savedTitle()) << "after Stop";
        view.tabManager().saveSession();  // as the quit does
        EXPECT_PRED1(ownName, savedTitle()) << "as the quit writes it";

        window->close();
        window.reset();
        test::drainMainContext();
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace nuvex
