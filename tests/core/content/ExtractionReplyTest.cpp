/*
 * Checks how decodeExtractionReply turns the optional JSON text returned by extraction into either
 * a PageContext or a ContentExtractionError. Also checks the user-facing sentence for each error
 * kind.
 */
#include <gtest/gtest.h>

#include "content/ExtractionReply.h"

namespace nuvex {
namespace {

TEST(ExtractionReplyTest, Failures) {
    struct Case {
        std::optional<std::string> reply;
        ContentExtractionError expected;
    };
    using E = ContentExtractionError;
    // Anything but a JSON object, including no reply, is "no result". Only the boolean true counts
    // as success, so "true" as a string or 1 fails with the reply's error string, or "unknown"
    // when that is missing or not a string. A successful reply with no context or a null one is
    // "empty context", and a context that is not an object is a decode failure.
    const Case cases[] = {
        {std::nullopt, E::scriptFailure("no result")},
        {"null", E::scriptFailure("no result")},
        {"[1,2]", E::scriptFailure("no result")},
        {"\"text\"", E::scriptFailure("no result")},
        {R"({"ok":false,"error":"driver-missing"})", E::scriptFailure("driver-missing")},
        {R"({"ok":false})", E::scriptFailure("unknown")},
        {R"({"ok":false,"error":42})", E::scriptFailure("unknown")},
        {R"({"ok":"true","error":"stringly"})", E::scriptFailure("stringly")},
        {R"({"ok":"true"})", E::scriptFailure("unknown")},
        {R"({"ok":1,"context":{"url":"u"}})", E::scriptFailure("unknown")},
        {R"({"ok":true})", E::scriptFailure("empty context")},
        {R"({"ok":true,"context":null})", E::scriptFailure("empty context")},
        {R"({"ok":true,"context":"page"})", E::decodeFailure("the page record is not an object")},
        {R"({"ok":true,"context":[]})", E::decodeFailure("the page record is not an object")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.value_or("<nothing>"));
        auto outcome = decodeExtractionReply(c.reply);
        ASSERT_TRUE(std::holds_alternative<ContentExtractionError>(outcome));
        EXPECT_EQ(std::get<ContentExtractionError>(outcome), c.expected);
    }
}

TEST(ExtractionReplyTest, ContextWithoutUrlIsADecodeFailure) {
    auto outcome =
        decodeExtractionReply(std::optional<std::string>(R"({"ok":true,"context":{"title":"t"}})"));
    ASSERT_TRUE(std::holds_alternative<ContentExtractionError>(outcome));
    const auto& error = std::get<ContentExtractionError>(outcome);
    EXPECT_EQ(error.kind, ContentExtractionError::Kind::decodeFailure);
    // The detail names the missing key, and the description wraps it in the decode-failure
    // sentence.
    EXPECT_NE(error.detail.find("url"), std::string::npos) << error.detail;
    EXPECT_EQ(error.description(), "Couldn't parse the extracted page content (" + error.detail + ").");
}

TEST(ExtractionReplyTest, SuccessDecodesLeniently) {
    auto outcome = decodeExtractionReply(std::optional<std::string>(
        R"({"ok":true,"context":{"url":"u","quality":"reader","wordCount":"x"}})"));
    ASSERT_TRUE(std::holds_alternative<PageContext>(outcome));
    const auto& page = std::get<PageContext>(outcome);
    EXPECT_EQ(page.url, "u");
    EXPECT_EQ(page.quality, ExtractionQuality::reader);
    EXPECT_EQ(page.wordCount, 0);
}

TEST(ExtractionReplyTest, Descriptions) {
    EXPECT_EQ(ContentExtractionError::scriptFailure("E").description(),
              "Couldn't read this page's content (E).");
    EXPECT_EQ(ContentExtractionError::decodeFailure("D").description(),
              "Couldn't parse the extracted page content (D).");
    // A scriptsUnavailable error, here with an empty detail, reads as a fixed sentence with no
    // parentheses.
    EXPECT_EQ((ContentExtractionError{ContentExtractionError::Kind::scriptsUnavailable, ""}).description(),
              "Content extraction scripts are missing from the app bundle.");
}

}  // namespace
}  // namespace nuvex
