// Tabs on real WebKitGTK views that keep their address when a load is stopped, their web process
// ends or they are suspended before their first page arrived, that stand for the page shown when a
// load shows nothing new, and whose bookmark and session entry name one page (run under Xvfb).
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "WebKitTabFixture.h"
#include "app/AppEnvironment.h"
#include "app/WindowState.h"
#include "browser/TabManager.h"
#include "features/BookmarksService.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "util/Json.h"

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

// The user asks for an address over a page, and its load ends without showing anything new: the
// server has no document for it (204, 205, at once or after a while), or the engine ends it by
// policy. The engine goes on showing the page, and the tab stands for that page again: its address
// and title, Reload and the session are the page's, and the address asked for is no visit.
TEST_F(WebKitTabTest, ALoadThatShowsNothingNewLeavesTheTabAtThePageShown) {
    const std::string title = "The Lighthouse Keepers of Skerryvore";
    page("/article", "<title>" + title + "</title><p>The keepers kept the light.</p>");
    page("/ignored", "<title>Ignored</title><p>never shown</p>");
    const test::PageServer::Response nothing{204, "text/plain", ""};
    server_.route("/204", nothing);
    server_.route("/205", test::PageServer::Response{205, "text/plain", ""});
    test::RequestGate late;
    server_.route(
        "/late", test::PageServer::Handler([wait = late.waiter(), nothing](const test::PageServer::Request&) {
            wait();
            return nothing;
        }));
    // What the engine is told about every answer while the load is on its way: nothing, or to
    // ignore it.
    const auto ignore = +[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer) -> gboolean {
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    };
    struct Case {
        const char* how;
        const char* path;
        bool ignored;  // the engine is told to ignore the answer
    };
    const std::string article = server_.url("/article");
    for (const Case& c : {Case{"204 No Content", "/204", false}, Case{"205 Reset Content", "/205", false},
                          Case{"204 No Content after a while", "/late", false},
                          Case{"an answer the engine ends by policy", "/ignored", true}}) {
        SCOPED_TRACE(c.how);
        const std::string address = server_.url(c.path);
        auto m = manager();
        Tab& tab = m->newTab(article, Select::yes);
        ASSERT_TRUE(runUntil([&] { return loaded(tab, article) && tab.title.get() == title; }));
        const gulong handler =
            c.ignored ? g_signal_connect(tab.page().webView(), "decide-policy", G_CALLBACK(ignore), nullptr)
                      : 0;

        tab.loadOmnibox(address);
        ASSERT_TRUE(runUntil([&] { return server_.requestCount(c.path) == 1; }));
        if (std::string(c.path) == "/late") {
            ASSERT_TRUE(runUntil([&] { return late.waiting() == 1 && tab.url.get() == address; }));
            EXPECT_TRUE(tab.isLoading.get());
            late.open();
        }
        ASSERT_TRUE(runUntil([&] { return stopped(tab); }));
        test::drainMainContext();
        if (handler) g_signal_handler_disconnect(tab.page().webView(), handler);
        EXPECT_EQ(tab.url.get().value_or("none"), article);
        EXPECT_EQ(tab.title.get(), title);
        EXPECT_FALSE(tab.awaitsItsPage());
        const std::string saved = savedSession(*m);
        EXPECT_NE(saved.find(article), std::string::npos) << saved;
        EXPECT_EQ(saved.find(address), std::string::npos) << saved;
        EXPECT_EQ(visit(address), nullptr);

        const int before = server_.requestCount("/article");
        tab.reload();
        EXPECT_TRUE(
            runUntil([&] { return server_.requestCount("/article") == before + 1 && loaded(tab, article); }));
        EXPECT_EQ(server_.requestCount(c.path), 1) << "Reload loads the page shown";
        m->leaveSession();
    }
}

// An answer with no document asked for while the page shown still loads a picture, or in place of
// another address still waiting for its answer: the tab stands for the page shown all the same.
TEST_F(WebKitTabTest, ALoadThatShowsNothingNewOverAPageStillLoadingLeavesTheTabAtThatPage) {
    const std::string title = "The Lighthouse Keepers of Skerryvore";
    page("/article", "<title>" + title + "</title><p>The keepers kept the light.</p><img src='/picture'>");
    server_.route("/204", test::PageServer::Response{204, "text/plain", ""});
    test::RequestGate picture;
    server_.route("/picture",
                  test::PageServer::Handler([wait = picture.waiter()](const test::PageServer::Request&) {
                      wait();
                      return test::PageServer::Response{404, "text/plain", ""};
                  }));
    const std::string article = server_.url("/article");
    auto m = manager();
    Tab& tab = m->newTab(article, Select::yes);
    ASSERT_TRUE(runUntil([&] { return picture.waiting() == 1 && tab.title.get() == title; }));

    tab.loadOmnibox(server_.url("/204"));
    ASSERT_TRUE(runUntil([&] { return server_.requestCount("/204") == 1 && tab.url.get() == article; }))
        << tab.url.get().value_or("none");
    test::drainMainContext();
    EXPECT_EQ(tab.title.get(), title);
    EXPECT_FALSE(tab.awaitsItsPage());
    picture.open();
    ASSERT_TRUE(runUntil([&] { return stopped(tab); }));
    test::drainMainContext();
    EXPECT_EQ(tab.url.get().value_or("none"), article);
    EXPECT_FALSE(tab.awaitsItsPage());
    std::string saved = savedSession(*m);
    EXPECT_EQ(saved.find(server_.url("/204")), std::string::npos) << saved;

    // Asked for while another address asked for had not answered yet, which it replaces.
    test::RequestGate slow;
    server_.route("/slow",
                  test::PageServer::Handler([wait = slow.waiter()](const test::PageServer::Request&) {
                      wait();
                      return test::PageServer::Response{200, "text/html", "<title>Slow</title>"};
                  }));
    tab.loadOmnibox(server_.url("/slow"));
    ASSERT_TRUE(runUntil([&] { return slow.waiting() == 1; }));
    tab.loadOmnibox(server_.url("/204"));
    ASSERT_TRUE(runUntil([&] { return server_.requestCount("/204") == 2 && stopped(tab); }));
    test::drainMainContext();
    EXPECT_EQ(tab.url.get().value_or("none"), article);
    EXPECT_EQ(tab.title.get(), title);
    EXPECT_FALSE(tab.awaitsItsPage());
    saved = savedSession(*m);
    EXPECT_EQ(saved.find(server_.url("/204")), std::string::npos) << saved;
    slow.open();
    m->leaveSession();
}

// On its way to an address asked for, the engine names it but still gives the title of the page it
// leaves (for a link the page follows, it names that page until the next one arrives). What is kept
// of the tab meanwhile names one page: the bookmark (Ctrl+D) and the session's entry pair the
// address on its way with a title of its own (its host), or the page shown with its own title,
// never the one's title with the other's address. Once the page has arrived, its own title is kept.
TEST_F(WebKitTabTest, WhileAnotherPageIsOnItsWayWhatIsKeptOfTheTabNamesOnePage) {
    const std::string title = "The Lighthouse Keepers of Skerryvore";
    struct Case {
        const char* how;
        std::function<void(Tab&, const std::string& slow)> go;
    };
    const std::vector<Case> cases{
        {"an address typed", [](Tab& tab, const std::string& slow) { tab.loadOmnibox(slow); }},
        {"a link followed",
         [](Tab& tab, const std::string&) {
             tab.page().runPageScript("document.getElementById('go').click()");
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Addresses of their own, so that no case finds the pages of another in the engine's cache.
        const std::string number = std::to_string(++n);
        const std::string article = server_.url("/article-" + number);
        const std::string slow = server_.url("/slow-" + number);
        page("/article-" + number,
             "<title>" + title + "</title><a id='go' href='" + slow + "'>on to the tides</a>");
        test::RequestGate gate;
        server_.route("/slow-" + number,
                      test::PageServer::Handler([wait = gate.waiter()](const test::PageServer::Request&) {
                          wait();
                          return test::PageServer::Response{200, "text/html; charset=utf-8",
                                                            "<title>Tides of the Sound</title><p>tides</p>"};
                      }));
        auto env = std::make_shared<AppEnvironment>(root_ / ("data-" + number));
        std::shared_ptr<TabManager> m = manager();
        WindowState window;
        window.tabManager = m;
        window.env = env;
        Tab& tab = m->newTab(article, Select::yes);
        ASSERT_TRUE(runUntil([&] { return loaded(tab, article) && tab.title.get() == title; }));

        c.go(tab, slow);
        ASSERT_TRUE(runUntil([&] { return gate.waiting() == 1 && tab.isLoading.get(); }));
        test::drainMainContext();
        const auto namesOnePage = [&](const std::string& address, const std::string& named) {
            return (address == slow && (named == "127.0.0.1" || named == "none")) ||
                   (address == article && named == title);
        };
        window.toggleBookmarkActiveTab();
        ASSERT_EQ(env->bookmarks().bookmarks().size(), 1u);
        const Bookmark& made = env->bookmarks().bookmarks()[0];
        EXPECT_TRUE(namesOnePage(made.url, made.title)) << "\"" << made.title << "\" at " << made.url;
        // The session's entry holds no title where the host names the address when restored.
        const auto saved = json::Json::parse(savedSession(*m));
        ASSERT_EQ(saved.at("tabs").size(), 1u) << saved.dump();
        const auto& entry = saved.at("tabs")[0];
        EXPECT_TRUE(
            namesOnePage(entry.at("url").get<std::string>(), entry.value("title", std::string("none"))))
            << saved.dump();

        gate.open();
        ASSERT_TRUE(runUntil([&] { return loaded(tab, slow) && tab.title.get() == "Tides of the Sound"; }));
        EXPECT_NE(savedSession(*m).find(R"("title":"Tides of the Sound")"), std::string::npos)
            << savedSession(*m);
        m->leaveSession();
    }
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
