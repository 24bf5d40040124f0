// Tabs on real WebKitGTK views that keep their address when a load is stopped, their web process
// ends or they are suspended before their first page arrived (run under Xvfb).
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "WebKitTabFixture.h"
#include "browser/TabManager.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"

namespace nuvex {
namespace {

namespace fs = std::filesystem;
using test::runUntil;

// Each case opens a tab on a site that never answers, the way the user opens one, and stops its
// first load before anything arrives.
TEST_F(WebKitTabTest, StoppingTheFirstLoadOfANewTabKeepsItsAddressReadyToReload) {
    page("/opener", "<title>Opener</title><p>opener</p>");
    struct Case {
        const char* how;
        std::function<Tab&(TabManager&, const std::string& address)> open;
    };
    const std::vector<Case> cases{
        {"a tab opened on an address",
         [](TabManager& m, const std::string& address) -> Tab& { return m.newTab(address, Select::yes); }},
        {"a waiting tab chosen",
         [this](TabManager& m, const std::string& address) -> Tab& {
             m.openAddresses({address, server_.url("/a")});
             m.selectTab(0);
             return *m.tabs()[0];
         }},
        {"a tab the page opened",
         [this](TabManager& m, const std::string& address) -> Tab& {
             Tab& opener = m.newTab(server_.url("/opener"), Select::yes);
             EXPECT_TRUE(runUntil([&] { return loaded(opener, server_.url("/opener")); }));
             opener.page().runPageScript("window.open('" + address + "')");
             EXPECT_TRUE(runUntil([&] { return m.tabs().size() == 2; }));
             return *m.tabs().back();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        test::PageServer slow;
        slow.hang("/slow");
        const std::string address = slow.url("/slow");
        auto m = manager();
        Tab& tab = c.open(*m, address);
        ASSERT_NO_FATAL_FAILURE(stopThenReloadKeepingAddress(*m, tab, slow, address));
        m->leaveSession();
    }
}

// A web process may end behind the user's back (a crash, the system short of memory): the tab
// keeps its page's address and title, and comes back by Reload or after a suspension.
TEST_F(WebKitTabTest, ATabWhoseWebProcessEndedKeepsItsAddressAndComesBack) {
    struct Case {
        const char* how;
        std::function<void(TabManager&, Tab&)> comeBack;
    };
    const std::vector<Case> cases{
        {"chosen and reloaded",
         [](TabManager& m, Tab& a) {
             m.selectTab(a.id());
             a.reload();
         }},
        {"suspended, then chosen",
         [this](TabManager& m, Tab& a) {
             m.newTab(server_.url("/titled"), Select::yes);  // so that it is not the tab just left
             idle();
             ASSERT_TRUE(runUntil([&] { return a.isSuspended.get(); }));
             EXPECT_EQ(a.url.get().value_or("none"), server_.url("/a"));
             m.selectTab(a.id());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const int requests = server_.requestCount("/a");
        auto m = manager();
        Tab& a = m->newTab(server_.url("/a"), Select::yes);
        ASSERT_TRUE(runUntil([&] { return loaded(a, server_.url("/a")) && a.title.get() == "A"; }));
        Tab& b = m->newTab(server_.url("/b"), Select::yes);
        ASSERT_TRUE(runUntil([&] { return loaded(b, server_.url("/b")); }));

        bool ended = false;
        g_signal_connect(
            a.page().webView(), "web-process-terminated",
            G_CALLBACK(+[](WebKitWebView*, int, gpointer flag) { *static_cast<bool*>(flag) = true; }),
            &ended);
        webkit_web_view_terminate_web_process(a.page().webView());
        ASSERT_TRUE(runUntil([&] { return ended; }));
        g_signal_handlers_disconnect_by_data(a.page().webView(), &ended);
        test::drainMainContext();
        EXPECT_EQ(a.url.get().value_or("none"), server_.url("/a"));
        EXPECT_EQ(a.title.get(), "A");
        EXPECT_NE(savedSession(*m).find(server_.url("/a")), std::string::npos) << savedSession(*m);

        c.comeBack(*m, a);
        EXPECT_TRUE(runUntil([&] {
            return server_.requestCount("/a") == requests + 2 && loaded(a, server_.url("/a")) &&
                   a.title.get() == "A";
        })) << a.title.get();
        EXPECT_FALSE(a.canGoBack.get()) << "the page came back in its own entry";
        m->leaveSession();
    }
}

// A tab whose first load never ended may be suspended behind the shown one; it keeps its address
// asleep and loads it again when chosen.
TEST_F(WebKitTabTest, ATabSuspendedBeforeItsFirstPageArrivedLoadsItWhenChosen) {
    struct Case {
        const char* how;
        std::function<Tab&(TabManager&, const std::string& address)> open;
    };
    const std::vector<Case> cases{
        {"a tab opened behind the shown one",
         [this](TabManager& m, const std::string& address) -> Tab& {
             m.newTab(server_.url("/a"), Select::yes);
             Tab& behind = m.newTab(address, Select::no);
             m.newTab(server_.url("/b"), Select::yes);  // so that it is not the tab just left
             return behind;
         }},
        {"a waiting tab woken behind the shown one",
         [this](TabManager& m, const std::string& address) -> Tab& {
             m.openAddresses({address, server_.url("/a")});
             m.tabs()[0]->unsuspendIfNeeded();  // read for the assistant
             return *m.tabs()[0];
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        test::PageServer slow;
        slow.hang("/slow");
        const std::string address = slow.url("/slow");
        auto m = manager();
        Tab& tab = c.open(*m, address);
        ASSERT_TRUE(runUntil([&] { return slow.requestCount("/slow") == 1 && tab.isLoading.get(); }));

        idle();
        ASSERT_TRUE(runUntil([&] { return tab.isSuspended.get(); }));
        EXPECT_EQ(tab.url.get().value_or("none"), address);
        EXPECT_EQ(tab.title.get(), "127.0.0.1");
        EXPECT_NE(savedSession(*m).find(address), std::string::npos) << savedSession(*m);

        m->selectTab(tab.id());
        EXPECT_TRUE(runUntil([&] { return slow.requestCount("/slow") == 2; }));
        EXPECT_EQ(tab.url.get().value_or("none"), address);
        ASSERT_NO_FATAL_FAILURE(stopKeepingAddress(tab, address));
        m->leaveSession();
    }
}

// The user asks for an address while the tab shows a page (the home page of a new tab, or any
// other) and stops it before anything arrives: the engine goes back to showing the page before,
// but the tab stands for the address asked for until another load commits, and Reload asks for
// it again.
TEST_F(WebKitTabTest, AnAddressAskedForOverAPageStaysUntilALoadCommits) {
    page("/", "<title>Search the web</title><p>home</p>");
    struct Case {
        const char* how;
        std::function<Tab&(TabManager&, const std::string& address)> ask;
    };
    const std::vector<Case> cases{
        {"typed into a new tab",
         [this](TabManager& m, const std::string& address) -> Tab& {
             Tab& tab = m.newTab(std::nullopt, Select::yes);
             EXPECT_TRUE(runUntil([&] { return loaded(tab, server_.url("/")); }));
             EXPECT_TRUE(tab.showsStartPage());
             tab.loadOmnibox(address);
             return tab;
         }},
        {"typed into a tab showing a page",
         [this](TabManager& m, const std::string& address) -> Tab& {
             Tab& tab = m.newTab(server_.url("/a"), Select::yes);
             EXPECT_TRUE(runUntil([&] { return loaded(tab, server_.url("/a")) && tab.title.get() == "A"; }));
             tab.loadOmnibox(address);
             return tab;
         }},
        {"typed into a new tab, another tab shown meanwhile",
         [this](TabManager& m, const std::string& address) -> Tab& {
             Tab& tab = m.newTab(std::nullopt, Select::yes);
             EXPECT_TRUE(runUntil([&] { return loaded(tab, server_.url("/")); }));
             tab.loadOmnibox(address);
             Tab& other = m.newTab(server_.url("/b"), Select::yes);
             EXPECT_TRUE(runUntil([&] { return loaded(other, server_.url("/b")); }));
             m.selectTab(tab.id());
             test::drainMainContext();
             EXPECT_EQ(tab.url.get().value_or("none"), address);
             return tab;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        test::PageServer slow;
        slow.hang("/slow");
        const std::string address = slow.url("/slow");
        auto m = manager();
        Tab& tab = c.ask(*m, address);
        ASSERT_NO_FATAL_FAILURE(stopThenReloadKeepingAddress(*m, tab, slow, address));
        EXPECT_EQ(tab.title.get(), "127.0.0.1");
        m->leaveSession();
    }
}

// Around it, what the engine shows is what the tab stands for: a link the page follows and that is
// stopped leaves the tab at its page, and a page that commits after an address asked for and
// stopped (Back, here) replaces it.
TEST_F(WebKitTabTest, APageThatCommitsOrALinkStoppedLeavesTheTabAtThePageShown) {
    test::PageServer slow;
    slow.hang("/slow");
    const std::string address = slow.url("/slow");
    page("/", "<title>Search the web</title><p>home</p>");
    page("/links", "<title>Links</title><a id='go' href='" + address + "'>slow</a>");
    auto m = manager();

    // A link followed, stopped: the tab stays at the page with the link, which Reload loads again.
    Tab& linked = m->newTab(server_.url("/links"), Select::yes);
    ASSERT_TRUE(
        runUntil([&] { return loaded(linked, server_.url("/links")) && linked.title.get() == "Links"; }));
    linked.page().runPageScript("document.getElementById('go').click()");
    ASSERT_TRUE(runUntil([&] { return slow.requestCount("/slow") == 1 && linked.isLoading.get(); }));
    ASSERT_NO_FATAL_FAILURE(stopKeepingAddress(linked, server_.url("/links")));
    EXPECT_EQ(linked.title.get(), "Links");
    const int before = server_.requestCount("/links");
    linked.reload();
    EXPECT_TRUE(runUntil([&] {
        return server_.requestCount("/links") == before + 1 && loaded(linked, server_.url("/links"));
    }));
    EXPECT_EQ(slow.requestCount("/slow"), 1);

    // An address typed over a page and stopped, then Back: the page before commits and the tab
    // stands for it.
    Tab& tab = m->newTab(std::nullopt, Select::yes);
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/")); }));
    tab.loadOmnibox(server_.url("/a"));
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/a")) && tab.canGoBack.get(); }));
    tab.loadOmnibox(address);
    ASSERT_TRUE(runUntil([&] { return slow.requestCount("/slow") == 2 && tab.isLoading.get(); }));
    ASSERT_NO_FATAL_FAILURE(stopKeepingAddress(tab, address));
    tab.goBack();
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/")); }));
    EXPECT_TRUE(tab.showsStartPage());
    EXPECT_EQ(tab.title.get(), "New Tab");
    EXPECT_EQ(savedSession(*m).find(address), std::string::npos) << savedSession(*m);
    m->leaveSession();
}

// Addresses handed in (on the command line, or to the running browser) wait as placeholders
// beside the one shown. The first load of such an address is a visit, however the tab comes to
// load it; waking a restored tab, or a suspended one, is none.
TEST_F(WebKitTabTest, AnAddressHandedInIsAVisitWhenItFirstLoads) {
    struct Case {
        const char* how;
        bool restored;  // a saved session is brought back, with /titled among its tabs
        std::function<void(TabManager&, const std::vector<std::string>& addresses)> open;
        std::function<void(TabManager&, Tab&)> wake;
    };
    auto choose = [](TabManager& m, Tab& tab) { m.selectTab(tab.id()); };
    const std::vector<Case> cases{
        {"at a fresh start", false,
         [](TabManager& m, const std::vector<std::string>& addresses) {
             m.restoreSessionOrOpenHome(addresses);
         },
         choose},
        {"at a start after a restored session", true,
         [](TabManager& m, const std::vector<std::string>& addresses) {
             m.restoreSessionOrOpenHome(addresses);
         },
         choose},
        {"to the running browser", false,
         [](TabManager& m, const std::vector<std::string>& addresses) {
             m.restoreSessionOrOpenHome();
             m.openAddresses(addresses);
         },
         choose},
        {"at a fresh start, read for the assistant before it is shown", false,
         [](TabManager& m, const std::vector<std::string>& addresses) {
             m.restoreSessionOrOpenHome(addresses);
         },
         [](TabManager&, Tab& tab) { tab.unsuspendIfNeeded(); }},
    };
    const std::string session = SessionFile::fileFor(root_ / "appdata", Profile::defaultProfile());
    int road = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ++road;
        const std::string handed = server_.url("/a?road=" + std::to_string(road));
        const std::string shown = server_.url("/b?road=" + std::to_string(road));
        const std::string restored = server_.url("/titled?road=" + std::to_string(road));
        fs::create_directories(root_ / "appdata");
        fs::remove(session);
        if (c.restored)
            test::writeFile(session,
                            R"({"tabs":[{"url":")" + restored + R"(","pinned":false}],"activeIndex":0})");
        auto m = manager();
        c.open(*m, {handed, shown});
        Tab* waiting = nullptr;
        for (const auto& t : m->tabs())
            if (t->url.get() == handed) waiting = t.get();
        ASSERT_NE(waiting, nullptr);
        ASSERT_TRUE(waiting->isSuspended.get());
        ASSERT_TRUE(runUntil([&] { return loaded(*m->activeTab(), shown) && visit(shown); }));
        EXPECT_EQ(visit(handed), nullptr);

        c.wake(*m, *waiting);
        EXPECT_TRUE(runUntil([&] { return loaded(*waiting, handed) && visit(handed); }));
        ASSERT_NE(visit(handed), nullptr);
        EXPECT_EQ(visit(handed)->title, "A");
        EXPECT_EQ(visit(handed)->visitCount, 1);

        // Suspended, then shown again: no second visit.
        m->selectTab(waiting->id());
        m->newTab(server_.url("/untitled"), Select::yes);
        m->newTab(server_.url("/untitled"), Select::yes);  // so that it is not the tab just left
        idle();
        ASSERT_TRUE(runUntil([&] { return waiting->isSuspended.get(); }));
        m->selectTab(waiting->id());
        ASSERT_TRUE(runUntil([&] { return loaded(*waiting, handed); }));
        test::drainMainContext();
        EXPECT_EQ(visit(handed)->visitCount, 1);

        if (c.restored) {
            Tab& back = *m->tabs()[0];
            m->selectTab(back.id());
            ASSERT_TRUE(
                runUntil([&] { return loaded(back, restored) && back.title.get() == "Hello Title"; }));
            test::drainMainContext();
            EXPECT_EQ(visit(restored), nullptr) << "bringing a saved tab back visits nothing";
        }
        m->leaveSession();
    }
}

}  // namespace
}  // namespace nuvex
