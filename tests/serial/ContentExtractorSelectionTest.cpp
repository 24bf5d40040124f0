// The page's selection read by the content scripts, in a real web view. It runs in the suite that has
// the display to itself: the web view gives up its page's selection when another program takes the
// display's primary selection, as a test selecting text beside it would.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/ContentExtractor.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/ui/TestWebView.h"
#include "util/Json.h"

namespace nuvex {
namespace {

class ContentExtractorTest : public ::testing::Test {
protected:
    ContentExtractorTest() : server_(test::pageFixtureDir(NUVEX_TEST_SOURCE_DIR)) {}

    static PageContext extractPage(WebKitWebView* view) {
        auto outcome = std::make_shared<std::optional<ExtractionOutcome>>();
        ContentExtractor::extract(view, "auto",
                                  [outcome](ExtractionOutcome result) { *outcome = std::move(result); });
        EXPECT_TRUE(test::runUntil([&] { return outcome->has_value(); }));
        if (!outcome->has_value()) return {};
        if (auto* error = std::get_if<ContentExtractionError>(&**outcome)) {
            ADD_FAILURE() << error->description();
            return {};
        }
        return std::get<PageContext>(std::move(**outcome));
    }

    test::PageServer server_;
};

TEST_F(ContentExtractorTest, SelectionIsReportedWithItsBlock) {
    std::vector<std::string> messages;  // outlives the view whose messages it collects
    test::TestWebView web(test::builtResourceBundle());
    webkit_user_content_manager_register_script_message_handler(web.contentManager(), "nuvexSelection",
                                                                ContentExtractor::kWorldName);
    g_signal_connect(web.contentManager(), "script-message-received::nuvexSelection",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                         char* json = jsc_value_to_json(value, 0);
                         static_cast<std::vector<std::string>*>(data)->push_back(json ? json : "");
                         g_free(json);
                     }),
                     &messages);
    ASSERT_TRUE(web.load(server_.url("/selection.html")));

    // Select "two bulges" in the page's own world, as a user's drag would.
    web.evaluate(R"(
        const text = document.getElementById('target').firstChild;
        const start = text.data.indexOf('two bulges');
        const range = document.createRange();
        range.setStart(text, start);
        range.setEnd(text, start + 'two bulges'.length);
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        null)");
    PageContext page = extractPage(web.view());
    ASSERT_TRUE(page.selection);
    EXPECT_EQ(page.selection->text, "two bulges");
    EXPECT_EQ(
        page.selection->context,
        "The moon pulls the oceans into two bulges, and the Earth turns beneath them, so most coasts see two "
        "high tides a day.");

    // Only the report of this selection matters; an earlier one (say, from the load) may come first.
    auto reportOf = [&](const std::string& text) -> std::optional<json::Json> {
        for (const auto& m : messages) {
            auto parsed = json::parse(m);
            if (parsed && parsed->is_object() && parsed->value("text", std::string("?")) == text)
                return *parsed;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(test::runUntil([&] { return reportOf("two bulges").has_value(); }));
    const json::Json message = *reportOf("two bulges");
    for (const char* key : {"x", "y", "w", "h"}) EXPECT_TRUE(message[key].is_number()) << key;
    EXPECT_GT(message["w"].get<double>(), 0);
    EXPECT_GT(message["h"].get<double>(), 0);

    messages.clear();
    web.evaluate("getSelection().removeAllRanges(); null");
    ASSERT_TRUE(test::runUntil([&] { return reportOf("").has_value(); }));
    EXPECT_EQ(reportOf("")->dump(), R"({"text":""})");
}

}  // namespace
}  // namespace nuvex
