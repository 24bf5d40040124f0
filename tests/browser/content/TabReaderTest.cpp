// Reading a tab's page for the AI on real WebKitGTK views (run under Xvfb).
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "browser/MainQueue.h"
#include "browser/TabManager.h"
#include "browser/TabReader.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/TempHome.h"
#include "support/ui/FakePage.h"
#include "support/ui/Gtk.h"
#include "support/ui/TestWebView.h"

namespace nuvex {
namespace {

using test::runUntil;

// A page driver that answers only when the test says so, with a record of the document it ran in.
void installWaitingDriver(WebKitUserContentManager* manager) {
    const char* source =
        "window.__kelvoNuvex = { extract: () => new Promise(resolve => { window.__answer = () => resolve("
        "  {ok: true, context: {url: location.href, title: document.title, markdown: document.body.innerText}}"
        "); }) };";
    test::addOurWorldScript(manager, source);
}

class TabReaderTest : public test::TempHomeTest {
protected:
    TabReaderTest() {
        test::ensureGtk();
        server_.route("/a", test::PageServer::Response{200, "text/html; charset=utf-8", "<title>A</title><p>alpha</p>"});
        server_.route("/next", [wait = gate_.waiter()](const test::PageServer::Request&) {
            wait();
            return test::PageServer::Response{200, "text/html; charset=utf-8", "<title>Next</title><p>next</p>"};
        });
        tabs_ = std::make_unique<TabManager>(
            Profile::privateProfile(), nullptr,
            TabServices{factory_, MainQueue::main(), [] { return test::endlessAI(); }, root_ / "appdata", site_,
                        root_ / "Downloads"});
    }

    Tab& loadedTab() {
        Tab& tab = tabs_->newTab(server_.url("/a"), Select::yes);
        EXPECT_TRUE(runUntil([&] {
            return tab.title.get() == "A" && !tab.isLoading.get() && !webkit_web_view_is_loading(tab.page().webView());
        }));
        return tab;
    }

    // Lets the driver in the document the view shows now give its answer.
    static void answer(WebKitWebView* view) {
        webkit_web_view_evaluate_javascript(view, "window.__answer && window.__answer(); null", -1,
                                            ContentExtractor::kWorldName, nullptr, nullptr, nullptr, nullptr);
    }

    test::PageServer server_;
    // Holds the next page, so the page that was asked stays on screen meanwhile. It goes before the
    // server, which waits for its held requests.
    test::RequestGate gate_;
    SearchSite site_{server_.url("/")};
    ProfileStore store_{root_ / "website-data", root_ / "website-cache"};
    WebKitPageFactory factory_{store_, installWaitingDriver};
    std::unique_ptr<TabManager> tabs_;
};

TEST_F(TabReaderTest, AnAnswerForThePageStillShownIsPassedOn) {
    Tab& tab = loadedTab();
    std::optional<ExtractionOutcome> outcome;
    TabReader::read(tab, "auto", [&](ExtractionOutcome o) { outcome = std::move(o); });
    answer(tab.page().webView());
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<PageContext>(*outcome))
        << std::get<ContentExtractionError>(*outcome).description();
    EXPECT_EQ(std::get<PageContext>(*outcome).url, server_.url("/a"));
    EXPECT_EQ(std::get<PageContext>(*outcome).markdown, "alpha");
}

TEST_F(TabReaderTest, AnAnswerThatComesAfterTheTabMovedOnIsDropped) {
    struct Case {
        const char* name;
        std::function<void(Tab&)> moveOn;
    };
    const std::string next = server_.url("/next");
    for (const Case& c : {
             Case{"typed address", [&](Tab& tab) { tab.loadOmnibox(next); }},
             Case{"link in the page",
                  [&](Tab& tab) { tab.page().runPageScript("location.href = '" + next + "'"); }},
         }) {
        SCOPED_TRACE(c.name);
        Tab& tab = loadedTab();
        std::optional<ExtractionOutcome> outcome;
        TabReader::read(tab, "auto", [&](ExtractionOutcome o) { outcome = std::move(o); });
        c.moveOn(tab);
        // The navigation has begun, and the page that was asked still answers.
        ASSERT_TRUE(runUntil([&] { return tab.showsProgress.get(); }));
        answer(tab.page().webView());
        ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
        ASSERT_TRUE(std::holds_alternative<ContentExtractionError>(*outcome)) << std::get<PageContext>(*outcome).url;
        EXPECT_EQ(std::get<ContentExtractionError>(*outcome),
                  ContentExtractionError::scriptFailure(TabReader::kPageChanged));
        tabs_->closeTab(tab.id());
    }
}

}  // namespace
}  // namespace nuvex
