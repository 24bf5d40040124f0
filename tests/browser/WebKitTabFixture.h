#pragma once

// The fixture of the tests of tabs on real WebKitGTK views against a loopback page server.
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <sigc++/signal.h>
#include <webkit/webkit.h>

#include <chrono>
#include <memory>
#include <string>

#include "browser/MainQueue.h"
#include "browser/TabManager.h"
#include "features/HistoryService.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "platform/WebViewHost.h"
#include "support/MainLoop.h"
#include "support/ManualClock.h"
#include "support/PageServer.h"
#include "support/TempHome.h"
#include "support/ui/FakePage.h"
#include "support/ui/Gtk.h"
#include "support/ui/TestWebView.h"

namespace nuvex {

// What our content scripts do on every page, reduced to the selection report.
inline void installSelectionReporter(WebKitUserContentManager* manager) {
    const char* source =
        "window.webkit.messageHandlers.nuvexSelection.postMessage({text: 'abc', x: 10, y: 20, w: 30, h: 5});";
    test::addOurWorldScript(manager, source);
}

// A window showing the active tab, as the browser window does.
struct ShownTabs {
    ShownTabs() {
        window.set_default_size(800, 600);
        window.set_child(host);
        window.present();
    }
    ~ShownTabs() { window.unset_child(); }
    Gtk::Window window;
    WebViewHost host;
};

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
                        site_, root_ / "Downloads", clock_.clock(), timer_.timer()});
    }

    // Lets the idle time pass and the suspension timer fire.
    void idle() {
        clock_.advance(std::chrono::duration<double>(TabManager::kSuspendAfter).count());
        timer_.fire();
    }

    void page(const std::string& path, std::string html) {
        server_.route(path, test::PageServer::Response{200, "text/html; charset=utf-8", std::move(html)});
    }

    static bool loaded(Tab& tab, const std::string& url) {
        return tab.url.get() == url && !tab.isLoading.get() && tab.page().webView() &&
               !webkit_web_view_is_loading(tab.page().webView());
    }

    // The pages' timer: waits for busy answers are left to the test, which ends them with
    // busyWaits_.emit(); a load's own wait runs on the main loop.
    LoadTimer pageTimer() {
        return [this](std::chrono::milliseconds delay, sigc::slot<void()> fire) {
            if (delay == WebKitPage::kBusyAnswerTimeout) return busyWaits_.connect(std::move(fire));
            return WebKitPage::mainLoopTimer()(delay, std::move(fire));
        };
    }

    test::PageServer server_;
    test::ManualClock clock_;
    test::ManualRepeatingTimer timer_;
    SearchSite site_{server_.url("/")};
    ProfileStore store_{root_ / "website-data", root_ / "website-cache"};
    sigc::signal<void()> busyWaits_;
    WebKitPageFactory factory_{store_, installSelectionReporter, WebKitPage::kLoadTimeout, pageTimer()};
    HistoryService history_{root_ / "history.json"};

    const HistoryEntry* visit(const std::string& url) const {
        for (const auto& e : history_.entries())
            if (e.url == url) return &e;
        return nullptr;
    }

    // The session file as the window writes it now.
    std::string savedSession(TabManager& m) {
        m.saveSession();
        m.session()->flush();
        return test::readFile(SessionFile::fileFor(root_ / "appdata", Profile::defaultProfile()));
    }

    static bool stopped(Tab& tab) {
        return !tab.isLoading.get() && tab.page().webView() &&
               !webkit_web_view_is_loading(tab.page().webView());
    }

    // Stops the tab's load as Stop in the toolbar does, waits until it has ended and checks that the
    // tab still holds `address`. Call it under ASSERT_NO_FATAL_FAILURE.
    static void stopKeepingAddress(Tab& tab, const std::string& address) {
        tab.page().stop();
        ASSERT_TRUE(test::runUntil([&] { return stopped(tab); }));
        test::drainMainContext();
        EXPECT_EQ(tab.url.get().value_or("none"), address);
    }

    // The tab's load of `address` on `slow`, which never answers, is stopped: the tab keeps the
    // address, its host as title and its place in the session; Reload asks for the address again,
    // and stopped once more the tab keeps it still. Call it under ASSERT_NO_FATAL_FAILURE.
    void stopThenReloadKeepingAddress(TabManager& m, Tab& tab, test::PageServer& slow,
                                      const std::string& address) {
        ASSERT_TRUE(test::runUntil([&] { return slow.requestCount("/slow") == 1 && tab.isLoading.get(); }));
        ASSERT_NO_FATAL_FAILURE(stopKeepingAddress(tab, address));
        EXPECT_EQ(tab.title.get(), "127.0.0.1");
        EXPECT_FALSE(tab.showsStartPage());
        EXPECT_NE(savedSession(m).find(address), std::string::npos) << savedSession(m);

        tab.reload();
        EXPECT_TRUE(test::runUntil([&] { return slow.requestCount("/slow") == 2; }));
        ASSERT_NO_FATAL_FAILURE(stopKeepingAddress(tab, address));
    }
};

}  // namespace nuvex
