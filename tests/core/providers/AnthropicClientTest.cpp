#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "providers/AnthropicClient.h"
#include "providers/AnthropicWireFormat.h"
#include "support/ChatEvents.h"
#include "support/FakeProvider.h"
#include "support/RecordingSleeper.h"

namespace nuvex {
namespace {

using namespace std::chrono_literals;
using test::FakeProvider;
using test::FakeReply;
using test::ScriptStep;
namespace sse = test::sse;

ChatRequest sampleRequest() {
    ChatRequest r;
    r.model.id = "claude-test";
    r.model.provider = ProviderID::anthropic;
    r.systemPrompt = "Be brief.";
    r.messages = {Message::make(Message::Role::user, "Hi")};
    return r;
}

class AnthropicClientTest : public ::testing::Test {
protected:
    AnthropicClientTest() {
        StreamingService::Options options;
        options.sleeper = sleeper_.sleeper();
        transport_ = std::make_shared<StreamingService>(options);
    }

    AnthropicClient client() { return AnthropicClient(fake_.baseURL("/v1"), transport_); }

    FakeProvider fake_;
    test::RecordingSleeper sleeper_;
    std::shared_ptr<StreamingService> transport_;
};

TEST_F(AnthropicClientTest, SendsTheMessagesRequestAsBuilt) {
    auto c = client();
    auto request = sampleRequest();
    request.stream = false;  // the caller's value never reaches the wire
    EXPECT_FALSE(test::collectStream(c, request, "sk-ant").error);
    fake_.enqueue(FakeReply::anthropicMessage("ok"));
    request.stream = true;
    c.complete(request, "sk-ant", {});

    auto sent = fake_.requests();
    ASSERT_EQ(sent.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& r = sent[i];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/v1/messages");
        std::vector<std::string> ours;
        for (const auto& name : r.headerNames())
            if (name == "x-api-key" || name == "anthropic-version" || name == "Content-Type") ours.push_back(name);
        EXPECT_EQ(ours, (std::vector<std::string>{"x-api-key", "anthropic-version", "Content-Type"}));
        EXPECT_EQ(r.header("x-api-key"), "sk-ant");
        EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("User-Agent"), "KelvoNuvex/1.0 (Linux)");
        auto expected = sampleRequest();
        expected.stream = i == 0;
        EXPECT_EQ(r.body, anthropic_wire::buildBody(expected));
    }
}

TEST_F(AnthropicClientTest, TurnsStreamEventsIntoChatEvents) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<ChatEvent> events;
    };
    auto delta = [](const std::string& fields) {
        return R"({"type":"content_block_delta","index":0,"delta":{)" + fields + "}}";
    };
    const std::string stop = sse::event("message_stop", R"({"type":"message_stop"})");
    const Case cases[] = {
        {"full_answer",
         sse::event("message_start", R"({"type":"message_start","message":{"usage":{"input_tokens":12}}})") +
             sse::event("content_block_delta", delta(R"("type":"text_delta","text":"He")")) +
             sse::event("content_block_delta", delta(R"("type":"text_delta","text":"llo")")) +
             sse::event("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":7}})") +
             sse::event("message_stop", R"({"type":"message_stop"})"),
         {ChatEvent::textDelta("He"), ChatEvent::textDelta("llo"), ChatEvent::usage({12, 7, std::nullopt}),
          ChatEvent::finished("end_turn")}},
        {"text_before_thinking",
         sse::event("content_block_delta", delta(R"("text":"t","thinking":"r")")) +
             sse::event("content_block_delta", delta(R"("text":"","thinking":"")")) + stop,
         {ChatEvent::textDelta("t"), ChatEvent::reasoningDelta("r"), ChatEvent::usage({0, 0, std::nullopt}),
          ChatEvent::finished(std::nullopt)}},
        {"stop_without_message_delta",
         sse::event("content_block_delta", delta(R"("text":"a")")) + sse::event("content_block_delta", delta(R"("text":"b")")) +
             stop,
         {ChatEvent::textDelta("a"), ChatEvent::textDelta("b"), ChatEvent::usage({0, 0, std::nullopt}),
          ChatEvent::finished(std::nullopt)}},
        {"only_stop", stop, {ChatEvent::usage({0, 0, std::nullopt}), ChatEvent::finished(std::nullopt)}},
        {"undecodable_events_skipped",
         sse::event("content_block_delta", "not json") + sse::data("{]") +
             sse::event("message_delta", R"({"usage":{"output_tokens":"7"}})") +
             sse::event("content_block_delta", delta(R"("text":"x")")) + stop,
         {ChatEvent::textDelta("x"), ChatEvent::usage({0, 0, std::nullopt}), ChatEvent::finished(std::nullopt)}},
        {"type_without_sse_name_and_name_decides",
         sse::data(delta(R"("text":"by type")")) + sse::event("ping", delta(R"("text":"ignored")")) +
             sse::data(R"({"type":"message_stop"})"),
         {ChatEvent::textDelta("by type"), ChatEvent::usage({0, 0, std::nullopt}), ChatEvent::finished(std::nullopt)}},
    };
    for (const auto& c : cases) {
        fake_.enqueue(FakeReply::eventStream({ScriptStep::send(c.stream)}));
        auto cl = client();
        auto outcome = test::collectStream(cl, sampleRequest(), "k");
        EXPECT_EQ(outcome.error, std::nullopt) << c.name;
        EXPECT_EQ(outcome.events, c.events) << c.name;
    }
}

TEST_F(AnthropicClientTest, EndsWithTheErrorItMeets) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::size_t eventsBefore;
        std::string text;
    };
    auto overloaded = FakeReply::eventStream(
        {ScriptStep::send(sse::event("content_block_delta", R"({"delta":{"text":"partial"}})")),
         ScriptStep::send(sse::event("error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")),
         ScriptStep::send(sse::event("content_block_delta", R"({"delta":{"text":"after"}})"))});
    std::vector<Case> cases;
    cases.push_back({"error_event", overloaded, 1, "Anthropic server error (200): Overloaded."});
    cases.push_back({"error_as_a_string",
                     FakeReply::eventStream({ScriptStep::send(sse::event("error", R"({"type":"error","error":"Overloaded"})"))}),
                     0, "Anthropic server error (200): Overloaded."});
    cases.push_back({"error_event_that_is_not_json",
                     FakeReply::eventStream({ScriptStep::send(sse::event("error", "upstream connect error"))}), 0,
                     "Anthropic server error (200): upstream connect error."});
    cases.push_back({"empty_reply", FakeReply::eventStream({ScriptStep::send("")}), 0,
                     "Network error: The connection closed before the answer was complete."});
    cases.push_back({"json_instead_of_a_stream",
                     FakeReply::json(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"), 0,
                     "Anthropic server error (200): Overloaded."});
    cases.push_back({"unauthorized", FakeReply::json(R"({"error":{"message":"invalid x-api-key"}})", 401), 0,
                     "Invalid API key for Anthropic."});
    cases.push_back({"rate_limited", FakeReply::json("{}", 429).withHeader("Retry-After", "3"), 0,
                     "Anthropic rate limited \u2014 please retry shortly."});
    cases.push_back({"rate_limited_for_long", FakeReply::json("{}", 429).withHeader("Retry-After", "900"), 0,
                     "Anthropic rate limited \u2014 retry in 900s."});
    cases.push_back({"bad_request", FakeReply::json(R"({"type":"error","error":{"message":"max_tokens: too big"}})", 400),
                     0, "Anthropic rejected the request: max_tokens: too big."});
    cases.push_back({"overloaded_status", FakeReply::json(R"({"error":{"message":"Overloaded"}})", 529), 0,
                     "Anthropic server error (529): Overloaded."});
    for (auto& c : cases) {
        fake_.enqueue(c.reply);
        auto cl = client();
        // A key of a real length: an error is shown with the key it was sent hidden, and a
        // one-letter key would hide that letter wherever the error's text has it.
        auto outcome = test::collectStream(cl, sampleRequest(), "sk-ant-test-0123456789");
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(outcome.error->errorDescription(), c.text) << c.name;
        EXPECT_EQ(outcome.events.size(), c.eventsBefore) << c.name;
    }
}

TEST_F(AnthropicClientTest, RefusesAKeyWithAControlCharacterBeforeSending) {
    auto c = client();
    for (const std::string& key : std::vector<std::string>{"sk\r\nX-Evil: 1", "sk\n", std::string("sk\0x", 4), "sk\x7f"}) {
        EXPECT_EQ(test::collectStream(c, sampleRequest(), key).error, ProviderError::invalidAPIKey(ProviderID::anthropic));
        EXPECT_EQ(test::errorOf([&] { c.complete(sampleRequest(), key, {}); }),
                  ProviderError::invalidAPIKey(ProviderID::anthropic));
    }
    EXPECT_EQ(fake_.requestCount(), 0u);
}

TEST_F(AnthropicClientTest, CompletesAWholeReply) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<ModelPricing> pricing;
        std::string text;
        std::optional<std::string> reasoning;
        std::optional<TokenUsage> usage;
        std::optional<double> cost;
    };
    const Case cases[] = {
        {"thinking_and_text",
         R"({"content":[{"type":"thinking","thinking":"t"},{"type":"text","text":"a"},{"type":"tool_use"},{"type":"text","text":"b"}],"usage":{"input_tokens":1000,"output_tokens":500},"stop_reason":"end_turn"})",
         ModelPricing{3, 15}, "ab", "t", TokenUsage{1000, 500, std::nullopt}, 0.0105},
        {"no_pricing", R"({"content":[],"usage":{"input_tokens":1}})", std::nullopt, "", std::nullopt,
         TokenUsage{1, 0, std::nullopt}, std::nullopt},
        {"no_usage_no_content", R"({})", ModelPricing{3, 15}, "", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        fake_.enqueue(FakeReply::json(c.body));
        auto request = sampleRequest();
        request.model.pricing = c.pricing;
        auto message = client().complete(request, "k", {});
        EXPECT_EQ(message.role, Message::Role::assistant) << c.name;
        EXPECT_EQ(message.text, c.text) << c.name;
        EXPECT_EQ(message.reasoning, c.reasoning) << c.name;
        EXPECT_EQ(message.usage, c.usage) << c.name;
        ASSERT_EQ(message.estimatedCost.has_value(), c.cost.has_value()) << c.name;
        if (c.cost) {
            EXPECT_NEAR(*message.estimatedCost, *c.cost, 1e-12) << c.name;
        }
        EXPECT_EQ(message.modelID, "claude-test");
        EXPECT_EQ(message.provider, ProviderID::anthropic);
        EXPECT_FALSE(message.isStreaming);
    }
    fake_.enqueue(FakeReply::text(200, "<html>oops</html>", "text/html"));
    EXPECT_EQ(test::errorOf([&] { client().complete(sampleRequest(), "k", {}); }),
              ProviderError::invalidResponse(ProviderID::anthropic, "undecodable messages response"));
}

TEST_F(AnthropicClientTest, RetriesAWholeReplyOnOverload) {
    fake_.enqueue(FakeReply::json("{}", 500));
    fake_.enqueue(FakeReply::json("{}", 529));
    fake_.enqueue(FakeReply::anthropicMessage("third time"));
    EXPECT_EQ(client().complete(sampleRequest(), "k", {}).text, "third time");
    EXPECT_EQ(sleeper_.waits(), (std::vector<std::chrono::nanoseconds>{4s, 8s}));
}

TEST_F(AnthropicClientTest, StopMidStreamCancelsAndDeliversNothingMore) {
    fake_.enqueue(FakeReply::eventStream(
        {ScriptStep::send(sse::event("content_block_delta", R"({"delta":{"text":"one"}})")),
         ScriptStep::send("event: content_block_delta\ndata: {\"delta\":{\"text\":\"half"),
         ScriptStep::waitForGate("stopped"),
         ScriptStep::send("\"}}\n\n" + sse::event("content_block_delta", R"({"delta":{"text":"late"}})"))}));
    std::stop_source stop;
    std::promise<void> firstEvent;
    std::vector<ChatEvent> events;
    std::optional<ProviderError> error;
    auto c = client();
    std::thread worker([&] {
        error = test::errorOf([&] {
            c.streamChat(sampleRequest(), "k",
                         [&](ChatEvent e) {
                             events.push_back(std::move(e));
                             if (events.size() == 1) firstEvent.set_value();
                         },
                         stop.get_token());
        });
    });
    ASSERT_EQ(firstEvent.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(fake_.waitUntilAtGate("stopped"));
    stop.request_stop();
    worker.join();
    fake_.openGate("stopped");
    EXPECT_EQ(error, ProviderError::cancelled());
    EXPECT_EQ(events, std::vector<ChatEvent>{ChatEvent::textDelta("one")});
    EXPECT_TRUE(fake_.waitForDisconnects(1));
}

}  // namespace
}  // namespace nuvex
