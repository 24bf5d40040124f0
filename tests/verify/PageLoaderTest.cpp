/*
 * Tests drive a PageLoader on an ephemeral WebKit network session against a local page server,
 * with the content extractor's page scripts installed into each loader's user content manager.
 * Each test builds loaders through the fixture and loads pages with loadAndWait, which returns
 * nullopt when a page loaded and an error text otherwise. Pages are then checked by running
 * JavaScript through evaluate, or through extract. The later tests hand the same loader factory to
 * VerifyHarness::verifyExtraction and check its five rows and the article it keeps.
 */
#include "verify/PageLoader.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "content/ContentExtractor.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/ui/Gtk.h"
#include "support/ui/TestWebView.h"
#include "util/Utf8.h"
#include "verify/VerifyHarness.h"
#include "verify/VerifyTestSupport.h"

namespace nuvex {
namespace {

// Loaders on an ephemeral session with the page scripts of the build.
class OffscreenTest : public ::testing::Test {
protected:
    // GTK is made ready before any WebKit object is created; every loader the fixture makes shares
    // this one session.
    OffscreenTest() {
        test::ensureGtk();
        session_ = GObjectRef<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
    }

    // The setup callback runs against each new loader's content manager, so every page it loads
    // carries the extractor's scripts; the timeout defaults to PageLoader::kTimeout.
    std::unique_ptr<PageLoader> makeLoader(std::chrono::milliseconds timeout = PageLoader::kTimeout) {
        return std::make_unique<PageLoader>(
            session_.get(),
            [](WebKitUserContentManager* manager) { ContentExtractor::install(manager, test::builtResourceBundle()); },
            timeout);
    }

    // A script's value in the page, as JSON text.
    static std::string evaluate(PageLoader& loader, const std::string& script) {
        // The answer is shared between this frame and the callback; the callback gets a heap copy
        // of the shared_ptr and deletes it through a unique_ptr once it has run.
        auto result = std::make_shared<std::optional<std::string>>();
        webkit_web_view_evaluate_javascript(
            loader.webView(), script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* async, gpointer data) {
                std::unique_ptr<std::shared_ptr<std::optional<std::string>>> out(
                    static_cast<std::shared_ptr<std::optional<std::string>>*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
                // Starts as "error" so a failed evaluation still ends the wait, with an answer no
                // JSON value can equal.
                std::string text = "error";
                if (value) {
                    // With no indent the JSON is compact, which is why answers read as [1200,900]
                    // or "\"Not here\"" with its quotes.
                    char* json = jsc_value_to_json(value, 0);
                    if (json) text = json;
                    g_free(json);
                    g_object_unref(value);
                }
                if (error) g_error_free(error);
                **out = text;
            },
            new std::shared_ptr<std::optional<std::string>>(result));
        // The main loop is spun until the callback has stored text; if the wait ends first, "no
        // answer" is returned instead.
        test::runUntil([&] { return result->has_value(); });
        return result->value_or("no answer");
    }

    // Declared before session_, so it is built first and destroyed after the session.
    test::PageServer pages{test::verifyPages()};
    GObjectRef<WebKitNetworkSession> session_;
};

TEST_F(OffscreenTest, LoadsIntoAFullSizeViewportThatIsNeverShown) {
    auto loader = makeLoader();
    EXPECT_EQ(loader->loadAndWait(pages.url("/article.html")), std::nullopt);
    // The viewport is 1200 by 900 even though its window is never mapped, as the next check shows.
    EXPECT_EQ(evaluate(*loader, "[window.innerWidth, window.innerHeight]"), "[1200,900]");
    GtkWidget* window = gtk_widget_get_ancestor(GTK_WIDGET(loader->webView()), GTK_TYPE_WINDOW);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(gtk_widget_get_mapped(window));

    auto page = loader->extract();
    ASSERT_TRUE(std::holds_alternative<PageContext>(page)) << std::get<std::string>(page);
    EXPECT_EQ(std::get<PageContext>(page).title, "Cartography");
}

TEST_F(OffscreenTest, ANotFoundPageIsLoadedAndAFailedOneReportsItsErrorWithoutBreakingTheLoader) {
    // A 404 that carries a body still counts as a loaded page: loadAndWait reports no error for
    // it.
    pages.route("/missing", test::PageServer::Response{404, "text/html", "<html><body><p>Not here</p></body></html>"});
    auto loader = makeLoader();
    EXPECT_EQ(loader->loadAndWait(pages.url("/missing")), std::nullopt);

    // Nothing listens on this loopback port, so the connection fails and loadAndWait returns a
    // non-empty error.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/";
    auto error = loader->loadAndWait(closed);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    // WebKit showed no error page of its own: the page still holds what loaded before.
    EXPECT_EQ(evaluate(*loader, "document.body.textContent"), "\"Not here\"");

    // The same loader loads normally after the failure.
    EXPECT_EQ(loader->loadAndWait(pages.url("/docs.html")), std::nullopt);
    EXPECT_EQ(evaluate(*loader, "document.title"), "\"Using the Fetch API\"");
}

TEST_F(OffscreenTest, ASecondLoadSupersedesThePendingOne) {
    pages.hang("/never");
    auto loader = makeLoader();
    std::vector<std::optional<std::string>> first;
    // The first load's callback records every report it gets, so a second call would show in the
    // vector's size.
    loader->load(pages.url("/never"), [&](std::optional<std::string> error) { first.push_back(error); });
    // Pending at the server, not only in the loader. A load superseded before its request is sent
    // leaves the engine's connection for it open and idle, and the server's shutdown then waits out
    // its keep-alive time for a request that never comes.
    ASSERT_TRUE(test::runUntil([&] { return pages.requestCount("/never") == 1; }));
    EXPECT_EQ(loader->loadAndWait(pages.url("/article.html")), std::nullopt);
    EXPECT_EQ(first, (std::vector<std::optional<std::string>>{std::string("superseded")}));
    // Late callbacks still queued on the main context run here before the count is checked again.
    test::drainMainContext();
    EXPECT_EQ(first.size(), 1u) << "the superseded caller hears once";
}

TEST_F(OffscreenTest, APageThatNeverAnswersTimesOut) {
    pages.hang("/never");
    // A 1 ms limit; the error gives it in seconds, as 0.001.
    auto loader = makeLoader(std::chrono::milliseconds(1));
    auto error = loader->loadAndWait(pages.url("/never"));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "the page did not load within 0.001 seconds");
    // Usable again afterwards, with its own time-out for each load.
    auto patient = makeLoader();
    EXPECT_EQ(patient->loadAndWait(pages.url("/article.html")), std::nullopt);
}

TEST_F(OffscreenTest, ExtractionSectionChecksEveryPageAndKeepsTheArticle) {
    test::FakeProvider fake;
    test::TestModeServices run(fake);
    // Both services are replaced for the harness: displayProblem returns an empty optional and
    // makeLoader hands out fixture loaders.
    run.services.displayProblem = [] { return std::optional<std::string>(); };
    run.services.makeLoader = [this] { return makeLoader(); };

    auto outcome = VerifyHarness::verifyExtraction(run.services, pages.url("/"));

    ASSERT_EQ(outcome.rows.size(), 5u);
    const std::vector<std::string> names = {"article", "docs", "long-article", "js-app", "selection"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(outcome.rows[i].subject, names[i]);
        EXPECT_TRUE(outcome.rows[i].passed) << outcome.rows[i].detail;
        EXPECT_TRUE(outcome.rows[i].latency.has_value());
    }
    // The selection row quotes the selected text cut to 40 characters, then its word count.
    EXPECT_TRUE(outcome.rows[0].detail.starts_with("quality=reader, words=")) << outcome.rows[0].detail;
    EXPECT_TRUE(outcome.rows[4].detail.starts_with("selection=A map is a symbolic depiction of interre, words="))
        << outcome.rows[4].detail;
    ASSERT_TRUE(outcome.article.has_value());
    EXPECT_EQ(outcome.article->title, "Cartography");
    // The settling waits, noted instead of spent: 1.5 s after each page, 0.4 s after the selection.
    EXPECT_EQ(run.log->events(), (std::vector<std::string>{"pause 1500", "pause 1500", "pause 1500", "pause 1500",
                                                           "pause 1500", "pause 400"}));

    // The AI sections read the article's first 1800 characters, everything else kept.
    auto context = VerifyHarness::aiContext(outcome.article);
    EXPECT_EQ(context.title, "Cartography");
    EXPECT_EQ(context.markdown, std::string(utf8::prefix(outcome.article->markdown, 1800)));
}

TEST_F(OffscreenTest, SelectionPageWithoutALongParagraphFailsWithNil) {
    test::PageServer shortPages;
    // All five pages the harness visits get the same four-word page, so no paragraph is long
    // enough to select.
    const std::string page = "<html><body><p>Too short to select.</p></body></html>";
    for (const char* name : {"/article.html", "/docs.html", "/long-article.html", "/js-app.html", "/selection.html"})
        shortPages.route(name, test::PageServer::Response{200, "text/html", page});
    test::FakeProvider fake;
    test::TestModeServices run(fake);
    run.services.displayProblem = [] { return std::optional<std::string>(); };
    run.services.makeLoader = [this] { return makeLoader(); };

    auto outcome = VerifyHarness::verifyExtraction(run.services, shortPages.url("/"));

    ASSERT_EQ(outcome.rows.size(), 5u);
    EXPECT_FALSE(outcome.rows[0].passed) << "four words are not a readable page";
    EXPECT_FALSE(outcome.rows[4].passed);
    // With nothing selected, the row reports the selection as nil.
    EXPECT_TRUE(outcome.rows[4].detail.starts_with("selection=nil, words=")) << outcome.rows[4].detail;
    EXPECT_TRUE(outcome.article.has_value()) << "a page that loaded is kept even when it is short";
}

TEST(AIContextTest, WithoutAnArticleTheBuiltInPageIsUsed) {
    // An article with empty markdown is treated like no article: both cases fall back to the
    // built-in Cartography page.
    PageContext empty = PageContext::baked("Empty", "https://example.org/", "");
    for (const auto& article : {std::optional<PageContext>(), std::optional<PageContext>(empty)}) {
        auto context = VerifyHarness::aiContext(article);
        EXPECT_EQ(context.title, "Cartography");
        EXPECT_EQ(context.url, VerifyHarness::kArticleURL);
        EXPECT_TRUE(context.markdown.starts_with("# Cartography\n\nCartography is the study and practice of making"));
    }
}

}  // namespace
}  // namespace nuvex
