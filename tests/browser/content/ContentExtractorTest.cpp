/*
 * Runs ContentExtractor against real WebKit views that load pages from a local PageServer, with
 * bundle scripts installed in a separate script world. The extract helper starts an asynchronous
 * read and spins the main loop until the completion stores an ExtractionOutcome, which holds
 * either a PageContext or a ContentExtractionError. Tests cover reader and raw-text results, the
 * byte limit and its character-safe cut, heading offsets counted in code points, and exceptions
 * thrown by completions. They also cover isolation from the page's own scripts, missing driver
 * scripts, and how odd driver replies are decoded.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <stdexcept>

#include "content/ContentExtractor.h"
#include "support/CaughtExceptions.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/TempHome.h"
#include "support/ui/TestWebView.h"
#include "util/Utf8.h"

namespace nuvex {
namespace {

class ContentExtractorTest : public ::testing::Test {
protected:
    // The server answers with the page fixtures found under the test source directory.
    ContentExtractorTest() : server_(test::pageFixtureDir(NUVEX_TEST_SOURCE_DIR)) {}

    static ExtractionOutcome extract(WebKitWebView* view, const std::string& mode = "auto") {
        // The result is held by shared_ptr, so the completion's copy stays valid even if it fires
        // after this helper has returned because the wait gave up.
        auto outcome = std::make_shared<std::optional<ExtractionOutcome>>();
        ContentExtractor::extract(view, mode,
                                  [outcome](ExtractionOutcome result) { *outcome = std::move(result); });
        EXPECT_TRUE(test::runUntil([&] { return outcome->has_value(); }));
        // On timeout the caller gets a script failure rather than an empty optional; the EXPECT
        // above has already recorded the failure.
        return outcome->value_or(ContentExtractionError::scriptFailure("test gave up waiting"));
    }

    static PageContext extractPage(WebKitWebView* view) {
        auto outcome = extract(view);
        // An error outcome becomes a test failure carrying its description, plus an empty
        // PageContext, so the test can still read fields.
        if (auto* error = std::get_if<ContentExtractionError>(&outcome)) {
            ADD_FAILURE() << error->description();
            return {};
        }
        return std::get<PageContext>(std::move(outcome));
    }

    // Every offset is the code point where the heading's "#" marks stand, at the start of a line.
    static void expectHeadingsAtTheirOffsets(const PageContext& page) {
        for (const auto& h : page.headings) {
            SCOPED_TRACE(h.title);
            // The marker is level copies of '#', a space and the title; for example, level 2
            // "Laying the courses" gives "## Laying the courses".
            const std::string marker = std::string(static_cast<std::size_t>(h.level), '#') + " " + h.title;
            // Offsets and lengths count code points, so the slice is taken with the utf8 helpers
            // rather than by byte position.
            EXPECT_EQ(
                utf8::substring(page.markdown, static_cast<std::size_t>(h.offset), utf8::codePointCount(marker)),
                marker);
            // Unless the heading starts the text, the code point before its marker must be a
            // newline.
            EXPECT_TRUE(h.offset == 0 ||
                        utf8::substring(page.markdown, static_cast<std::size_t>(h.offset) - 1, 1) == "\n");
        }
    }

    test::PageServer server_;
};

TEST_F(ContentExtractorTest, ReaderArticleWithHeadingsAtTheirOffsets) {
    test::TestWebView web(test::builtResourceBundle());
    ASSERT_TRUE(web.load(server_.url("/article.html")));
    PageContext page = extractPage(web.view());

    // Reader quality means the article extraction succeeded; the noisy page below falls back to
    // rawText instead.
    EXPECT_EQ(page.quality, ExtractionQuality::reader);
    EXPECT_EQ(page.url, server_.url("/article.html"));
    // The canonical address comes from the page's own metadata, so it differs from the address the
    // test server used.
    EXPECT_EQ(page.canonical, "https://notes.example/dry-stone-wall");
    EXPECT_EQ(page.byline, "Mara Quillon");
    EXPECT_EQ(page.description, "How a dry-stone wall stands for centuries without mortar.");
    EXPECT_EQ(page.siteName, "Field Notes");
    EXPECT_EQ(page.lang, "en-GB");
    EXPECT_EQ(page.published, "2024-05-17T09:30:00Z");
    // The favicon is given as a full address on the test server.
    EXPECT_EQ(page.favicon, server_.url("/favicon.png"));
    EXPECT_FALSE(page.truncated);
    EXPECT_FALSE(page.selection);
    // wordCount must agree with countWords run on the returned markdown itself.
    EXPECT_EQ(page.wordCount, countWords(page.markdown));

    // The article body is there, the navigation and footer are not.
    EXPECT_NE(page.markdown.find("mur en pierres s\u00e8ches"), std::string::npos);
    EXPECT_NE(page.markdown.find("- One over two, two over one."), std::string::npos);
    EXPECT_EQ(page.markdown.find("Home"), std::string::npos);
    EXPECT_EQ(page.markdown.find("\u00a9 Field Notes"), std::string::npos);

    std::vector<std::pair<int, std::string>> titles;
    for (const auto& h : page.headings) titles.emplace_back(h.level, h.title);
    const std::vector<std::pair<int, std::string>> expected = {{2, "Choosing the stone"},
                                                               {3, "Through-stones"},
                                                               {2, "Laying the courses"},
                                                               {2, "Finishing with copestones"}};
    // Readability may keep or drop the article's own title heading; the section headings must all be there.
    if (!titles.empty() && titles.front().second == "Building a Dry-Stone Wall") titles.erase(titles.begin());
    EXPECT_EQ(titles, expected);

    // The text before the first heading holds multi-byte characters and an emoji, so counting bytes or
    // UTF-16 units would miss.
    expectHeadingsAtTheirOffsets(page);
}

TEST_F(ContentExtractorTest, NoisyPageFallsBackToRawText) {
    test::TestWebView web(test::builtResourceBundle());
    ASSERT_TRUE(web.load(server_.url("/noisy.html")));
    PageContext page = extractPage(web.view());
    // Raw text keeps the boilerplate, such as the cookie banner, and yields no headings, canonical
    // address or byline.
    EXPECT_EQ(page.quality, ExtractionQuality::rawText);
    EXPECT_EQ(page.title, "Portal");
    EXPECT_TRUE(page.headings.empty());
    EXPECT_NE(page.markdown.find("Cookie settings"), std::string::npos);
    EXPECT_NE(page.markdown.find("Top ten gadgets"), std::string::npos);
    EXPECT_EQ(page.canonical, "");
    EXPECT_FALSE(page.byline);
}

TEST_F(ContentExtractorTest, LongPageIsCutWithinTheByteLimit) {
    server_.route("/long.html",
                  test::PageServer::Response{200, "text/html; charset=utf-8", test::makeLongArticle(900000)});
    test::TestWebView web(test::builtResourceBundle());
    ASSERT_TRUE(web.load(server_.url("/long.html")));
    PageContext page = extractPage(web.view());

    EXPECT_EQ(page.quality, ExtractionQuality::reader);
    EXPECT_TRUE(page.truncated);
    EXPECT_LE(page.markdown.size(), static_cast<std::size_t>(ContentExtractor::kMaxBytes));
    // The cut is as late as it can be: one more four-byte character would not have fitted either way.
    EXPECT_GT(page.markdown.size(), static_cast<std::size_t>(ContentExtractor::kMaxBytes) - 4);
    // Even when cut, the text must still be valid UTF-8.
    EXPECT_TRUE(utf8::isValid(page.markdown));
    const auto length = static_cast<std::int64_t>(utf8::codePointCount(page.markdown));
    ASSERT_FALSE(page.headings.empty());
    // No heading may point at or past the end of the cut text.
    for (const auto& h : page.headings) EXPECT_LT(h.offset, length) << h.title;
    EXPECT_EQ(page.wordCount, countWords(page.markdown));
}

TEST_F(ContentExtractorTest, CutFallsBetweenCharactersAndDropsLaterHeadings) {
    test::TestWebView web(test::builtResourceBundle());
    ASSERT_TRUE(web.load(server_.url("/article.html")));
    // Calls the script world's extract function directly with a chosen byte limit and decodes the
    // reply, bypassing ContentExtractor::extract so that any limit can be tried.
    auto driver = [&](std::size_t maxBytes) {
        auto reply =
            web.evaluateInWorld("window.__kelvoNuvex.extract('auto', " + std::to_string(maxBytes) + ")",
                                ContentExtractor::kWorldName);
        auto outcome = decodeExtractionReply(reply);
        EXPECT_TRUE(std::holds_alternative<PageContext>(outcome));
        return std::holds_alternative<PageContext>(outcome) ? std::get<PageContext>(outcome) : PageContext{};
    };
    // The full-limit extraction is the reference each cut is compared with, so it must not be
    // truncated itself.
    const PageContext whole = driver(ContentExtractor::kMaxBytes);
    ASSERT_FALSE(whole.truncated);
    // find gives byte offsets. The brick is four bytes, so brick + 1 and brick + 3 fall inside it
    // and brick + 4 falls right after it.
    const std::size_t brick = whole.markdown.find("🧱");
    const std::size_t secondHeading = whole.markdown.find("### Through-stones");
    ASSERT_NE(brick, std::string::npos);
    ASSERT_NE(secondHeading, std::string::npos);

    // Limits that end inside the four-byte brick, right after it, and just before and after a heading.
    for (std::size_t limit : {std::size_t{0}, brick + 1, brick + 3, brick + 4, secondHeading,
                              secondHeading + 1, whole.markdown.size() - 1, whole.markdown.size()}) {
        SCOPED_TRACE(limit);
        const PageContext cut = driver(limit);
        // The expected text is the longest whole-character prefix within limit bytes; with limit
        // brick + 3 the brick does not fit, so the text ends just before it.
        const std::string expected(utf8::prefixWithinBytes(whole.markdown, limit));
        EXPECT_EQ(cut.markdown, expected);
        // truncated is true exactly when the cut dropped something, so it is false at a limit
        // equal to the full size.
        EXPECT_EQ(cut.truncated, expected.size() < whole.markdown.size());
        EXPECT_EQ(cut.wordCount, countWords(expected));
        const auto length = static_cast<std::int64_t>(utf8::codePointCount(expected));
        std::vector<PageHeading> kept;
        // Kept headings are the reference headings whose code-point offset lies inside the cut
        // text. A limit of secondHeading ends the text right before "### Through-stones", so that
        // heading and every later one are dropped.
        for (const auto& h : whole.headings)
            if (h.offset < length) kept.push_back(h);
        EXPECT_EQ(cut.headings, kept);
    }
}

// A page's script can leave half a surrogate pair in its text. The record carries it as U+FFFD, one
// code point, and every heading after it must still be found at its offset.
TEST_F(ContentExtractorTest, HeadingOffsetsHoldAfterHalfASurrogatePair) {
    test::TestWebView web(test::builtResourceBundle());
    ASSERT_TRUE(web.load(server_.url("/article.html")));
    // Puts a lone low surrogate, an unpaired high surrogate and another lone low surrogate at the
    // front of the second paragraph's first text node.
    web.evaluate(R"(
        const p = document.querySelectorAll('article p')[1].firstChild;
        p.data = '\uDC00 low first, then high \uD800 and a lone low \uDFFF. ' + p.data;
        null)");
    PageContext page = extractPage(web.view());
    // Each lone surrogate half becomes one U+FFFD in the markdown.
    EXPECT_NE(page.markdown.find("\uFFFD low first, then high \uFFFD and a lone low \uFFFD."), std::string::npos);
    ASSERT_FALSE(page.headings.empty());
    expectHeadingsAtTheirOffsets(page);
}

// A completion that throws must not unwind through the web view's C callback: the exception goes to
// the main loop's exception handlers, as one from a signal handler would.
TEST_F(ContentExtractorTest, ACompletionThatThrowsGoesToTheExceptionHandlers) {
    test::TestWebView web(test::builtResourceBundle());
    ASSERT_TRUE(web.load(server_.url("/noisy.html")));
    test::CaughtExceptions caught;
    bool called = false;
    // The completion throws from inside the callback that the web view invokes.
    ContentExtractor::extract(web.view(), "auto", [&](ExtractionOutcome) {
        called = true;
        throw std::runtime_error("receiver failed");
    });
    // Spins the main loop until CaughtExceptions has recorded a message.
    EXPECT_TRUE(test::runUntil([&] { return !caught.messages().empty(); }));
    EXPECT_TRUE(called);
    // Exactly one exception, with its original message, reached the handlers.
    EXPECT_EQ(caught.messages(), std::vector<std::string>{"receiver failed"});
}

TEST_F(ContentExtractorTest, PageDomIsUntouchedAndTheDriverIsHiddenFromThePage) {
    test::TestWebView web(test::builtResourceBundle());
    ASSERT_TRUE(web.load(server_.url("/article.html")));
    // outerHTML is taken before and after two extractions; matching snapshots show that the
    // extraction left no nodes or attributes in the page.
    const std::string snapshot = "document.documentElement.outerHTML";
    auto before = web.evaluate(snapshot);
    ASSERT_TRUE(before);
    extractPage(web.view());
    extractPage(web.view());
    EXPECT_EQ(web.evaluate(snapshot), before);
    // In the page's own world neither the driver object nor Readability exists; both are defined
    // only in kWorldName.
    EXPECT_EQ(web.evaluate("typeof window.__kelvoNuvex"), "\"undefined\"");
    EXPECT_EQ(web.evaluate("typeof Readability"), "\"undefined\"");
    EXPECT_EQ(web.evaluateInWorld("typeof window.__kelvoNuvex.extract", ContentExtractor::kWorldName),
              "\"function\"");
    // Loading the page and extracting twice asked the server for the page only.
    EXPECT_EQ(server_.requestCount("/article.html"), 1);
}

TEST_F(ContentExtractorTest, MissingDriverReportsDriverMissing) {
    test::TempDir partial;
    // This bundle folder holds only Readability.js, copied from the built bundle, and no driver
    // script.
    std::filesystem::copy_file(*test::builtResourceBundle().resource("Readability", "js"),
                               partial / "Readability.js");
    struct Case {
        const char* name;
        ResourceBundle bundle;
    };
    // A bundle without the driver and an empty ResourceBundle must both give the same
    // driver-missing error.
    const Case cases[] = {{"bundle without the driver", ResourceBundle(partial.path())},
                          {"no bundle at all", ResourceBundle()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWebView web(c.bundle);
        ASSERT_TRUE(web.load(server_.url("/article.html")));
        auto outcome = extract(web.view());
        ASSERT_TRUE(std::holds_alternative<ContentExtractionError>(outcome));
        EXPECT_EQ(std::get<ContentExtractionError>(outcome).description(),
                  "Couldn't read this page's content (driver-missing).");
    }
    // Only the scripts that exist were installed, in order: Readability is there, the driver is not.
    test::TestWebView web(ResourceBundle(partial.path()));
    ASSERT_TRUE(web.load(server_.url("/article.html")));
    EXPECT_EQ(web.evaluateInWorld("typeof Readability + ' ' + typeof isProbablyReaderable",
                                  ContentExtractor::kWorldName),
              "\"function undefined\"");
}

TEST_F(ContentExtractorTest, DriverAnswersAreDecodedSafely) {
    // A driver of the page's own making: each case replaces it with one that answers as given.
    test::TempDir bundleDir;
    struct Case {
        const char* answer;
        std::string description;
    };
    // An ok of false uses its error text or "unknown", and ok true without a context gives "empty
    // context". A context that is not an object is a parse error. An ok that is not boolean but
    // comes with an error string still reads as a failure. A reply that is not an object gives "no
    // result".
    const Case cases[] = {
        {"({ok: false, error: 'E'})", "Couldn't read this page's content (E)."},
        {"({ok: false})", "Couldn't read this page's content (unknown)."},
        {"({ok: true})", "Couldn't read this page's content (empty context)."},
        {"({ok: true, context: null})", "Couldn't read this page's content (empty context)."},
        {"({ok: true, context: 'text'})",
         "Couldn't parse the extracted page content (the page record is not an object)."},
        {"({ok: 'yes', error: 'stringly'})", "Couldn't read this page's content (stringly)."},
        {"undefined", "Couldn't read this page's content (no result)."},
        {"42", "Couldn't read this page's content (no result)."},
        {"Promise.reject(new Error('boom'))", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case rewrites the driver file so that extract returns the case's expression, and a
        // new view is made after each write.
        test::writeFile(bundleDir / "NuvexExtractor.js",
                        std::string("window.__kelvoNuvex = { extract: function (mode, maxBytes) { return ") +
                            c.answer + "; } };");
        test::TestWebView web{ResourceBundle(bundleDir.path())};
        ASSERT_TRUE(web.load(server_.url("/noisy.html")));
        auto outcome = extract(web.view());
        ASSERT_TRUE(std::holds_alternative<ContentExtractionError>(outcome));
        const auto& error = std::get<ContentExtractionError>(outcome);
        // An empty description marks the rejected promise, which becomes a script failure whose
        // detail carries the error's message.
        if (c.description.empty()) {
            EXPECT_EQ(error.kind, ContentExtractionError::Kind::scriptFailure);
            EXPECT_NE(error.detail.find("boom"), std::string::npos) << error.detail;
        } else {
            EXPECT_EQ(error.description(), c.description);
        }
    }
    // This last driver echoes its arguments into the markdown, showing what mode and byte limit
    // extract passes.
    test::writeFile(bundleDir / "NuvexExtractor.js",
                    "window.__kelvoNuvex = { extract: (mode, maxBytes) => ({ok: true, context: "
                    "{url: 'u', markdown: mode + ' ' + maxBytes}}) };");
    test::TestWebView web{ResourceBundle(bundleDir.path())};
    ASSERT_TRUE(web.load(server_.url("/noisy.html")));
    auto outcome = extract(web.view(), "auto");
    ASSERT_TRUE(std::holds_alternative<PageContext>(outcome));
    EXPECT_EQ(std::get<PageContext>(outcome).markdown, "auto 600000");
}

}  // namespace
}  // namespace nuvex
