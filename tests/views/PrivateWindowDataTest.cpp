// What private windows keep of the sites they visit, in the whole application over real web views
// and a loopback server (run under Xvfb): the private windows open together share it, and it goes
// with the last of them.
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "browser/MainQueue.h"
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
#include "views/app/BrowserWindow.h"
#include "views/app/KelvoNuvexApp.h"

namespace nuvex {
namespace {

using test::runUntil;

class PrivateWindowDataTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        test::ensureGtk();
        // Both pages load a script the browser may keep for an hour.
        const std::string cached = "<script src='/cached.js'></script>";
        server.route("/store",
                     test::PageServer::Response{
                         200, "text/html; charset=utf-8",
                         "<!doctype html><title>...</title>" + cached +
                             "<script>document.cookie = 'pv=secret42; path=/';"
                             "localStorage.setItem('pv', 'secret42'); document.title = 'stored';</script>"});
        server.route("/store-main",
                     test::PageServer::Response{
                         200, "text/html; charset=utf-8",
                         "<!doctype html><title>...</title>"
                         "<script>document.cookie = 'main=kept; path=/';"
                         "localStorage.setItem('main', 'kept'); document.title = 'stored';</script>"});
        server.route("/show",
                     test::PageServer::Handler([this, cached](const test::PageServer::Request& request) {
                         {
                             std::lock_guard lock(mutex);
                             cookiesSent.push_back(request.cookie);
                         }
                         return test::PageServer::Response{200, "text/html; charset=utf-8",
                                                           "<!doctype html><title>shown</title>" + cached};
                     }));
        server.route(
            "/cached.js",
            test::PageServer::Response{
                200, "text/javascript", "window.cachedRan = true;", {{"Cache-Control", "max-age=3600"}}});
    }

    Glib::RefPtr<KelvoNuvexApp> makeApp() {
        return test::appOverPages(pages, site, appDataDir(), dataHome() / "Downloads");
    }

    // What a page of a window sees of the site, and what its request for it carried.
    struct Seen {
        std::string cookieSent;
        std::string inPage;  // [document.cookie, the site's localStorage], as JSON
        bool operator==(const Seen&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
        return out << "{sent '" << s.cookieSent << "', in the page " << s.inPage << "}";
    }

    // Opens `path` in a new tab of `window` and waits for its title.
    static Tab& open(BrowserWindow& window, const std::string& url, const std::string& title) {
        Tab& tab = window.view().tabManager().newTab(url, Select::yes);
        EXPECT_TRUE(runUntil([&] { return tab.title.get() == title && !tab.isLoading.get(); }))
            << url << " shows '" << tab.title.get() << "'";
        return tab;
    }

    Seen show(BrowserWindow& window) {
        std::size_t before = requestsOfShow();
        Tab& tab = open(window, server.url("/show"), "shown");
        Seen seen;
        {
            std::lock_guard lock(mutex);
            if (cookiesSent.size() > before) seen.cookieSent = cookiesSent.back();
        }
        seen.inPage =
            test::evaluateIn(tab.page().webView(), "[document.cookie, Object.assign({}, localStorage)]")
                .value_or("?");
        return seen;
    }

    std::size_t requestsOfShow() {
        std::lock_guard lock(mutex);
        return cookiesSent.size();
    }

    // Closes the windows as the title bar's close button does, and waits until they are gone.
    static void close(const Glib::RefPtr<KelvoNuvexApp>& app, std::vector<BrowserWindow*> windows) {
        for (BrowserWindow* w : windows) w->close();
        EXPECT_TRUE(runUntil([&] {
            auto open = app->browserWindows();
            return std::none_of(windows.begin(), windows.end(), [&](BrowserWindow* w) {
                return std::find(open.begin(), open.end(), w) != open.end();
            });
        }));
        test::drainMainContext();
    }

    test::PageServer server;
    SearchSite site{server.url("/")};
    ProfileStore store{dataHome() / "website-data", dataHome() / "website-cache"};
    WebKitPageFactory pages{store, ContentScriptInstaller{}};
    std::mutex mutex;
    std::vector<std::string> cookiesSent;  // the Cookie header of each request for /show
};

TEST_F(PrivateWindowDataTest, PrivateWindowsOpenTogetherShareTheirDataAndTheLastToCloseTakesItAlong) {
    const Seen nothing{"", R"(["",{}])"};
    const Seen secret{"pv=secret42", R"(["pv=secret42",{"pv":"secret42"}])"};
    struct Step {
        std::string what;
        Seen seen;
        int scriptRequests = 0;  // how often the page's script was asked for from the server
    };
    auto app = makeApp();
    std::vector<std::vector<Step>> rounds;
    Seen mainAfter;
    bool started = false;
    app->signal_activate().connect(
        [&] {
            if (std::exchange(started, true)) return;
            Glib::signal_idle().connect_once([&] {
                BrowserWindow* main = app->browserWindows().front();
                open(*main, server.url("/store-main"), "stored");
                auto openPrivate = [&]() -> BrowserWindow& {
                    BrowserWindow& window = app->openWindow(Profile::privateProfile());
                    window.present();
                    return window;
                };
                auto step = [&](std::vector<Step>& steps, std::string what, BrowserWindow& window) {
                    const int before = server.requestCount("/cached.js");
                    Seen seen = show(window);
                    steps.push_back({std::move(what), seen, server.requestCount("/cached.js") - before});
                };
                // Each round is what one user does with private windows, the next round the next user.
                for (int round = 0; round < 3; ++round) {
                    std::vector<Step>& steps = rounds.emplace_back();
                    BrowserWindow& first = openPrivate();
                    step(steps, "a private window opened while none is open", first);
                    open(first, server.url("/store"), "stored");
                    BrowserWindow& second = openPrivate();
                    step(steps, "a second private window beside the first", second);
                    close(app, {&first});
                    BrowserWindow& third = openPrivate();
                    step(steps, "a private window opened while another is open", third);
                    close(app, {&second, &third});
                }
                mainAfter = show(*main);
                app->quitAll();
            });
        },
        true);
    char name[] = "kelvo-nuvex";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(app->run(1, argv), 0);

    ASSERT_EQ(rounds.size(), 3u);
    for (std::size_t round = 0; round < rounds.size(); ++round) {
        const std::vector<Step>& steps = rounds[round];
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps[0].seen, nothing) << "round " << round << ": " << steps[0].what;
        // The script the windows before kept is asked for again.
        EXPECT_EQ(steps[0].scriptRequests, 1) << "round " << round << ": " << steps[0].what;
        EXPECT_EQ(steps[1].seen, secret) << "round " << round << ": " << steps[1].what;
        EXPECT_EQ(steps[2].seen, secret) << "round " << round << ": " << steps[2].what;
    }
    // The default profile keeps its own, and never saw the private windows' data.
    EXPECT_EQ(mainAfter, (Seen{"main=kept", R"(["main=kept",{"main":"kept"}])"}));
}

}  // namespace
}  // namespace nuvex
