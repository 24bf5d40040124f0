/*
 * Tests VerifyHarness::verifyModels and summarizeTest. verifyModels sends a summarize request to
 * the catalog models of each keyed provider and returns one row per model; summarizeTest builds
 * and sends a single such request. A FakeProvider serves queued replies, which can be held behind
 * named gates. TestModeServices supplies the environment keys and a StreamLog, run.log, that
 * records stream starts, ends and pauses and the most streams open at once. The tests cover the
 * limit on open streams, per-provider pacing, the quick mode's single request per provider, how
 * each kind of answer becomes a row, and the request body.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "services/ModelCatalog.h"
#include "support/SamplePages.h"
#include "verify/VerifyHarness.h"
#include "verify/VerifyTestSupport.h"

namespace nuvex {
namespace {

using test::FakeReply;
using test::ScriptStep;
using test::verifyModel;

// The usual two-delta answer, held at the named gate before anything is sent, so its stream stays
// open until openGate is called.
FakeReply gatedAnswer(const std::string& gate) {
    auto reply = FakeReply::chatStream({"Fine", " summary."});
    reply.script.insert(reply.script.begin(), ScriptStep::waitForGate(gate));
    return reply;
}

TEST(ModelSweepTest, NeverHasMoreThanThreeStreamsOpenAndKeepsModelOrder) {
    test::FakeProvider fake;
    std::vector<AIModel> models;
    for (const char* id : {"m1", "m2", "m3", "m4", "m5"}) {
        models.push_back(verifyModel(ProviderID::openai, id));
        fake.enqueue(gatedAnswer("go"));
    }
    ModelCatalog catalog(models);
    test::TestModeServices run(fake, {{"OPENAI_API_KEY", "sk-openai-0123456789"}});
    // Every answer waits until three requests have arrived; a sweep that opened more streams at
    // once would have them open together at that moment.
    std::jthread opener([&] {
        // With a sweep capped below three streams, the third request would never arrive and this
        // wait, and with it every answer, would never end.
        fake.waitForRequests(3);
        fake.openGate("go");
    });

    auto rows = VerifyHarness::verifyModels(catalog, test::shortPage(), false, ProviderID::openai, run.services);

    // Exactly three: the gate holds every stream open until three have arrived, so the sweep
    // reaches its limit and shows that the limit is three.
    EXPECT_EQ(run.log->maxOpen(), 3);
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].subject, models[i].id);
        EXPECT_EQ(rows[i].section, "Models");
        EXPECT_EQ(rows[i].provider, "OpenAI");
        EXPECT_TRUE(rows[i].passed) << rows[i].detail;
        // "deltas=2" counts the two pieces of gatedAnswer.
        EXPECT_EQ(rows[i].detail, "deltas=2");
        EXPECT_TRUE(rows[i].latency.has_value());
    }
    // A provider whose models all pass prints one pass line with its count, here 5/5.
    EXPECT_EQ(run.out.str(), "\n\u2014 AI summarize across all catalog models \u2014\n  \u2713 OpenAI: 5/5 models\n");
    EXPECT_EQ(fake.requestCount(), 5u);
}

TEST(ModelSweepTest, MistralAndCerebrasRunOneAtATimeWithAPauseAfterEach) {
    test::FakeProvider fake;
    ModelCatalog catalog({verifyModel(ProviderID::mistral, "mis-a"), verifyModel(ProviderID::mistral, "mis-b", 2),
                          verifyModel(ProviderID::cerebras, "cer-a"), verifyModel(ProviderID::cerebras, "cer-b", 2)});
    test::TestModeServices run(fake, {{"MISTRAL_API_KEY", "k-mistral-0123456789"}, {"CEREBRAS_API_KEY", "k-cerebras-0123456789"}});

    auto rows = VerifyHarness::verifyModels(catalog, test::shortPage(), false, std::nullopt, run.services);

    // Each model runs alone, start to end. A pause follows every model, the last of each provider
    // too: 1100 ms for mistral, 13000 ms for cerebras.
    EXPECT_EQ(run.log->events(),
              (std::vector<std::string>{"start mis-a", "end mis-a", "pause 1100", "start mis-b", "end mis-b", "pause 1100",
                                        "start cer-a", "end cer-a", "pause 13000", "start cer-b", "end cer-b",
                                        "pause 13000"}));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.passed; }));
}

// Quick mode sends one request per keyed provider, to its first listed model: gpt-a and claude-a,
// never gpt-b, gpt-c or claude-b.
TEST(ModelSweepTest, QuickSendsOneRequestPerKeyedProvider) {
    test::FakeProvider fake;
    ModelCatalog catalog({verifyModel(ProviderID::openai, "gpt-a"), verifyModel(ProviderID::openai, "gpt-b"),
                          verifyModel(ProviderID::openai, "gpt-c"), verifyModel(ProviderID::anthropic, "claude-a"),
                          verifyModel(ProviderID::anthropic, "claude-b"), verifyModel(ProviderID::gemini, "gem-a")});
    // An empty variable is no key.
    test::TestModeServices run(fake,
                               {{"OPENAI_API_KEY", "k-openai-0123456789"}, {"ANTHROPIC_API_KEY", "k-anthropic-0123456789"}, {"GEMINI_API_KEY", ""}});

    auto rows = VerifyHarness::verifyModels(catalog, test::shortPage(), true, std::nullopt, run.services);

    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].subject, "gpt-a");
    EXPECT_EQ(rows[1].subject, "claude-a");
    EXPECT_EQ(rows[1].provider, "Anthropic");
    ASSERT_EQ(fake.requestCount(), 2u);
    // The anthropic request goes to /v1/messages rather than the chat completions path.
    EXPECT_EQ(fake.requests()[1].path, "/v1/messages");
    const auto out = run.out.str();
    // Unkeyed providers each get a skip line: xai has no variable at all, and gemini's is empty.
    EXPECT_NE(out.find("  \u2713 OpenAI: 1/1 models\n  \u2713 Anthropic: 1/1 models\n  \u26a0\ufe0e xai: no key \u2014 skipped\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  \u26a0\ufe0e gemini: no key \u2014 skipped\n"), std::string::npos) << out;
}

// custom counts as unkeyed even when CUSTOM_API_KEY is set. Naming it leaves only the section
// header: no rows, no skip line and no request.
TEST(ModelSweepTest, CustomProviderHasNoKeyAndNoRows) {
    test::FakeProvider fake;
    ModelCatalog catalog({verifyModel(ProviderID::openai, "gpt-a")});
    test::TestModeServices run(fake, {{"OPENAI_API_KEY", "k-openai-0123456789"}, {"CUSTOM_API_KEY", "k-custom-0123456789"}});
    auto rows = VerifyHarness::verifyModels(catalog, test::shortPage(), false, ProviderID::custom, run.services);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(run.out.str(), "\n\u2014 AI summarize across all catalog models \u2014\n");
    EXPECT_EQ(fake.requestCount(), 0u);
}

TEST(ModelSweepTest, EachAnswerBecomesItsRow) {
    struct Case {
        const char* model;
        FakeReply reply;
        bool passed;
        std::string detail;  // empty: any error text
    };
    std::vector<Case> cases;
    cases.push_back({"answers", FakeReply::chatStream({"One", " two", " three."}), true, "deltas=3"});
    cases.push_back({"reasons-only", test::reasoningOnlyStream(), false, "empty response"});
    cases.push_back({"blank", FakeReply::chatStream({"  ", "\n\t"}), false, "empty response"});
    // For the 500 case the detail is only checked for the status code, further down.
    cases.push_back({"server-error", FakeReply::json(R"({"error":{"message":"upstream exploded"}})", 500), false, ""});

    test::FakeProvider fake;
    std::vector<AIModel> models;
    for (auto& c : cases) {
        models.push_back(verifyModel(ProviderID::mistral, c.model, 1.0 + static_cast<double>(models.size())));
        fake.enqueue(std::move(c.reply));
    }
    ModelCatalog catalog(models);
    test::TestModeServices run(fake, {{"MISTRAL_API_KEY", "k-mistral-0123456789"}});
    // Mistral runs one request at a time, so each model gets the reply queued for it.
    auto rows = VerifyHarness::verifyModels(catalog, test::shortPage(), false, ProviderID::mistral, run.services);

    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].model);
        EXPECT_EQ(rows[i].passed, cases[i].passed);
        if (!cases[i].detail.empty()) {
            EXPECT_EQ(rows[i].detail, cases[i].detail);
        }
        // Unlike an action's error row, a model row keeps its latency when the request fails.
        EXPECT_TRUE(rows[i].latency.has_value()) << "a failed request still has its latency";
    }
    EXPECT_NE(rows[3].detail.find("500"), std::string::npos) << rows[3].detail;
    // One of four passes, so the provider line carries the fail mark and "1/4".
    EXPECT_NE(run.out.str().find("  \u2717 Mistral: 1/4 models\n"), std::string::npos) << run.out.str();
    EXPECT_EQ(fake.requestCount(), cases.size());
}

// summarizeTest takes the key as an argument rather than from the environment. A model with
// reasoning and reasoningEffort support gets 8000 tokens and a reasoning_effort field; a plain one
// gets 256 and no such field.
TEST(ModelSweepTest, SummaryRequestCarriesTheSystemPromptThePageAndTheLimits) {
    test::FakeProvider fake;
    AIModel thinker = verifyModel(ProviderID::openai, "thinker");
    thinker.capabilities.reasoning = true;
    thinker.parameterSupport.reasoningEffort = true;
    const AIModel plain = verifyModel(ProviderID::openai, "plain");
    const auto clients = test::fakeClients(fake, std::make_shared<test::StreamLog>());

    for (const auto& [model, maxTokens] : std::vector<std::pair<AIModel, int>>{{thinker, 8000}, {plain, 256}}) {
        SCOPED_TRACE(model.id);
        auto row = VerifyHarness::summarizeTest(model, test::shortPage(), "sk-key", clients);
        EXPECT_TRUE(row.passed) << row.detail;
        // The loop runs one model at a time, so the last recorded request belongs to the model
        // just tested.
        auto body = nlohmann::json::parse(fake.requests().back().body);
        EXPECT_EQ(body["max_tokens"], maxTokens);
        EXPECT_EQ(body.contains("reasoning_effort"), model.parameterSupport.reasoningEffort);
        EXPECT_EQ(body["stream"], true);
        EXPECT_EQ(body["messages"][0]["role"], "system");
        EXPECT_EQ(body["messages"][1]["content"], userPrompt(AIAction::summarize, test::shortPage(), std::nullopt));
    }
}

}  // namespace
}  // namespace nuvex
