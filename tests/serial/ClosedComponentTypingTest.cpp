// Text typed with the real keyboard into a component whose shadow root is closed, so our scripts
// cannot look inside it: the tab stays awake while the component is in its document. It runs alone:
// the key presses and the click need the display to themselves.
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include <optional>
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
#include "support/ui/UserInput.h"
#include "support/ui/WindowCapture.h"

namespace nuvex {
namespace {

using test::runUntil;

// A note in a closed shadow root, in the top left corner of its document. Every document that holds
// one tells the top document what is in the note, and takes the component out when asked to.
constexpr const char* kClosedNote =
    "<body style='margin:0'><div id=host></div><script>"
    "const root = host.attachShadow({mode: 'closed'});"
    "root.innerHTML = \"<textarea style='position:fixed;left:0;top:0;width:300px;height:120px;"
    "margin:0;border:1px solid gray;font-size:20px'></textarea>\";"
    "root.querySelector('textarea').addEventListener('input', (e) => top.postMessage({typed: e.target.value}, '*'));"
    "addEventListener('message', (e) => {"
    "  if (e.data !== 'remove') return;"
    "  host.remove();"
    "  top.postMessage({removed: true}, '*');"
    "});"
    "</script></body>";

// What the top document hears from its notes, and how it asks them to go.
constexpr const char* kListener =
    "<script>"
    "addEventListener('message', (e) => {"
    "  if (e.data && 'typed' in e.data) window.typed = e.data.typed;"
    "  if (e.data && e.data.removed) window.removed = true;"
    "});"
    "window.removeNotes = () => { for (const w of [window, ...Array.from(frames)]) w.postMessage('remove', '*'); };"
    "</script>";

class ClosedComponentTypingTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        test::ensureGtk();
        if (!test::canPressKeys()) GTEST_SKIP() << "no XTEST display";
        page("/a", "<title>A</title><p>page a</p>");
        page("/b", "<title>B</title><p>page b</p>");
        page("/note", std::string("<title>Note</title>") + kListener + kClosedNote);
        page("/framed/note", kClosedNote);
        window.set_default_size(800, 600);
        window.set_child(host);
        window.present();
    }
    void TearDown() override {
        window.unset_child();
        window.close();
        test::drainMainContext();
    }

    void page(const std::string& path, std::string html) {
        server.route(path, test::PageServer::Response{200, "text/html; charset=utf-8", std::move(html)});
    }
    std::unique_ptr<TabManager> manager() {
        const Profile& profile = Profile::defaultProfile();
        return std::make_unique<TabManager>(
            profile, &history,
            TabServices{factory, MainQueue::main(), [] { return test::endlessAI(); }, root_ / "appdata", site,
                        root_ / "Downloads", clock.clock(), timer.timer()});
    }
    // Lets the idle time pass and the suspension timer fire.
    void idle() {
        clock.advance(std::chrono::duration<double>(TabManager::kSuspendAfter).count());
        timer.fire();
    }
    static bool loaded(Tab& tab, const std::string& url) {
        return tab.url.get() == url && !tab.isLoading.get() && tab.page().webView() &&
               !webkit_web_view_is_loading(tab.page().webView());
    }
    // Selects the tab, shows it and waits for its page.
    void showLoaded(TabManager& m, Tab& tab, const std::string& url) {
        for (std::size_t i = 0; i < m.tabs().size(); ++i)
            if (m.tabs()[i].get() == &tab) m.selectTab(i);
        host.show(tab);
        ASSERT_TRUE(runUntil([&] { return loaded(tab, url); })) << url;
    }
    // Waits until the page has drawn two frames in the window, so what a click hits is on screen.
    void painted(WebKitWebView* view) {
        bool done = false;
        webkit_web_view_call_async_javascript_function(
            view, "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));",
            -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &done);
        ASSERT_TRUE(runUntil([&] { return done; }));
        for (int i = 0; i < 3; ++i) test::waitForPaint(window);
    }
    static std::optional<bool> askBusy(Tab& tab) {
        std::optional<bool> busy;
        tab.page().checkBusy([&](bool answer) { busy = answer; });
        // A wait for a frame that does not answer never ends by itself here.
        if (!runUntil([&] { return busy.has_value(); })) return std::nullopt;
        return busy;
    }

    test::PageServer server;
    test::ManualClock clock;
    test::ManualRepeatingTimer timer;
    SearchSite site{server.url("/")};
    ProfileStore store{root_ / "website-data", root_ / "website-cache"};
    sigc::signal<void()> busyWaits;
    // Waits for busy answers are never ended: an answer comes from the page or not at all.
    WebKitPageFactory factory{store, nullptr, WebKitPage::kLoadTimeout,
                              [this](std::chrono::milliseconds delay, sigc::slot<void()> fire) {
                                  if (delay == WebKitPage::kBusyAnswerTimeout)
                                      return busyWaits.connect(std::move(fire));
                                  return WebKitPage::mainLoopTimer()(delay, std::move(fire));
                              }};
    HistoryService history{root_ / "history.json"};
    Gtk::Window window;
    WebViewHost host;
};

TEST_F(ClosedComponentTypingTest, TextTypedIntoAClosedComponentKeepsItsTabAwakeUntilTheComponentGoes) {
    // 127.0.0.1 and localhost are two origins: a frame from the other one is out of the page's reach.
    const std::string otherSite = "http://localhost:" + std::to_string(server.port());
    const std::string frame = "<iframe style='position:fixed;left:0;top:0;border:0;width:400px;height:200px' src='";
    page("/framed", std::string("<title>Framed</title>") + kListener + frame + "/framed/note'></iframe>");
    page("/foreign", std::string("<title>Foreign</title>") + kListener + frame + otherSite +
                         "/framed/note'></iframe>");
    struct Case {
        const char* what;
        const char* path;
    };
    auto m = manager();
    int shot = 0;
    for (const Case& c : {
             Case{"a note in a closed component", "/note"},
             Case{"a note in a closed component in a frame", "/framed"},
             Case{"a note in a closed component in another site's frame", "/foreign"},
         }) {
        SCOPED_TRACE(c.what);
        const std::string url = server.url(c.path);
        Tab& tab = m->newTab(url, Select::yes);
        showLoaded(*m, tab, url);
        WebKitWebView* view = tab.page().webView();
        ASSERT_EQ(askBusy(tab), false) << "nothing typed yet";

        // Into the note with the pointer, then the keyboard.
        painted(view);
        ASSERT_TRUE(test::clickAt(*Glib::wrap(GTK_WIDGET(view)), 60, 40, 1));
        // The component, or the frame that holds it, has the focus.
        ASSERT_TRUE(runUntil([&] {
            return test::evaluateIn(view, "document.hasFocus() && document.activeElement !== document.body") == "true";
        }));
        ASSERT_TRUE(test::typeText(window, "half a sentence"));
        ASSERT_TRUE(runUntil([&] { return test::evaluateIn(view, "window.typed") == "\"half a sentence\""; }))
            << test::evaluateIn(view, "window.typed").value_or("nothing");
        if (++shot == 1) {
            painted(view);
            test::captureWindow(window, "closed-component-typed");
        }

        // Two more tabs, so that this one is neither shown nor the tab just left.
        Tab& a = m->newTab(server.url("/a"), Select::yes);
        showLoaded(*m, a, server.url("/a"));
        Tab& b = m->newTab(server.url("/b"), Select::yes);
        showLoaded(*m, b, server.url("/b"));

        idle();
        // Asked when the time passed; the reply to a later script comes after the answer.
        test::evaluateIn(view, "true", WebKitPage::kScriptWorld);
        test::drainMainContext();
        EXPECT_FALSE(tab.isSuspended.get());
        ASSERT_EQ(tab.page().webView(), view);
        EXPECT_EQ(askBusy(tab), true);

        // Without the component there is nothing left to lose.
        test::evaluateIn(view, "removeNotes(); true");
        ASSERT_TRUE(runUntil([&] { return test::evaluateIn(view, "window.removed === true") == "true"; }));
        EXPECT_EQ(askBusy(tab), false);
        idle();
        EXPECT_TRUE(runUntil([&] { return tab.isSuspended.get(); }));

        m->closeTab(b.id());
        m->closeTab(a.id());
        m->closeTab(tab.id());
    }
}

}  // namespace
}  // namespace nuvex
