// A provider that quotes the key it was sent (in an error body, or an error inside the stream) must
// never have that key shown: every error text the clients give out has it as "[redacted]".

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "support/ChatEvents.h"
#include "support/FakeProvider.h"
#include "support/ProviderClients.h"
#include "support/RecordingSleeper.h"

namespace nuvex {
namespace {

using test::FakeProvider;
using test::FakeReply;
using test::ScriptStep;
using test::clientFor;
namespace sse = test::sse;

constexpr const char* kKey = "sk-live-0123456789abcdefghij";

TEST(KeyInErrorText, AnErrorNeverShowsTheKeyTheClientSent) {
    const std::string key = kKey;
    // A plain-text body whose key straddles the 300 bytes that are shown of such a body.
    const std::string straddling = std::string(290, '.') + " key " + key + " refused";
    enum class Call { stream, complete };
    struct Case {
        const char* name;
        ProviderID provider;
        Call call;
        FakeReply reply;
        std::string text;  // the whole error text
    };
    const std::vector<Case> cases = {
        {"500 quoting the key, streamed", ProviderID::openai, Call::stream,
         FakeReply::json(R"({"error":{"message":"Incorrect API key provided: )" + key + R"("}})", 500),
         "OpenAI server error (500): Incorrect API key provided: [redacted]."},
        {"500 quoting the key, whole answer", ProviderID::anthropic, Call::complete,
         FakeReply::json(R"({"error":{"type":"x","message":"key )" + key + R"( is not valid"}})", 500),
         "Anthropic server error (500): key [redacted] is not valid."},
        {"rejected request quoting the key", ProviderID::mistral, Call::stream,
         FakeReply::json(R"({"message":"bad header Bearer )" + key + R"("})", 400),
         "Mistral rejected the request: bad header Bearer [redacted]."},
        {"key cut where the raw body is cut", ProviderID::openai, Call::stream,
         FakeReply::text(502, straddling),
         "OpenAI server error (502): " + std::string(290, '.') + " key [reda."},
        {"error event of a Chat Completions stream", ProviderID::xai, Call::stream,
         FakeReply::eventStream({ScriptStep::send(sse::data(R"({"error":{"message":"revoked )" + key + R"("}})"))}),
         "xAI server error (200): revoked [redacted]."},
        {"error event of an Anthropic stream", ProviderID::anthropic, Call::stream,
         FakeReply::eventStream({ScriptStep::send(
             sse::event("error", R"({"type":"error","error":{"type":"x","message":"revoked )" + key + R"("}})"))}),
         "Anthropic server error (200): revoked [redacted]."},
        {"a successful reply that is not a stream", ProviderID::openai, Call::stream,
         FakeReply::text(200, "<html>key " + key + "</html>", "text/html"),
         "OpenAI server error (200): <html>key [redacted]</html>."},
    };
    test::RecordingSleeper sleeper;
    StreamingService::Options options;
    options.sleeper = sleeper.sleeper();
    auto transport = std::make_shared<StreamingService>(options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProvider fake;
        // A whole-answer call retries a server error; every attempt gets the same reply.
        for (int i = 0; i < 3; ++i) fake.enqueue(c.reply);
        auto client = clientFor(c.provider, fake, transport);
        std::optional<ProviderError> error;
        if (c.call == Call::stream)
            error = test::collectStream(*client, test::minimalRequest(c.provider), key).error;
        else
            error = test::errorOf([&] { client->complete(test::minimalRequest(c.provider), key, {}); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorDescription(), c.text);
        EXPECT_EQ(std::string(error->what()), c.text);
        // Not even the first part of the key shows.
        EXPECT_EQ(error->errorDescription().find(key.substr(0, 8)), std::string::npos);
        if (error->message()) {
            EXPECT_EQ(error->message()->find(key.substr(0, 8)), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace nuvex
