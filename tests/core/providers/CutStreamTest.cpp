#include <gtest/gtest.h>

#include <memory>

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

// One whole answer, "Hel" then "lo", in a protocol, as the byte positions where each of its
// messages ends.
struct Answer {
    ProviderID provider;
    std::vector<std::string> messages;

    std::string body() const {
        std::string all;
        for (const auto& m : messages) all += m;
        return all;
    }
    // Where message `i` ends (0 before the first one).
    std::size_t end(std::size_t i) const {
        std::size_t at = 0;
        for (std::size_t k = 0; k < i; ++k) at += messages[k].size();
        return at;
    }
};

Answer chatAnswer() {
    return {ProviderID::openai,
            {sse::data(R"({"choices":[{"delta":{"content":"Hel"}}]})"),
             sse::data(R"({"choices":[{"delta":{"content":"lo"}}]})"),
             sse::data(R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2}})"),
             sse::data(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"), sse::data("[DONE]")}};
}

Answer anthropicAnswer() {
    return {ProviderID::anthropic,
            {sse::event("message_start", R"({"type":"message_start","message":{"usage":{"input_tokens":1}}})"),
             sse::event("content_block_delta", R"({"type":"content_block_delta","delta":{"text":"Hel"}})"),
             sse::event("content_block_delta", R"({"type":"content_block_delta","delta":{"text":"lo"}})"),
             sse::event("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})"),
             sse::event("message_stop", R"({"type":"message_stop"})")}};
}

std::vector<ChatEvent> texts(const std::vector<ChatEvent>& events) {
    std::vector<ChatEvent> out;
    for (const auto& e : events)
        if (e.get_if<ChatEvent::TextDelta>()) out.push_back(e);
    return out;
}

// A reply that stops before its protocol's end, whether the server ends the body early or the
// connection drops mid-body, is a network error that keeps every piece of text delivered before it;
// it is never a finished answer.
TEST(CutStream, AnAnswerCutOffBeforeItsEndIsAnErrorThatKeepsTheTextSoFar) {
    using E = std::vector<ChatEvent>;
    const E none;
    const E hel = {ChatEvent::textDelta("Hel")};
    const E hello = {ChatEvent::textDelta("Hel"), ChatEvent::textDelta("lo")};
    struct Cut {
        const char* where;
        std::size_t at;
        E delivered;
    };
    struct Case {
        Answer answer;
        std::vector<Cut> cuts;
    };
    const Answer chat = chatAnswer();
    const Answer messages = anthropicAnswer();
    const Case cases[] = {
        {chat,
         {{"before_anything", 0, none},
          {"inside_the_first_data_line", chat.end(0) + 20, none},
          {"after_the_first_piece", chat.end(1), hel},
          {"inside_the_second_piece", chat.end(1) + 9, hel},
          {"after_the_usage", chat.end(3), hello},
          {"inside_the_finish_chunk", chat.end(3) + 12, hello}}},
        {messages,
         {{"before_anything", 0, none},
          {"after_message_start", messages.end(1), none},
          {"inside_the_first_piece", messages.end(1) + 30, none},
          {"after_the_first_piece", messages.end(2), hel},
          {"after_message_delta", messages.end(4), hello},
          {"inside_message_stop", messages.end(4) + 25, hello}}},
    };
    StreamingService::Options options;
    test::RecordingSleeper sleeper;
    options.sleeper = sleeper.sleeper();
    auto transport = std::make_shared<StreamingService>(options);
    for (const auto& c : cases) {
        const std::string body = c.answer.body();
        for (const auto& cut : c.cuts) {
            for (bool dropped : {false, true}) {
                const std::string name = std::string(displayName(c.answer.provider)) + "/" + cut.where +
                                         (dropped ? "/connection_dropped" : "/body_ended");
                FakeProvider fake;
                std::vector<ScriptStep> script = {ScriptStep::send(body.substr(0, cut.at))};
                if (dropped) script.push_back(ScriptStep::cut());
                fake.enqueue(FakeReply::eventStream(script));
                auto client = clientFor(c.answer.provider, fake, transport);
                auto outcome = test::collectStream(*client, test::minimalRequest(c.answer.provider), "k");
                EXPECT_EQ(outcome.error, ProviderError::connectionClosed()) << name;
                EXPECT_EQ(texts(outcome.events), cut.delivered) << name;
                for (const auto& e : outcome.events) EXPECT_FALSE(e.get_if<ChatEvent::Finished>()) << name;
            }
        }
        // The same reply whole is a finished answer.
        FakeProvider fake;
        fake.enqueue(FakeReply::eventStream({ScriptStep::send(body)}));
        auto client = clientFor(c.answer.provider, fake, transport);
        auto outcome = test::collectStream(*client, test::minimalRequest(c.answer.provider), "k");
        EXPECT_EQ(outcome.error, std::nullopt);
        EXPECT_EQ(texts(outcome.events), hello);
        ASSERT_FALSE(outcome.events.empty());
        EXPECT_TRUE(outcome.events.back().get_if<ChatEvent::Finished>());
    }
}

// A 200 reply that is not an event stream carries no answer; what its body says is the error.
TEST(CutStream, ASuccessfulReplyThatIsNotAnEventStreamIsAnErrorWithWhatItSays) {
    struct Case {
        const char* name;
        ProviderID provider;
        FakeReply reply;
        std::string text;
    };
    const Case cases[] = {
        {"json_error", ProviderID::openai, FakeReply::json(R"({"error":{"message":"quota exceeded"}})"),
         "OpenAI server error (200): quota exceeded."},
        {"html_page", ProviderID::mistral, FakeReply::text(200, "<html>Please log in</html>", "text/html"),
         "Mistral server error (200): <html>Please log in</html>."},
        {"empty_json", ProviderID::anthropic, FakeReply::json(""),
         "Unexpected response from Anthropic: the reply is not an event stream"},
        {"event_stream_with_parameters", ProviderID::openai,
         FakeReply::text(200, sse::data(R"({"choices":[{"delta":{"content":"ok"},"finish_reason":"stop"}]})"),
                         "Text/Event-Stream; charset=utf-8"),
         ""},
    };
    auto transport = std::make_shared<StreamingService>();
    for (const auto& c : cases) {
        FakeProvider fake;
        fake.enqueue(c.reply);
        auto client = clientFor(c.provider, fake, transport);
        auto outcome = test::collectStream(*client, test::minimalRequest(c.provider), "k");
        if (c.text.empty()) {
            EXPECT_EQ(outcome.error, std::nullopt) << c.name;
            EXPECT_EQ(texts(outcome.events), std::vector<ChatEvent>{ChatEvent::textDelta("ok")}) << c.name;
            continue;
        }
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(outcome.error->errorDescription(), c.text) << c.name;
        EXPECT_TRUE(outcome.events.empty()) << c.name;
    }
}

}  // namespace
}  // namespace nuvex
