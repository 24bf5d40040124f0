// Tabs on real WebKitGTK views against a loopback page server (run under Xvfb).
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <stdexcept>

#include "app/AppEnvironment.h"
#include "browser/MainQueue.h"
#include "browser/TabManager.h"
#include "content/ContentExtractor.h"
#include "features/HistoryService.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "platform/WebViewHost.h"
#include "support/CaughtExceptions.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/TempHome.h"
#include "support/ui/FakePage.h"
#include "support/ui/Gtk.h"
#include "support/ui/TestWebView.h"

namespace nuvex {
namespace {

namespace fs = std::filesystem;
using test::runUntil;

// What our content scripts do on every page, reduced to the selection report.
void installSelectionReporter(WebKitUserContentManager* manager) {
    const char* source =
        "window.webkit.messageHandlers.nuvexSelection.postMessage({text: 'abc', x: 10, y: 20, w: 30, h: 5});";
    test::addOurWorldScript(manager, source);
}

class WebKitTabTest : public test::TempHomeTest {
protected:
    WebKitTabTest() {
        test::ensureGtk();
        page("/titled", "<html><head><title>Hello Title</title></head><body>x</body></html>");
        page("/untitled", "<html><body>no title here</body></html>");
        page("/a", "<title>A</title><p>page a</p>");
        page("/b", "<title>B</title><p>page b</p>");
    }

    std::unique_ptr<TabManager> manager(const Profile& profile = Profile::defaultProfile()) {
        return std::make_unique<TabManager>(
            profile, profile.isPrivate ? nullptr : &history_,
            TabServices{factory_, MainQueue::main(), [] { return test::endlessAI(); }, root_ / "appdata",
                        site_, root_ / "Downloads"});
    }

    void page(const std::string& path, std::string html) {
        server_.route(path, test::PageServer::Response{200, "text/html; charset=utf-8", std::move(html)});
    }

    static bool loaded(Tab& tab, const std::string& url) {
        return tab.url.get() == url && !tab.isLoading.get() && tab.page().webView() &&
               !webkit_web_view_is_loading(tab.page().webView());
    }

    test::PageServer server_;
    SearchSite site_{server_.url("/")};
    ProfileStore store_{root_ / "website-data", root_ / "website-cache"};
    WebKitPageFactory factory_{store_, installSelectionReporter};
    HistoryService history_{root_ / "history.json"};

    const HistoryEntry* visit(const std::string& url) const {
        for (const auto& e : history_.entries())
            if (e.url == url) return &e;
        return nullptr;
    }
};

TEST_F(WebKitTabTest, AFinishedNavigationRecordsHistoryWithThePageTitle) {
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/titled"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return visit(server_.url("/titled")) && tab.title.get() == "Hello Title"; }));
    EXPECT_EQ(visit(server_.url("/titled"))->title, "Hello Title");
    EXPECT_FALSE(tab.hasSecureConnection.get());
}

TEST_F(WebKitTabTest, APageWithoutTitleShowsItsHost) {
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/untitled"), Select::yes);
    ASSERT_TRUE(
        runUntil([&] { return visit(server_.url("/untitled")) && loaded(tab, server_.url("/untitled")); }));
    EXPECT_EQ(tab.title.get(), "127.0.0.1");
    EXPECT_EQ(visit(server_.url("/untitled"))->title, "127.0.0.1");
}

TEST_F(WebKitTabTest, AnOctetStreamBecomesADownloadBesideTheExistingFile) {
    fs::create_directories(root_ / "Downloads");
    test::writeFile(root_ / "Downloads" / "data.bin", "old");
    server_.route("/data.bin", test::PageServer::Response{200, "application/octet-stream", "new bytes"});
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/titled"), Select::yes);
    ASSERT_TRUE(
        runUntil([&] { return visit(server_.url("/titled")) && loaded(tab, server_.url("/titled")); }));

    tab.load(server_.url("/data.bin"));
    const auto& items = m->downloads().items();
    ASSERT_TRUE(
        runUntil([&] { return !items.empty() && items[0].state != DownloadItem::State::inProgress; }));
    EXPECT_EQ(items[0].state, DownloadItem::State::finished);
    EXPECT_EQ(items[0].filename, "data 1.bin");
    EXPECT_EQ(items[0].fileURL, root_ / "Downloads" / "data 1.bin");
    EXPECT_EQ(items[0].receivedBytes, 9);
    EXPECT_EQ(items[0].totalBytes, 9);
    EXPECT_EQ(test::readFile(root_ / "Downloads" / "data 1.bin"), "new bytes");
    EXPECT_EQ(test::readFile(root_ / "Downloads" / "data.bin"), "old");
    ASSERT_TRUE(runUntil(
        [&] { return !tab.showsProgress.get() && !webkit_web_view_is_loading(tab.page().webView()); }));
    // The navigation that became a download ended in failure: no second visit of the page before it.
    ASSERT_EQ(history_.entries().size(), 1u);
    EXPECT_EQ(history_.entries()[0].visitCount, 1);
}

TEST_F(WebKitTabTest, ADownloadObserverThatThrowsLeavesTheDownloadOnItsCourse) {
    test::CaughtExceptions caught;
    server_.route("/data.bin", test::PageServer::Response{200, "application/octet-stream", "new bytes"});
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/titled"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/titled")); }));
    m->downloads().itemsChanged().connect([] { throw std::runtime_error("observer"); });

    tab.load(server_.url("/data.bin"));
    const auto& items = m->downloads().items();
    ASSERT_TRUE(
        runUntil([&] { return !items.empty() && items[0].state != DownloadItem::State::inProgress; }));
    EXPECT_EQ(items[0].state, DownloadItem::State::finished);
    EXPECT_EQ(test::readFile(root_ / "Downloads" / "data.bin"), "new bytes");
    ASSERT_FALSE(caught.messages().empty());
    EXPECT_EQ(caught.messages()[0], "observer");
}

TEST_F(WebKitTabTest, OurWorldReportsTheSelectionWhileThePageCannotReachTheHandler) {
    page("/select",
         "<title>start</title><p>text</p><script>"
         "try { window.webkit.messageHandlers.nuvexSelection.postMessage({text: 'forged'});"
         "  document.title = 'reached'; } catch (e) { document.title = 'unreachable'; }"
         "</script>");
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/select"), Select::yes);
    ASSERT_TRUE(
        runUntil([&] { return tab.selectionText.get() == "abc" && tab.title.get() == "unreachable"; }));
    EXPECT_EQ(tab.selectionRect.get(), (SelectionRect{10, 20, 30, 5}));
}

TEST_F(WebKitTabTest, FindReportsFoundNotFoundAndEmpty) {
    page("/find", "<title>F</title><p>Hello wonderful world</p>");
    auto m = manager();
    Tab& tab = m->newTab(server_.url("/find"), Select::yes);
    Gtk::Window window;
    WebViewHost host;
    window.set_child(host);
    window.set_default_size(800, 600);
    host.show(tab);
    window.present();
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/find")); }));

    struct Case {
        std::string query;
        bool found;
    };
    for (const Case& c :
         {Case{"WONDERFUL", true}, Case{"absent words", false}, Case{"", false}, Case{"world", true}}) {
        std::optional<bool> result;
        tab.find(c.query, FindDirection::forward, [&](bool found) { result = found; });
        ASSERT_TRUE(runUntil([&] { return result.has_value(); })) << c.query;
        EXPECT_EQ(*result, c.found) << c.query;
    }
}

TEST_F(WebKitTabTest, ASuspendedTabResumesFromItsAddressWhenSelected) {
    auto m = manager();
    Tab& a = m->newTab(server_.url("/a"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return loaded(a, server_.url("/a")) && a.title.get() == "A"; }));
    Tab& b = m->newTab(server_.url("/b"), Select::yes);
    ASSERT_TRUE(a.isSuspended.get());
    ASSERT_TRUE(runUntil([&] {
        const char* uri = webkit_web_view_get_uri(a.page().webView());
        return uri && std::string(uri) == "about:blank" && loaded(b, server_.url("/b"));
    }));
    // The suspended tab still shows its page's address and title.
    EXPECT_EQ(a.url.get(), server_.url("/a"));
    EXPECT_EQ(a.title.get(), "A");

    m->selectTab(0);
    EXPECT_FALSE(a.isSuspended.get());
    EXPECT_TRUE(b.isSuspended.get());
    ASSERT_TRUE(runUntil([&] { return server_.requestCount("/a") == 2 && loaded(a, server_.url("/a")); }));
    ASSERT_TRUE(
        runUntil([&] { return visit(server_.url("/a")) && visit(server_.url("/a"))->visitCount == 2; }));
    EXPECT_EQ(visit(server_.url("/a"))->title, "A");
    EXPECT_EQ(visit(server_.url("/b"))->visitCount, 1);
    EXPECT_TRUE(runUntil([&] { return a.title.get() == "A"; }));
}

TEST_F(WebKitTabTest, PrivateWindowsShareCookiesThatNormalWindowsDoNotSee) {
    page("/set", "<script>document.cookie = 'flavour=mint; path=/'; document.title = 'set';</script>");
    page("/show", "<script>document.title = 'cookie:' + document.cookie;</script>");
    auto title = [](Page& page) { return page.state().title; };

    auto first = factory_.create(Profile::privateProfile());
    first->load(server_.url("/set"));
    ASSERT_TRUE(runUntil([&] { return title(*first) == "set"; }));

    auto second = factory_.create(Profile::privateProfile());  // another private window
    second->load(server_.url("/show"));
    ASSERT_TRUE(runUntil([&] { return title(*second).starts_with("cookie:"); }));
    EXPECT_EQ(title(*second), "cookie:flavour=mint");

    auto normal = factory_.create(Profile::defaultProfile());
    normal->load(server_.url("/show"));
    ASSERT_TRUE(runUntil([&] { return title(*normal).starts_with("cookie:"); }));
    EXPECT_EQ(title(*normal), "cookie:");

    EXPECT_EQ(store_.networkSession(Profile::privateProfile()),
              store_.networkSession(Profile::privateProfile()));
    EXPECT_EQ(store_.networkSession(Profile::defaultProfile()),
              store_.networkSession(Profile::defaultProfile()));
    EXPECT_NE(store_.networkSession(Profile::defaultProfile()),
              store_.networkSession(Profile::privateProfile()));
}

TEST_F(WebKitTabTest, APageOpenedWindowIsATabThatKeepsItsOpenerAwakeAndCanCloseItself) {
    page("/opener", "<title>Opener</title><p>opener</p>");
    page("/popup",
         "<title>Popup</title><script>document.title = window.opener ? 'has opener' : 'alone';</script>");
    auto m = manager();
    Tab& opener = m->newTab(server_.url("/opener"), Select::yes);
    ASSERT_TRUE(runUntil(
        [&] { return loaded(opener, server_.url("/opener")) && opener.selectionText.get() == "abc"; }));

    opener.page().runPageScript("window.open('" + server_.url("/popup") + "')");
    ASSERT_TRUE(runUntil([&] { return m->tabs().size() == 2; }));
    Tab& popup = *m->tabs()[1];
    EXPECT_EQ(m->activeTab(), &popup);
    ASSERT_TRUE(runUntil([&] { return popup.title.get() == "has opener"; }));
    // The opener stays awake for the popup that talks back to it.
    EXPECT_FALSE(opener.isSuspended.get());

    popup.page().runPageScript("window.close()");
    ASSERT_TRUE(runUntil([&] { return m->tabs().size() == 1; }));
    EXPECT_EQ(m->activeTab(), &opener);
}

TEST_F(WebKitTabTest, RestoredTabsWhosePagesFailToLoadStayInTheSession) {
    // Starting without a network must not wipe the session: after a first load fails the engine
    // shows an empty document, but the tab still stands for the address it was restored with.
    const std::string refused = "http://127.0.0.1:1/unreachable";
    const std::string saved = R"({"tabs":[{"url":")" + refused + R"(","pinned":true},{"url":")" +
                              server_.url("/a") + R"(","pinned":false}],"activeIndex":1})";
    fs::create_directories(root_ / "appdata");
    test::writeFile(SessionFile::fileFor(root_ / "appdata", Profile::defaultProfile()), saved);
    {
        auto m = manager();
        m->restoreSessionOrOpenHome();
        ASSERT_EQ(m->tabs().size(), 2u);
        Tab& failing = *m->tabs()[0];
        Tab& fine = *m->tabs()[1];
        ASSERT_TRUE(runUntil([&] {
            return !webkit_web_view_is_loading(failing.page().webView()) && loaded(fine, server_.url("/a"));
        }));
        test::drainMainContext();
        m->selectTab(1);
        m->session()->flush();
    }
    EXPECT_EQ(test::readFile(SessionFile::fileFor(root_ / "appdata", Profile::defaultProfile())), saved);
}

TEST_F(WebKitTabTest, RestoredInactiveTabsAreSuspendedAndKeepTheirAddresses) {
    fs::create_directories(root_ / "appdata");
    test::writeFile(SessionFile::fileFor(root_ / "appdata", Profile::defaultProfile()),
                    R"({"tabs":[{"url":")" + server_.url("/a") + R"(","pinned":false},{"url":")" +
                        server_.url("/b") + R"(","pinned":false},{"url":")" + server_.url("/titled") +
                        R"(","pinned":false}],"activeIndex":1})");
    auto m = manager();
    m->restoreSessionOrOpenHome();
    ASSERT_EQ(m->tabs().size(), 3u);
    Tab& active = *m->tabs()[1];
    ASSERT_TRUE(runUntil([&] { return loaded(active, server_.url("/b")); }));
    for (std::size_t i : {0u, 2u}) {
        Tab& inactive = *m->tabs()[i];
        // A restart with many tabs must not keep every page of the session running.
        ASSERT_TRUE(runUntil([&] {
            const char* uri = webkit_web_view_get_uri(inactive.page().webView());
            return inactive.isSuspended.get() && uri && std::string(uri) == "about:blank" &&
                   !webkit_web_view_is_loading(inactive.page().webView());
        })) << i;
    }
    EXPECT_EQ(m->tabs()[0]->url.get(), server_.url("/a"));
    EXPECT_EQ(m->tabs()[2]->url.get(), server_.url("/titled"));

    m->selectTab(2);
    EXPECT_TRUE(runUntil([&] { return loaded(*m->tabs()[2], server_.url("/titled")); }));
}

TEST_F(WebKitTabTest, AHandlerThatThrowsReachesTheExceptionHandlersAndThePageGoesOn) {
    test::CaughtExceptions caught;
    WebKitPage page(store_.networkSession(Profile::privateProfile()), installSelectionReporter);
    int finishes = 0;
    bool throwing = true;
    page.stateChanged.connect([&] {
        if (throwing) throw std::runtime_error("state");
    });
    page.loadFinished.connect([&](const LoadResult&) {
        ++finishes;
        if (throwing) throw std::runtime_error("finish");
    });
    page.selectionMessage.connect([&](const json::Json&) {
        if (throwing) throw std::runtime_error("selection");
    });
    page.load(server_.url("/a"));
    ASSERT_TRUE(runUntil([&] { return finishes == 1 && caught.messages().size() >= 3; }));
    for (const char* what : {"state", "finish", "selection"})
        EXPECT_NE(std::find(caught.messages().begin(), caught.messages().end(), what),
                  caught.messages().end())
            << what;

    throwing = false;
    page.load(server_.url("/b"));
    EXPECT_TRUE(runUntil([&] { return finishes == 2 && page.state().title == "B"; }));
}

TEST_F(WebKitTabTest, ALoadStillRunningWhenItsTimerFiresIsStopped) {
    server_.hang("/never");
    WebKitPage never(store_.networkSession(Profile::privateProfile()), nullptr, std::chrono::milliseconds(1));
    std::optional<LoadResult> result;
    never.loadFinished.connect([&](const LoadResult& r) { result = r; });
    never.load(server_.url("/never"));
    ASSERT_TRUE(runUntil([&] { return result.has_value() && !never.state().isLoading; }));
    EXPECT_FALSE(result->ok);
}

TEST_F(WebKitTabTest, TheHostMountsOneViewAtATime) {
    auto first = factory_.create(Profile::privateProfile());
    auto second = factory_.create(Profile::privateProfile());
    WebViewHost host;
    auto children = [&] {
        std::vector<GtkWidget*> out;
        for (GtkWidget* w = gtk_widget_get_first_child(GTK_WIDGET(host.gobj())); w;
             w = gtk_widget_get_next_sibling(w))
            out.push_back(w);
        return out;
    };
    host.mount(first->webView());
    host.mount(first->webView());
    EXPECT_EQ(children(), std::vector<GtkWidget*>{GTK_WIDGET(first->webView())});
    host.mount(second->webView());
    EXPECT_EQ(children(), std::vector<GtkWidget*>{GTK_WIDGET(second->webView())});
    EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(first->webView())), nullptr);
    EXPECT_TRUE(gtk_widget_get_vexpand(GTK_WIDGET(second->webView())));
    EXPECT_EQ(host.hostedWebView(), second->webView());

    // A page that goes away takes its view out of the host.
    second.reset();
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(host.hostedWebView(), nullptr);
}

}  // namespace
}  // namespace nuvex

namespace nuvex {
namespace {

// The environment's tabs are real tabs: page scripts installed, extraction answers in our world.
TEST_F(WebKitTabTest, EnvironmentTabsCarryThePageScripts) {
    env_.set(ResourceBundle::kOverrideVariable,
             (std::filesystem::path(NUVEX_TEST_BINARY_DIR) / "bin" / std::string(ResourceBundle::kFolderName))
                 .string());
    page("/article",
         "<html><head><title>Maps</title></head><body><article><h1>Maps</h1>"
         "<p>Cartography is the study and practice of making and using maps. It combines science, "
         "aesthetics and technique to model reality in ways that communicate spatial information."
         "</p></article></body></html>");
    AppEnvironment env(root_ / "env");
    auto m = std::make_unique<TabManager>(Profile::privateProfile(), nullptr, env.tabServices());
    Tab& tab = m->newTab(server_.url("/article"), Select::yes);
    ASSERT_TRUE(runUntil([&] { return loaded(tab, server_.url("/article")); }));

    std::optional<ExtractionOutcome> outcome;
    ContentExtractor::extract(tab.page().webView(), "auto",
                              [&](ExtractionOutcome o) { outcome = std::move(o); });
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<PageContext>(*outcome))
        << std::get<ContentExtractionError>(*outcome).description();
    EXPECT_EQ(std::get<PageContext>(*outcome).title, "Maps");
}

}  // namespace
}  // namespace nuvex
