#pragma once

#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <webkit/webkit.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "browser/SessionFile.h"
#include "content/ContentExtractor.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/TempHome.h"
#include "support/ui/AppOverPages.h"
#include "support/ui/TestWebView.h"
#include "support/ui/UserInput.h"
#include "views/WindowFixture.h"
#include "views/app/BrowserWindow.h"

namespace nuvex::test {

// A page that logs the keys and clicks it receives, tall enough for Space to scroll it.
inline std::string loggingPage(const std::string& title) {
    return "<!doctype html><title>" + title +
           "</title><script>window.keys = ''; window.clicks = 0;"
           "addEventListener('keydown', e => { if (e.key != 'Control' && e.key != 'Shift') window.keys += "
           "e.key; });"
           "addEventListener('click', () => { ++window.clicks; });</script><h1>Page " +
           title + "</h1><div style='height:6000px'></div>";
}

// The whole application over real web views and a loopback page server, driven with the keys and
// clicks a user gives through the X server. A window starts from a saved session of the server's
// pages: every tab but the one shown waits for its page until it is chosen.
class AppOverRealPagesTest : public TempHomeTest {
protected:
    // Each name is served as "/<name>", a logging page titled with the name.
    void serveLoggingPages(const std::vector<std::string>& names) {
        for (const auto& name : names)
            server.route("/" + name, {200, "text/html; charset=utf-8", loggingPage(name)});
    }
    void SetUp() override {
        ensureGtk();
        app = appOverPages(pages, site, appDataDir(), dataHome() / "Downloads");
        ASSERT_TRUE(app->register_application());
    }
    void TearDown() override {
        for (BrowserWindow* w : app->browserWindows()) w->close();
        drainMainContext();
        app->themeEngine().flush();
        app.reset();
    }

    // How a test opens its window: as one more window of the running program, or as the window a
    // launch opens, to which a later launch hands its addresses.
    enum class Opened { asAnotherWindow, asLaunched };

    // A window brought back from a saved session of these pages, the one at `shown` loaded.
    BrowserWindow& restore(const std::vector<std::string>& paths, std::size_t shown = 0,
                           Opened opened = Opened::asAnotherWindow) {
        std::string tabs;
        for (const auto& path : paths)
            tabs += std::string(tabs.empty() ? "" : ",") + R"({"url":")" + server.url(path) +
                    R"(","pinned":false})";
        writeFile(SessionFile::fileFor(appDataDir(), Profile::defaultProfile()),
                  R"({"tabs":[)" + tabs + R"(],"activeIndex":)" + std::to_string(shown) + "}");
        if (opened == Opened::asLaunched) app->activate();
        BrowserWindow& w = opened == Opened::asLaunched ? *app->browserWindows().front()
                                                        : app->openWindow(Profile::defaultProfile());
        EXPECT_TRUE(showAndSettle(w, 1200, 800));
        EXPECT_EQ(w.view().tabManager().tabs().size(), paths.size());
        Tab& first = *w.view().tabManager().activeTab();
        EXPECT_TRUE(loaded(first, paths.at(shown)));
        return w;
    }

    static std::string evaluate(Tab& tab, const std::string& script) {
        return tab.page().webView() ? evaluateIn(tab.page().webView(), script).value_or("") : "";
    }
    bool loaded(Tab& tab, const std::string& path) {
        return runUntil([&] {
            return tab.page().webView() && tab.url.get() == server.url(path) && !tab.isLoading.get() &&
                   tab.title.get() == path.substr(1);
        });
    }
    static void keys(BrowserWindow& w, const char* accelerator) { ASSERT_TRUE(pressKeys(w, accelerator)); }
    static void type(BrowserWindow& w, const char* text) { ASSERT_TRUE(typeText(w, text)); }
    // Where a window's keyboard is, for a failure message.
    static std::string keyboardAt(Gtk::Window& w) {
        Gtk::Widget* focus = w.get_focus();
        return focus ? G_OBJECT_TYPE_NAME(focus->gobj()) : "nowhere";
    }

    // Clicks into the page of `tab`, as a user does before reading or typing there, and waits until
    // the page has the click.
    static void clickInto(BrowserWindow& w, Tab& tab) {
        Gtk::Widget* view = Glib::wrap(GTK_WIDGET(tab.page().webView()));
        const std::string clicks = evaluate(tab, "window.clicks");
        // The pointer comes to rest over the page before the button goes down, as a hand moves it:
        // the engine may miss a press that arrives in the same frame as the pointer entering.
        ASSERT_TRUE(movePointerOver(*view));
        ASSERT_TRUE(clickWidget(*view));
        ASSERT_TRUE(runUntil([&] {
            return w.get_focus() == view && evaluate(tab, "window.clicks") != clicks;
        })) << keyboardAt(w);
    }

    // The page of `tab` has the keyboard as a user sees it: Space scrolls it, and letters typed
    // reach it.
    void expectKeysReachThePage(BrowserWindow& w, Tab& tab, const std::string& letters) {
        SCOPED_TRACE("keys in " + tab.title.get());
        Gtk::Widget* view = Glib::wrap(GTK_WIDGET(tab.page().webView()));
        if (!runUntil([&] { return w.get_focus() == view; }, std::chrono::seconds(5))) {
            ADD_FAILURE() << "the page has no keyboard; it is on " << keyboardAt(w);
            return;
        }
        // The engine tells the page it has the keyboard on its own schedule; a user sees the caret
        // or the focus ring first.
        EXPECT_TRUE(runUntil([&] { return evaluate(tab, "document.hasFocus()") == "true"; }));
        // A page brought back from a suspension puts back the place kept in its history entry once
        // it has been drawn, which would cut a scroll short; a user sees the page first. The answer
        // may come after a broken test gave up waiting.
        auto drawn = std::make_shared<bool>(false);
        webkit_web_view_call_async_javascript_function(
            tab.page().webView(),
            "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));",
            -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject*, GAsyncResult*, gpointer flag) {
                std::unique_ptr<std::shared_ptr<bool>> held(static_cast<std::shared_ptr<bool>*>(flag));
                **held = true;
            },
            new std::shared_ptr<bool>(drawn));
        ASSERT_TRUE(runUntil([&] { return *drawn; }));
        ASSERT_TRUE(waitForPaint(w));
        evaluate(tab, "window.keys = '', scrollTo(0, 0), 1");
        keys(w, "space");
        EXPECT_TRUE(runUntil([&] { return evaluate(tab, "scrollY > 0") == "true"; }))
            << "Space did not scroll; the keyboard is on " << keyboardAt(w) << ", the page had "
            << evaluate(tab, "window.keys");
        type(w, letters.c_str());
        EXPECT_TRUE(runUntil([&] { return evaluate(tab, "window.keys") == "\" " + letters + "\""; }))
            << evaluate(tab, "window.keys") << "; the keyboard is on " << keyboardAt(w);
    }

    PageServer server;
    SearchSite site{server.url("/")};
    ProfileStore store{dataHome() / "website-data", dataHome() / "website-cache"};
    WebKitPageFactory pages{store, [](WebKitUserContentManager* manager) {
                                ContentExtractor::install(manager, builtResourceBundle());
                            }};
    Glib::RefPtr<KelvoNuvexApp> app;
};

}  // namespace nuvex::test
