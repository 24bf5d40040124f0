#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "providers/ChatCompletionsWireFormat.h"
#include "providers/OpenAICompatibleClient.h"
#include "providers/ProviderEndpoints.h"
#include "support/ChatEvents.h"
#include "support/FakeProvider.h"
#include "support/RecordingSleeper.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

using namespace std::chrono_literals;
using test::FakeProvider;
using test::FakeReply;
using test::ScriptStep;
namespace sse = test::sse;

ChatRequest sampleRequest(ProviderID provider = ProviderID::openai) {
    ChatRequest r;
    r.model.id = "gpt-test";
    r.model.provider = provider;
    r.systemPrompt = "Be brief.";
    r.messages = {Message::make(Message::Role::user, "Hi")};
    return r;
}

class OpenAICompatibleClientTest : public ::testing::Test {
protected:
    OpenAICompatibleClientTest() : transport_(makeTransport({})) {}

    std::shared_ptr<StreamingService> makeTransport(StreamingService::Options options) {
        if (!options.sleeper) options.sleeper = sleeper_.sleeper();
        return std::make_shared<StreamingService>(options);
    }

    OpenAICompatibleClient client(ProviderID provider = ProviderID::openai) {
        return OpenAICompatibleClient(provider, fake_.baseURL("/v1"), transport_);
    }

    test::StreamOutcome stream(const std::string& body, ChatRequest request = sampleRequest()) {
        fake_.enqueue(FakeReply::eventStream({ScriptStep::send(body)}));
        auto c = client();
        return test::collectStream(c, request, "k");
    }

    FakeProvider fake_;
    test::RecordingSleeper sleeper_;
    std::shared_ptr<StreamingService> transport_;
};

TEST_F(OpenAICompatibleClientTest, SendsTheChatCompletionsRequestAsBuilt) {
    auto c = client(ProviderID::xai);
    auto request = sampleRequest(ProviderID::xai);
    EXPECT_FALSE(test::collectStream(c, request, "").error);  // an empty key is sent as it is
    c.complete(request, "sk-x", {});
    auto sent = fake_.requests();
    ASSERT_EQ(sent.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].method, "POST");
        EXPECT_EQ(sent[i].path, "/v1/chat/completions");
        std::vector<std::string> ours;
        for (const auto& name : sent[i].headerNames())
            if (name == "Authorization" || name == "Content-Type") ours.push_back(name);
        EXPECT_EQ(ours, (std::vector<std::string>{"Authorization", "Content-Type"}));
        EXPECT_EQ(sent[i].header("Content-Type"), "application/json");
        auto expected = request;
        expected.stream = i == 0;
        EXPECT_EQ(sent[i].body, chat_wire::buildBody(expected, ProviderID::xai));
    }
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer ");
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer sk-x");
}

TEST_F(OpenAICompatibleClientTest, TakesItsBaseAddressFromOverrideModelOrProvider) {
    auto custom = sampleRequest(ProviderID::custom);
    OpenAICompatibleClient bare(ProviderID::custom, std::nullopt, transport_);
    EXPECT_EQ(test::collectStream(bare, custom, "k").error,
              ProviderError::invalidResponse(ProviderID::custom, "no base URL configured"));
    EXPECT_EQ(test::errorOf([&] { bare.complete(custom, "k", {}); }),
              ProviderError::invalidResponse(ProviderID::custom, "no base URL configured"));
    EXPECT_EQ(fake_.requestCount(), 0u);

    custom.model.customBaseURL = fake_.baseURL("/custom/v1/");
    EXPECT_FALSE(test::collectStream(bare, custom, "k").error);
    ASSERT_EQ(fake_.requestCount(), 1u);
    EXPECT_EQ(fake_.requests()[0].path, "/custom/v1/chat/completions");

    // Built-in providers keep their own path when a loopback base replaces their host.
    test::ScopedEnv env;
    env.set(kApiBaseVariable, fake_.origin());
    for (auto [provider, path] : {std::pair{ProviderID::deepseek, "/chat/completions"},
                                  {ProviderID::perplexity, "/chat/completions"},
                                  {ProviderID::openai, "/v1/chat/completions"},
                                  {ProviderID::gemini, "/v1beta/openai/chat/completions"}}) {
        OpenAICompatibleClient c(provider, std::nullopt, transport_);
        EXPECT_FALSE(test::collectStream(c, sampleRequest(provider), "k").error);
        EXPECT_EQ(fake_.requests().back().path, path);
    }
}

TEST_F(OpenAICompatibleClientTest, TurnsChunksIntoChatEvents) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<ChatEvent> events;
    };
    auto chunk = [](const std::string& json) { return sse::data(json); };
    const Case cases[] = {
        {"reasoning_text_usage_finish",
         chunk(R"({"choices":[{"delta":{"reasoning_content":"r1"}}]})") +
             chunk(R"({"choices":[{"delta":{"content":"Hel"}}]})") +
             chunk(R"({"choices":[{"delta":{"content":"lo"},"finish_reason":"stop"}]})") +
             chunk(R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":2}})") + chunk("[DONE]"),
         {ChatEvent::reasoningDelta("r1"), ChatEvent::textDelta("Hel"), ChatEvent::textDelta("lo"),
          ChatEvent::usage({5, 2, std::nullopt}), ChatEvent::finished("stop")}},
        {"nothing_after_done", chunk(R"({"choices":[{"delta":{"content":"a"}}]})") + chunk("[DONE]") +
                                   chunk(R"({"choices":[{"delta":{"content":"late"}}]})"),
         {ChatEvent::textDelta("a"), ChatEvent::finished(std::nullopt)}},
        {"finish_reason_without_done", chunk(R"({"choices":[{"delta":{"content":"a"},"finish_reason":"length"}]})"),
         {ChatEvent::textDelta("a"), ChatEvent::finished("length")}},
        {"empty_content_beats_text", chunk(R"({"choices":[{"delta":{"content":""},"text":"t"}]})") +
                                         chunk(R"({"choices":[{"delta":{},"text":"t2"}]})") +
                                         chunk(R"({"choices":[{"text":"t3","message":{"content":"ignored"}}]})") +
                                         chunk("[DONE]"),
         {ChatEvent::textDelta("t2"), ChatEvent::textDelta("t3"), ChatEvent::finished(std::nullopt)}},
        {"reasoning_field_fallback",
         chunk(R"({"choices":[{"delta":{"reasoning":"why"}},{"delta":{"content":"second choice"}}]})") + chunk("[DONE]"),
         {ChatEvent::reasoningDelta("why"), ChatEvent::finished(std::nullopt)}},
        {"junk_skipped", "data: not json\n\n" + chunk(R"({"error":null})") +
                             chunk(R"({"choices":[{"finish_reason":5}]})") + ": comment\n\n" +
                             chunk(R"({"choices":[{"delta":{"content":"ok"}}]})") + chunk("[DONE]"),
         {ChatEvent::textDelta("ok"), ChatEvent::finished(std::nullopt)}},
        {"every_usage_chunk_counts", chunk(R"({"usage":{"prompt_tokens":1}})") +
                                         chunk(R"({"usage":{"prompt_tokens":1,"completion_tokens":2,"completion_tokens_details":{"reasoning_tokens":3}}})") +
                                         chunk("[DONE]"),
         {ChatEvent::usage({1, 0, std::nullopt}), ChatEvent::usage({1, 2, 3}), ChatEvent::finished(std::nullopt)}},
        {"crlf_and_split_lines", "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\ndata: [DONE]\r\n\r\n",
         {ChatEvent::textDelta("a"), ChatEvent::finished(std::nullopt)}},
    };
    for (const auto& c : cases) {
        auto outcome = stream(c.stream);
        EXPECT_EQ(outcome.error, std::nullopt) << c.name;
        EXPECT_EQ(outcome.events, c.events) << c.name;
    }
}

TEST_F(OpenAICompatibleClientTest, SendsCitationsOnceFromTheFirstChunkThatHasAny) {
    auto c1 = R"({"citations":["nope"],"choices":[{"delta":{"content":"a"}}]})";
    auto c2 = R"({"citations":["https://a.example/","https://b.example/"],"search_results":[{"title":"A"}],"choices":[{"delta":{"content":"b"}}]})";
    auto outcome = stream(sse::data(c1) + sse::data(c2) + sse::data(c2) + sse::data("[DONE]"));
    ASSERT_EQ(outcome.error, std::nullopt);
    ASSERT_EQ(outcome.events.size(), 5u);
    EXPECT_EQ(outcome.events[0], ChatEvent::textDelta("a"));
    EXPECT_EQ(outcome.events[1], ChatEvent::textDelta("b"));
    auto* citations = outcome.events[2].get_if<ChatEvent::Citations>();
    ASSERT_TRUE(citations);
    ASSERT_EQ(citations->citations.size(), 2u);
    EXPECT_EQ(citations->citations[0].index, 1);
    EXPECT_EQ(citations->citations[0].title, "A");
    EXPECT_EQ(citations->citations[1].url, "https://b.example/");
    EXPECT_FALSE(citations->citations[1].title);
    EXPECT_EQ(outcome.events[3], ChatEvent::textDelta("b"));
    EXPECT_EQ(outcome.events[4], ChatEvent::finished(std::nullopt));
}

TEST_F(OpenAICompatibleClientTest, AnErrorInsideTheStreamEndsIt) {
    struct Case {
        const char* name;
        std::string chunk;
        std::string text;
    };
    const Case cases[] = {
        {"error_object", R"({"error":{"message":"upstream overloaded","code":503}})",
         "OpenAI server error (200): upstream overloaded."},
        {"error_string", R"({"error":"quota exceeded","choices":[]})", "OpenAI server error (200): quota exceeded."},
        // Without a message the error says what the chunk said, rather than ending as an empty answer.
        {"error_without_message", R"({"error":{"code":429}})", R"(OpenAI server error (200): {"error":{"code":429}}.)"},
    };
    for (const auto& c : cases) {
        auto outcome = stream(sse::data(R"({"choices":[{"delta":{"content":"a"}}]})") + sse::data(c.chunk) +
                              sse::data(R"({"choices":[{"delta":{"content":"b"}}]})"));
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(outcome.error->errorDescription(), c.text) << c.name;
        EXPECT_EQ(outcome.events, std::vector<ChatEvent>{ChatEvent::textDelta("a")}) << c.name;
    }
}

TEST_F(OpenAICompatibleClientTest, MapsFailuresToTheirTexts) {
    struct Case {
        const char* name;
        std::vector<FakeReply> replies;
        std::string text;
        std::vector<std::chrono::nanoseconds> waits;
    };
    auto status = [](int s, std::string body = "{}") { return FakeReply::json(std::move(body), s); };
    std::vector<Case> cases;
    cases.push_back({"unauthorized", {status(401)}, "Invalid API key for OpenAI.", {}});
    cases.push_back({"forbidden", {status(403)}, "Invalid API key for OpenAI.", {}});
    cases.push_back({"not_found", {status(404, R"({"error":{"message":"The model does not exist"}})")},
                     "OpenAI rejected the request: The model does not exist.", {}});
    cases.push_back({"unprocessable", {status(422, R"({"detail":"bad field"})")}, "OpenAI rejected the request: bad field.", {}});
    cases.push_back({"rate_limited_then_exhausted",
                     {status(429).withHeader("Retry-After", "1"), status(429).withHeader("retry-after", "2"), status(429)},
                     "OpenAI rate limited \u2014 please retry shortly.", {1s, 2s}});
    cases.push_back({"server_errors", {status(500), status(502, ""), status(503, "<html>down</html>")},
                     "OpenAI server error (503): <html>down</html>.", {4s, 8s}});
    for (auto& c : cases) {
        FakeProvider fake;
        test::RecordingSleeper sleeper;
        StreamingService::Options options;
        options.sleeper = sleeper.sleeper();
        OpenAICompatibleClient cl(ProviderID::openai, fake.baseURL("/v1"), std::make_shared<StreamingService>(options));
        for (const auto& r : c.replies) fake.enqueue(r);
        auto error = test::errorOf([&] { cl.complete(sampleRequest(), "k", {}); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->errorDescription(), c.text) << c.name;
        EXPECT_EQ(sleeper.waits(), c.waits) << c.name;

        // A stream is never retried: its first failure is the answer.
        fake.enqueue(c.replies.front());
        auto outcome = test::collectStream(cl, sampleRequest(), "k");
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(*outcome.error, ProviderError::from(c.replies.front().status, c.replies.front().body, ProviderID::openai))
            << c.name;
        EXPECT_TRUE(outcome.events.empty()) << c.name;
    }
}

TEST_F(OpenAICompatibleClientTest, NetworkFailuresAreNetworkErrors) {
    OpenAICompatibleClient refused(ProviderID::openai,
                                   "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/v1", transport_);
    auto outcome = test::collectStream(refused, sampleRequest(), "k");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), ProviderError::Kind::networkError);
    EXPECT_TRUE(outcome.error->errorDescription().starts_with("Network error: "));
    EXPECT_TRUE(outcome.events.empty());

    StreamingService::Options options;
    options.idleTimeout = 100ms;
    OpenAICompatibleClient silent(ProviderID::openai, fake_.baseURL("/v1"), makeTransport(options));
    fake_.enqueue(FakeReply::eventStream({ScriptStep::holdUntilClientLeaves()}));
    EXPECT_EQ(test::errorOf([&] { silent.complete(sampleRequest(), "k", {}); }),
              ProviderError::networkError("The request timed out."));
    EXPECT_TRUE(sleeper_.waits().empty());
}

TEST_F(OpenAICompatibleClientTest, CompletesAWholeReply) {
    struct Case {
        const char* name;
        std::string body;
        std::string text;
        std::optional<std::string> reasoning;
        std::optional<TokenUsage> usage;
        std::size_t citations;
    };
    const Case cases[] = {
        {"message", R"({"choices":[{"message":{"content":"hi","reasoning_content":""},"finish_reason":"stop"}],"usage":{"prompt_tokens":3,"completion_tokens":4}})",
         "hi", "", TokenUsage{3, 4, std::nullopt}, 0},
        {"delta_and_text", R"({"choices":[{"delta":{"reasoning":"r"},"text":"plain"}],"citations":["https://a.example/"]})",
         "plain", "r", std::nullopt, 1},
        {"empty_message", R"({"choices":[{"message":{}}]})", "", std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        fake_.enqueue(FakeReply::json(c.body));
        auto message = client().complete(sampleRequest(), "k", {});
        EXPECT_EQ(message.text, c.text) << c.name;
        EXPECT_EQ(message.reasoning, c.reasoning) << c.name;
        EXPECT_EQ(message.usage, c.usage) << c.name;
        EXPECT_FALSE(message.estimatedCost) << c.name;  // the model has no pricing
        EXPECT_EQ(message.citations.size(), c.citations) << c.name;
        EXPECT_EQ(message.provider, ProviderID::openai);
        EXPECT_EQ(message.modelID, "gpt-test");
    }
    struct Bad {
        std::string body;
        std::string detail;
    };
    const Bad bad[] = {{R"({"choices":[{"text":"only text"}]})", "response contained no message"},
                       {R"({"choices":[]})", "response contained no message"},
                       {R"({"usage":{}})", "response contained no message"}};
    for (const auto& b : bad) {
        fake_.enqueue(FakeReply::json(b.body));
        EXPECT_EQ(test::errorOf([&] { client().complete(sampleRequest(), "k", {}); }),
                  ProviderError::invalidResponse(ProviderID::openai, b.detail));
    }
    fake_.enqueue(FakeReply::json(R"({"choices":"x"})"));
    auto error = test::errorOf([&] { client().complete(sampleRequest(), "k", {}); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->errorDescription().starts_with("Unexpected response from OpenAI: decode failed: "));
}

TEST_F(OpenAICompatibleClientTest, CompletesOverAStreamForStreamOnlyModels) {
    auto request = sampleRequest();
    request.model.parameterSupport.requiresStreaming = true;
    request.model.pricing = ModelPricing{1, 2};
    fake_.enqueue(FakeReply::eventStream({ScriptStep::send(
        sse::data(R"({"choices":[{"delta":{"content":"Hel","reasoning_content":"t"}}]})") +
        sse::data(R"({"choices":[{"delta":{"content":"lo"}}],"usage":{"prompt_tokens":1,"completion_tokens":1}})") +
        sse::data(R"({"choices":[],"usage":{"prompt_tokens":1000000,"completion_tokens":1000000}})") + sse::data("[DONE]"))}));
    auto message = client().complete(request, "k", {});
    EXPECT_EQ(message.text, "Hello");
    EXPECT_EQ(message.reasoning, "t");
    EXPECT_EQ(message.usage, (TokenUsage{1000000, 1000000, std::nullopt}));
    EXPECT_EQ(message.estimatedCost, 3.0);
    auto expected = request;
    expected.stream = true;
    EXPECT_EQ(fake_.requests().back().body, chat_wire::buildBody(expected, ProviderID::openai));
}

// A stop while the stream is silent ends the call with `cancelled`; a whole reply gathered over a
// stream is never returned half done.
TEST_F(OpenAICompatibleClientTest, StopEndsTheCallWithCancelled) {
    for (bool whole : {false, true}) {
        FakeProvider fake;
        fake.enqueue(FakeReply::eventStream({ScriptStep::send(sse::data(R"({"choices":[{"delta":{"content":"part"}}]})")),
                                             ScriptStep::send("data: {\"choices\":[{\"delta\":{\"content\":\"ha"),
                                             ScriptStep::waitForGate("stop")}));
        auto request = sampleRequest();
        request.model.parameterSupport.requiresStreaming = true;
        OpenAICompatibleClient c(ProviderID::openai, fake.baseURL("/v1"), transport_);
        std::stop_source stop;
        std::vector<ChatEvent> events;
        std::optional<ProviderError> error;
        std::optional<Message> message;
        std::thread worker([&] {
            error = test::errorOf([&] {
                if (whole) message = c.complete(request, "k", stop.get_token());
                else c.streamChat(request, "k", [&](ChatEvent e) { events.push_back(std::move(e)); }, stop.get_token());
            });
        });
        ASSERT_TRUE(fake.waitUntilAtGate("stop"));
        stop.request_stop();
        worker.join();
        EXPECT_EQ(error, ProviderError::cancelled());
        EXPECT_FALSE(message);
        EXPECT_TRUE(fake.waitForDisconnects(1));
        for (const auto& e : events) EXPECT_EQ(e, ChatEvent::textDelta("part"));
    }
}

TEST_F(OpenAICompatibleClientTest, RefusesAKeyWithAControlCharacterBeforeSending) {
    auto c = client(ProviderID::mistral);
    EXPECT_EQ(test::collectStream(c, sampleRequest(ProviderID::mistral), "sk\r\nHost: evil").error,
              ProviderError::invalidAPIKey(ProviderID::mistral));
    EXPECT_EQ(test::errorOf([&] { c.complete(sampleRequest(ProviderID::mistral), "sk\t", {}); }),
              ProviderError::invalidAPIKey(ProviderID::mistral));
    EXPECT_EQ(fake_.requestCount(), 0u);
}

}  // namespace
}  // namespace nuvex
