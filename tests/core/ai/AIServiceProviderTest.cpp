/*
 * Drives AIService with its real provider clients against a local FakeProvider, whose origin the
 * fixture puts in kApiBaseVariable so the built-in providers send their requests there. Each test
 * scripts the fake's replies, starts a run, and pumps the main loop until the run stops streaming.
 * It then checks both what the service shows (output, error text, status notes, appended pieces)
 * and the HTTP requests the fake recorded. The cases cover request paths per provider, streaming
 * order, hiding of keys, reading a long page in sections, errors mid-stream, and restarting,
 * stopping or destroying the runner while a reply is still open.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/AIService.h"
#include "ai/Summarizer.h"
#include "providers/ProviderEndpoints.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/SamplePages.h"
#include "support/TempHome.h"
#include "util/ScopedConnection.h"
#include "util/ThreadReaper.h"
#include "viewmodels/KeyVaultStore.h"

namespace nuvex {
namespace {

// A key of a real length: the runner hides its key in everything it shows, and a one-letter key
// would be hidden inside every word.
constexpr const char* kKey = "sk-unit-5e8d1c2b9a7f";

using test::FakeProvider;
using test::FakeReply;
using test::ScriptStep;
using test::shortPage;
using test::threeSectionPage;

// Wraps one text piece as a single server-sent event holding a chat chunk with the text at
// choices[0].delta.content; used to build step-by-step scripts where chatStream is too coarse.
std::string chatDelta(const std::string& text) {
    return test::sse::data(
        nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}}.dump());
}

// The default window of 200000 keeps pages on the single-request path; passing 8192 pushes
// threeSectionPage into reading by sections.
AIModel openAIModel(int contextWindow = 200000) {
    AIModel m;
    m.id = "gpt-test";
    m.provider = ProviderID::openai;
    m.contextWindow = contextWindow;
    m.maxOutputTokens = 4096;
    return m;
}

// The runner with its production clients, every built-in provider pointed at the loopback fake.
class AIServiceProviderTest : public ::testing::Test {
protected:
    AIServiceProviderTest() { env_.set(kApiBaseVariable, fake_.origin()); }
    // Joins every worker handed to the reaper and then applies whatever those workers posted, so
    // no run outlives fake_ or posts into the loop after the test ends.
    ~AIServiceProviderTest() override {
        ThreadReaper::shared().joinAll();
        test::drainMainContext();
    }

    // Tests assert on the result, so a run that never settles fails the test instead of letting
    // later checks read a half-finished state.
    static bool runUntilIdle(AIService& ai) {
        return test::runUntil([&] { return !ai.isStreaming(); });
    }
    // Parsing throws on a body that is not JSON, which fails the test.
    static nlohmann::json body(const test::RecordedRequest& request) {
        return nlohmann::json::parse(request.body);
    }

    FakeProvider fake_;
    test::ScopedEnv env_;
};

TEST_F(AIServiceProviderTest, EachProviderGetsItsProtocol) {
    struct Case {
        const char* name;
        ProviderID provider;
        std::optional<std::string> customBaseURL;
        std::string pathSuffix;
    };
    const Case cases[] = {
        {"anthropic", ProviderID::anthropic, std::nullopt, "/messages"},
        {"openai", ProviderID::openai, std::nullopt, "/chat/completions"},
        {"mistral", ProviderID::mistral, std::nullopt, "/chat/completions"},
        {"custom endpoint", ProviderID::custom, fake_.baseURL("/custom/v1"), "/custom/v1/chat/completions"},
    };
    // Counts requests across the cases, so each run is shown to send exactly one request to the
    // shared fake.
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AIModel model = openAIModel();
        model.provider = c.provider;
        model.customBaseURL = c.customBaseURL;
        AIService ai;
        // No system prompt is passed, so for every protocol the body must carry no "system" field.
        ai.runRawPrompt(std::nullopt, "hi", model, "key-" + std::string(c.name));
        ASSERT_TRUE(runUntilIdle(ai));
        EXPECT_FALSE(ai.errorText()) << *ai.errorText();
        EXPECT_EQ(ai.output(), FakeProvider::kDefaultAnswer);
        ASSERT_EQ(fake_.requestCount(), ++seen);
        const auto request = fake_.requests().back();
        EXPECT_TRUE(request.path.ends_with(c.pathSuffix)) << request.path;
        EXPECT_FALSE(body(request).contains("system"));
    }
}

TEST_F(AIServiceProviderTest, StreamIsAppendedInOrder) {
    fake_.enqueue(FakeReply::chatStream({"Hel", "lo, ", "tides", "."}));
    AIService ai;
    std::vector<std::string> pieces;
    ScopedConnection c =
        ai.signalOutputAppended().connect([&](const std::string& d) { pieces.push_back(d); });
    // No piece ends with a beginning of this key, so none waits for the next.
    ai.run(AIAction::keyPoints, shortPage(), openAIModel(), "KEY-5e8d1c2b9a7f");
    ASSERT_TRUE(runUntilIdle(ai));
    EXPECT_EQ(ai.output(), "Hello, tides.");
    EXPECT_EQ(pieces, (std::vector<std::string>{"Hel", "lo, ", "tides", "."}));
    // The stream flag, the 1024-token cap and the prompt text are checked on the wire, not on the
    // service's own request object.
    const auto sent = body(fake_.requests().at(0));
    EXPECT_EQ(sent["stream"], true);
    EXPECT_EQ(sent["max_tokens"], 1024);
    EXPECT_EQ(sent["messages"].back()["content"], userPrompt(AIAction::keyPoints, shortPage(), std::nullopt));
}

// A vault written before short values were refused may hold one ("e", a placeholder): it is never
// used to hide text, so the answer reads as it came; the vault's real keys are still hidden, and so
// is the run's own.
TEST_F(AIServiceProviderTest, AShortValueHeldInTheVaultHidesNothingInTheAnswer) {
    test::TempDir folder;
    SecureKeyStore vault(folder / "vault.kv", [] { return crypto::SecureBytes::fromText("machine/home"); });
    vault.saveKeys({{"mistral", "e"}, {"xai", "Th"}, {"gemini", "sk-gem-0123456789ab"}});
    KeyVaultStore keys(vault);
    // The gemini key arrives split across two pieces and is still hidden, while the short "Th"
    // held in the vault leaves the word "The" untouched.
    fake_.enqueue(FakeReply::chatStream({"The fake provider answer quotes sk-gem-01", "23456789ab and ", kKey, "."}));
    // The second argument supplies the vault's held keys, which are hidden in the answer along
    // with the run's own key.
    AIService ai(AIService::defaultClientFactory(), [&keys] { return keys.heldKeys(); });
    ai.runRawPrompt(std::nullopt, "Hello", openAIModel(), kKey);
    ASSERT_TRUE(runUntilIdle(ai));
    EXPECT_EQ(ai.output(), "The fake provider answer quotes [redacted] and [redacted].");
    EXPECT_FALSE(ai.errorText().has_value());
}

TEST_F(AIServiceProviderTest, LongPageIsReadSectionBySection) {
    fake_.enqueue(FakeReply::chatCompletion("S1"));
    fake_.enqueue(FakeReply::chatCompletion("S2"));
    fake_.enqueue(FakeReply::chatCompletion("S3"));
    fake_.enqueue(FakeReply::chatStream({"All ", "told."}));
    AIService ai;
    std::vector<std::optional<std::string>> notes;
    ScopedConnection c = ai.signalStatusNoteChanged().connect([&] { notes.push_back(ai.statusNote()); });
    // With a window of 8192 the page is read as three sections, each sent as a non-streamed
    // request, followed by one streamed combine request.
    ai.run(AIAction::summarize, threeSectionPage(), openAIModel(8192), kKey);
    ASSERT_TRUE(runUntilIdle(ai));

    EXPECT_FALSE(ai.errorText());
    EXPECT_EQ(ai.output(), "All told.");
    // One note per section, then a cleared note once the sections are done.
    EXPECT_EQ(notes, (std::vector<std::optional<std::string>>{"Reading section 1/3\u2026",
                                                              "Reading section 2/3\u2026",
                                                              "Reading section 3/3\u2026", std::nullopt}));
    const auto requests = fake_.requests();
    ASSERT_EQ(requests.size(), 4u);
    const auto sections = Summarizer::sections(threeSectionPage());
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto sent = body(requests[i]);
        EXPECT_FALSE(sent.value("stream", false));
        EXPECT_EQ(sent["max_tokens"], 512);
        // Each section request carries its own section's map prompt, in order, capped at 512
        // tokens.
        EXPECT_EQ(sent["messages"].back()["content"], Summarizer::mapPrompt(sections[i], "Long"));
    }
    const auto combine = body(requests[3]);
    EXPECT_EQ(combine["stream"], true);
    EXPECT_EQ(combine["max_tokens"], 1024);
    // The combine prompt receives the section answers in the order they came back.
    EXPECT_EQ(combine["messages"].back()["content"], Summarizer::reducePrompt({"S1", "S2", "S3"}, "Long"));
}

TEST_F(AIServiceProviderTest, ErrorAfterSomeTextKeepsTheText) {
    fake_.enqueue(FakeReply::eventStream(
        {ScriptStep::send(chatDelta("Half ")), ScriptStep::send(chatDelta("an answer")),
         ScriptStep::send(test::sse::data(R"({"error":{"message":"overloaded"}})"))}));
    AIService ai;
    ai.run(AIAction::rewrite, shortPage(), openAIModel(), kKey);
    ASSERT_TRUE(runUntilIdle(ai));
    EXPECT_EQ(ai.output(), "Half an answer");
    // The error arrives as an event inside a stream whose HTTP status was 200, so the message
    // quotes 200 rather than a failure status.
    EXPECT_EQ(ai.errorText(), "OpenAI server error (200): overloaded.");
    // The section note stays empty after a failure too.
    EXPECT_FALSE(ai.statusNote());
}

// The user sees the text that arrived and why the rest is missing, never a cut answer as whole.
TEST_F(AIServiceProviderTest, AnAnswerCutOffMidStreamShowsWhyAndKeepsTheText) {
    // With false the stream ends cleanly but without a finish event; with true the connection is
    // cut. Both must read as an incomplete answer, with the text kept.
    for (bool dropped : {false, true}) {
        std::vector<ScriptStep> script = {ScriptStep::send(chatDelta("Half ")), ScriptStep::send(chatDelta("an answer"))};
        if (dropped) script.push_back(ScriptStep::cut());
        fake_.enqueue(FakeReply::eventStream(script));
        AIService ai;
        ai.run(AIAction::rewrite, shortPage(), openAIModel(), kKey);
        ASSERT_TRUE(runUntilIdle(ai));
        EXPECT_EQ(ai.output(), "Half an answer") << dropped;
        EXPECT_EQ(ai.errorText(), "Network error: The connection closed before the answer was complete.") << dropped;
    }
}

TEST_F(AIServiceProviderTest, RestartMidStreamLeavesTheSecondRunAlone) {
    fake_.enqueue(FakeReply::eventStream(
        {ScriptStep::send(chatDelta("first ")), ScriptStep::waitForGate("late"),
         ScriptStep::send(chatDelta("LATE")), ScriptStep::send(test::sse::data(R"({"error":"too late"})"))}));
    fake_.enqueue(FakeReply::chatStream({"second"}));
    AIService ai;
    ai.run(AIAction::ask, shortPage(), openAIModel(), kKey, "q");
    // Waits until the first piece is shown, so the restart happens mid-stream, while the first
    // reply is held at gate "late".
    ASSERT_TRUE(test::runUntil([&] { return ai.output() == "first "; }));

    ai.run(AIAction::ask, shortPage(), openAIModel(), kKey, "q2");
    // The first run's connection closes; what its reply would have said next goes nowhere.
    ASSERT_TRUE(fake_.waitForDisconnects(1));
    // Opening the gate only now makes the fake send its late piece and error into a connection the
    // runner has already left.
    fake_.openGate("late");
    ASSERT_TRUE(runUntilIdle(ai));
    // Joining and draining apply anything the first run posted, so the checks below would catch a
    // stale piece or error.
    ThreadReaper::shared().joinAll();
    test::drainMainContext();
    EXPECT_EQ(ai.output(), "second");
    EXPECT_FALSE(ai.errorText());
    EXPECT_FALSE(ai.isStreaming());
}

TEST_F(AIServiceProviderTest, StopClosesTheConnection) {
    fake_.enqueue(FakeReply::eventStream(
        {ScriptStep::send(chatDelta("partial")), ScriptStep::holdUntilClientLeaves()}));
    AIService ai;
    ai.run(AIAction::translate, shortPage(), openAIModel(), kKey, "German");
    ASSERT_TRUE(test::runUntil([&] { return ai.output() == "partial"; }));
    ai.cancel();
    // cancel clears the streaming flag at once, before the worker has finished.
    EXPECT_FALSE(ai.isStreaming());
    // holdUntilClientLeaves keeps the reply open until the client disconnects, so only the stop
    // can end it.
    EXPECT_TRUE(fake_.waitForDisconnects(1));
    ThreadReaper::shared().joinAll();
    test::drainMainContext();
    EXPECT_EQ(ai.output(), "partial");
    // A stop by the user shows no error.
    EXPECT_FALSE(ai.errorText());
}

TEST_F(AIServiceProviderTest, DestroyingTheRunnerMidStreamIsClean) {
    fake_.enqueue(
        FakeReply::eventStream({ScriptStep::send(chatDelta("a")), ScriptStep::holdUntilClientLeaves()}));
    {
        AIService ai;
        ai.run(AIAction::ask, shortPage(), openAIModel(), kKey, "q");
        ASSERT_TRUE(test::runUntil([&] { return !ai.output().empty(); }));
    }
    // The held reply ends only when the destroyed service's client drops the connection.
    EXPECT_TRUE(fake_.waitForDisconnects(1));
    ThreadReaper::shared().joinAll();
    test::drainMainContext();
}

}  // namespace
}  // namespace nuvex
