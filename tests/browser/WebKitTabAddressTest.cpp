// Tabs on real WebKitGTK views that keep their address when a load is stopped, their web process
// ends or they are suspended before their first page arrived (run under Xvfb).
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <vector>

#include "WebKitTabFixture.h"
#include "browser/TabManager.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"

namespace nuvex {
namespace {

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
        ASSERT_TRUE(runUntil([&] { return slow.requestCount("/slow") == 1 && tab.isLoading.get(); }));

        ASSERT_NO_FATAL_FAILURE(stopKeepingAddress(tab, address));
        EXPECT_EQ(tab.title.get(), "127.0.0.1");
        EXPECT_FALSE(tab.showsStartPage());
        EXPECT_NE(savedSession(*m).find(address), std::string::npos) << savedSession(*m);

        tab.reload();
        EXPECT_TRUE(runUntil([&] { return slow.requestCount("/slow") == 2; }));
        ASSERT_NO_FATAL_FAILURE(stopKeepingAddress(tab, address));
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

}  // namespace
}  // namespace nuvex
