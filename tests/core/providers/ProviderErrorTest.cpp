/*
 * Tests how ProviderError turns an HTTP status, a response body and a provider into an error kind
 * and a user-facing message. The parameterised suite runs ProviderError::from over a table of
 * statuses and bodies. The other tests build each kind through its named factory and pin the exact
 * text, including how retry delays are rounded and how redirects are described.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "providers/ProviderError.h"

namespace nuvex {
namespace {

// name becomes the gtest parameter name through the lambda passed to INSTANTIATE_TEST_SUITE_P, so
// each must be unique and use only letters, digits and underscores.
struct StatusCase {
    const char* name;
    int status;
    std::string body;
    ProviderID provider;
    ProviderError::Kind kind;
    std::string text;
};

class ProviderErrorFromStatus : public ::testing::TestWithParam<StatusCase> {};

// what() must return the same text as errorDescription(), so code that catches the error as an
// exception shows the same message.
TEST_P(ProviderErrorFromStatus, MapsToTheCaseAndItsText) {
    const auto& c = GetParam();
    auto e = ProviderError::from(c.status, c.body, c.provider);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.errorDescription(), c.text);
    EXPECT_STREQ(e.what(), c.text.c_str());
}

// The page starts as 6 bytes and grows in 8-byte steps until it reaches 1000, ending at 1006
// bytes, which is long enough to exceed the 300-byte cut used for the message.
std::string html1000() {
    std::string page = "<html>";
    while (page.size() < 1000) page += "<p>x</p>";
    return page;
}

// 299 ASCII bytes, then a two-byte character whose second byte is the 301st.
std::string cutCharacterAt300() { return std::string(299, 'a') + "\xC3\xA9" + "tail"; }

// 401 and 403 map to invalidAPIKey and ignore the body. 429 maps to rateLimited. 418 and 5xx map
// to serverError. 3xx is reported as a redirect. Other 4xx statuses map to badRequest, whose
// detail comes from the first correctly typed value of error.message, error as a string, message,
// then detail, falling back to the raw body. An array body is read through its first element. A
// body over 300 bytes is cut to 300 bytes. If that cut splits a UTF-8 character, the detail is
// dropped entirely.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ProviderErrorFromStatus,
    ::testing::Values(
        StatusCase{"unauthorized", 401, R"({"error":{"message":"bad key"}})", ProviderID::anthropic,
                   ProviderError::Kind::invalidAPIKey, "Invalid API key for Anthropic."},
        StatusCase{"forbidden", 403, "", ProviderID::gemini, ProviderError::Kind::invalidAPIKey,
                   "Invalid API key for Google Gemini."},
        StatusCase{"rate_limited", 429, R"({"error":{"message":"slow down"}})", ProviderID::openai,
                   ProviderError::Kind::rateLimited, "OpenAI rate limited \u2014 please retry shortly."},
        StatusCase{"not_found_error_object", 404, R"({"error":{"message":"no such model","type":"x"},"message":"m2"})",
                   ProviderID::mistral, ProviderError::Kind::badRequest,
                   "Mistral rejected the request: no such model."},
        StatusCase{"error_string", 400, R"({"error":"plain"})", ProviderID::xai, ProviderError::Kind::badRequest,
                   "xAI rejected the request: plain."},
        StatusCase{"message_only", 422, R"({"message":"m"})", ProviderID::kimi, ProviderError::Kind::badRequest,
                   "Kimi rejected the request: m."},
        StatusCase{"detail_only", 400, R"({"detail":"d"})", ProviderID::together, ProviderError::Kind::badRequest,
                   "Together AI rejected the request: d."},
        StatusCase{"error_object_without_message", 400, R"({"error":{"code":1},"message":"top"})", ProviderID::xai,
                   ProviderError::Kind::badRequest, "xAI rejected the request: top."},
        StatusCase{"wrong_types_skipped", 400, R"({"error":5,"message":["x"],"detail":"d"})", ProviderID::xai,
                   ProviderError::Kind::badRequest, "xAI rejected the request: d."},
        StatusCase{"json_without_message_falls_back_to_text", 400, R"({"code":7})", ProviderID::xai,
                   ProviderError::Kind::badRequest, R"(xAI rejected the request: {"code":7}.)"},
        StatusCase{"array_body", 500, R"([{"error":{"message":"boom"}}])", ProviderID::gemini,
                   ProviderError::Kind::serverError, "Google Gemini server error (500): boom."},
        StatusCase{"empty_body", 502, "", ProviderID::deepseek, ProviderError::Kind::serverError,
                   "DeepSeek server error (502): ."},
        StatusCase{"html_page_first_300_bytes", 503, html1000(), ProviderID::qwen, ProviderError::Kind::serverError,
                   "Alibaba Qwen server error (503): " + html1000().substr(0, 300) + "."},
        StatusCase{"character_cut_at_300", 503, cutCharacterAt300(), ProviderID::qwen,
                   ProviderError::Kind::serverError, "Alibaba Qwen server error (503)."},
        StatusCase{"teapot", 418, "short", ProviderID::cerebras, ProviderError::Kind::serverError,
                   "Cerebras server error (418): short."},
        StatusCase{"redirect", 301, "<html>Moved</html>", ProviderID::perplexity, ProviderError::Kind::serverError,
                   "Perplexity answered with a redirect (301), which is not followed."}),
    [](const auto& info) { return std::string(info.param.name); });

// The retry delay is rounded to the nearest whole second (2.5 gives 3, 2.4 gives 2). NaN,
// infinity, 1e300 and negative values fall back to "please retry shortly". A missing detail drops
// the colon, while an empty detail keeps ": ." so absent and empty stay distinguishable.
// missingAPIKey names the environment variable that loads the key.
TEST(ProviderError, EveryCaseHasItsText) {
    struct Case {
        ProviderError error;
        std::string text;
    };
    const Case cases[] = {
        {ProviderError::rateLimited(ProviderID::openai, 2.5), "OpenAI rate limited \u2014 retry in 3s."},
        {ProviderError::rateLimited(ProviderID::openai, 2.4), "OpenAI rate limited \u2014 retry in 2s."},
        {ProviderError::rateLimited(ProviderID::openai, 0.0), "OpenAI rate limited \u2014 retry in 0s."},
        // Values that cannot be shown as a whole number of seconds read as "shortly".
        {ProviderError::rateLimited(ProviderID::openai, std::numeric_limits<double>::quiet_NaN()),
         "OpenAI rate limited \u2014 please retry shortly."},
        {ProviderError::rateLimited(ProviderID::openai, std::numeric_limits<double>::infinity()),
         "OpenAI rate limited \u2014 please retry shortly."},
        {ProviderError::rateLimited(ProviderID::openai, 1e300), "OpenAI rate limited \u2014 please retry shortly."},
        {ProviderError::rateLimited(ProviderID::openai, -3), "OpenAI rate limited \u2014 please retry shortly."},
        {ProviderError::serverError(ProviderID::anthropic, 200, "Overloaded"), "Anthropic server error (200): Overloaded."},
        {ProviderError::serverError(ProviderID::anthropic, 500, std::nullopt), "Anthropic server error (500)."},
        {ProviderError::badRequest(ProviderID::openai, std::nullopt), "OpenAI rejected the request."},
        {ProviderError::badRequest(ProviderID::openai, ""), "OpenAI rejected the request: ."},
        {ProviderError::networkError("Could not connect to server"), "Network error: Could not connect to server"},
        {ProviderError::invalidResponse(ProviderID::custom, "no base URL configured"),
         "Unexpected response from Custom: no base URL configured"},
        {ProviderError::missingAPIKey(ProviderID::deepinfra),
         "No API key for DeepInfra. Add one with kelvo-nuvex --load-vault (DEEPINFRA_API_KEY)."},
        {ProviderError::missingAPIKey(ProviderID::qwen),
         "No API key for Alibaba Qwen. Add one with kelvo-nuvex --load-vault (DASHSCOPE_API_KEY)."},
        // No variable loads a key for a custom endpoint, so the text points nowhere.
        {ProviderError::missingAPIKey(ProviderID::custom), "No API key for Custom."},
        {ProviderError::noModelAvailable(ProviderID::kimi), "No model available for Kimi."},
        {ProviderError::cancelled(), "Generation stopped."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.errorDescription(), c.text);
}

// A retry_after field in the body is ignored. The 429 equals rateLimited with no retryAfter, and
// status() still reports the HTTP code it came from.
TEST(ProviderError, RetryAfterComesOnlyFromTheHeaderNeverTheBody) {
    auto e = ProviderError::from(429, R"({"retry_after": 5})", ProviderID::openai);
    EXPECT_EQ(e, ProviderError::rateLimited(ProviderID::openai));
    EXPECT_FALSE(e.retryAfter().has_value());
    EXPECT_EQ(ProviderError::from(500, "x", ProviderID::openai).status(), 500);
    // The fourth argument is the redirect location, which is absent here. The fifth is the delay
    // taken from the Retry-After header, and 120.0 shows as "retry in 120s".
    auto told = ProviderError::from(429, "{}", ProviderID::openai, std::nullopt, 120.0);
    EXPECT_EQ(told.errorDescription(), "OpenAI rate limited \u2014 retry in 120s.");
}

// A redirect with a known location names its target in the message, and 302 is handled like the
// 301 in the table.
TEST(ProviderError, ARedirectSaysWhereItPointedAndThatItWasNotFollowed) {
    auto e = ProviderError::from(302, "<html>Found</html>", ProviderID::openai, "https://elsewhere.example/v1");
    EXPECT_EQ(e.errorDescription(),
              "OpenAI answered with a redirect (302) to https://elsewhere.example/v1, which is not followed.");
    // Neither the redirect text nor the closed-connection text may mention "curl", so transport
    // library names stay out of messages shown to users.
    for (const auto& text : {e.errorDescription(), ProviderError::connectionClosed().errorDescription()})
        EXPECT_EQ(text.find("curl"), std::string::npos) << text;
    EXPECT_EQ(ProviderError::connectionClosed().errorDescription(),
              "Network error: The connection closed before the answer was complete.");
}

}  // namespace
}  // namespace nuvex
