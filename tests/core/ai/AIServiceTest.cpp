/*
 * Unit-tests AIService's run logic against ScriptedProvider, an in-process double that replaces
 * the network clients through the service's ClientFactory. Each client call plays the next
 * scripted reply on the runner's worker thread: text pieces, named gates that block until the test
 * opens them or the run is stopped, and thrown ProviderErrors. The test thread waits on the
 * double's condition variable for gates reached, calls made and stops seen, then pumps the main
 * loop until the service is idle and checks its shown state and the recorded requests. Because
 * every pause is a gate, the races between an old run and a new one are set up exactly.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "ai/AIService.h"
#include "ai/Summarizer.h"
#include "support/MainLoop.h"
#include "support/SamplePages.h"
#include "util/ScopedConnection.h"
#include "util/ThreadReaper.h"

namespace nuvex {
namespace {

// A key of a real length: the runner hides its key in everything it shows, and a one-letter key
// would be hidden inside every word.
constexpr const char* kKey = "sk-unit-5e8d1c2b9a7f";

using test::shortPage;
using test::threeSectionPage;

// A provider double whose replies the test scripts step by step. Its calls block the runner's worker
// at named gates until the test opens them or the run is stopped, so every interleaving in these
// tests is set by the test, not by timing.
class ScriptedProvider {
public:
    // One scripted action; text holds the piece for the text kinds and the gate name for gate, and
    // error is set only for fail.
    struct Step {
        enum class Kind { text, gate, fail, textAfterStop } kind;
        std::string text;
        std::optional<ProviderError> error;
    };
    static Step text(std::string t) { return {Step::Kind::text, std::move(t), std::nullopt}; }
    static Step gate(std::string name) { return {Step::Kind::gate, std::move(name), std::nullopt}; }
    static Step fail(ProviderError e) { return {Step::Kind::fail, {}, std::move(e)}; }
    // Delivered even when the run was stopped meanwhile, as a racing network reader might.
    static Step textAfterStop(std::string t) {
        return {Step::Kind::textAfterStop, std::move(t), std::nullopt};
    }

    // What the runner asked for on one call; streamed tells streamChat from complete.
    struct Call {
        ChatRequest request;
        std::string apiKey;
        bool streamed = false;
    };

    // Replies are taken in order; with none left a call answers "ok".
    void enqueue(std::vector<Step> steps) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(steps));
    }
    // Delivers events and errors after a stop instead of ending with `cancelled`, to show that the
    // runner itself keeps a stale run away from its state.
    void ignoreStops() { ignoreStops_ = true; }

    // Gates stay open once opened, so any later step waiting on the same name passes at once.
    void open(const std::string& name) {
        std::lock_guard lock(mutex_);
        open_.insert(name);
        changed_.notify_all();
    }
    // True once a worker has reached the named gate, even if it has since moved past it; false
    // after ten seconds, which the tests turn into a failure.
    bool waitUntilAt(const std::string& name) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return reached_.count(name) > 0; });
    }
    // Counts gates left because of a stop, not calls to cancel.
    bool waitForStops(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return stops_ >= count; });
    }
    // calls_ grows as soon as play records a call, before any of its steps run.
    bool waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
    }
    // Returns a copy taken under the lock, so the test can read it while workers are still
    // running.
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<AIModel> modelsMadeFor() const {
        std::lock_guard lock(mutex_);
        return madeFor_;
    }

    // Defined after ScriptedClient, since it constructs one.
    AIService::ClientFactory factory();

private:
    friend class ScriptedClient;

    // Plays the next reply; returns the text of a whole answer.
    std::string play(const ChatRequest& request, const std::string& apiKey, bool streamed,
                     const ChatEventSink* sink, std::stop_token stop) {
        std::vector<Step> steps;
        {
            std::lock_guard lock(mutex_);
            // The call is recorded and its reply taken in one locked step, so two workers can
            // never take the same reply.
            calls_.push_back({request, apiKey, streamed});
            if (!replies_.empty()) {
                steps = std::move(replies_.front());
                replies_.pop_front();
            } else {
                // With no reply queued a call answers "ok" and finishes normally.
                steps = {text("ok")};
            }
            // Wakes waitForCalls.
            changed_.notify_all();
        }
        std::string whole;
        bool stopped = false;
        for (const auto& step : steps) {
            switch (step.kind) {
                case Step::Kind::text:
                    // Once a stop has been ignored, plain text is dropped, while textAfterStop
                    // below still goes through.
                    if (stopped) break;
                    whole += step.text;
                    if (sink) (*sink)(ChatEvent::textDelta(step.text));
                    break;
                case Step::Kind::textAfterStop:
                    whole += step.text;
                    if (sink) (*sink)(ChatEvent::textDelta(step.text));
                    break;
                case Step::Kind::gate: {
                    // Registered before the lock is taken: a stop that already happened runs it at once.
                    std::stop_callback wake(stop, [this] {
                        // Taking the lock below before registering would deadlock a callback that
                        // runs at once on this non-recursive mutex. Locking before notifying also
                        // keeps a stop from signalling between the waiter's predicate check and
                        // its going to sleep.
                        std::lock_guard inner(mutex_);
                        changed_.notify_all();
                    });
                    std::unique_lock lock(mutex_);
                    // Marked before waiting, so waitUntilAt sees the gate even while this worker
                    // is blocked on it.
                    reached_.insert(step.text);
                    changed_.notify_all();
                    changed_.wait(lock, [&] { return open_.count(step.text) > 0 || stop.stop_requested(); });
                    // When a stop and an open both hold, the stop wins, so it still counts in
                    // stops_.
                    if (stop.stop_requested()) {
                        ++stops_;
                        changed_.notify_all();
                        // By default a stop ends the call with cancelled, the way the runner's
                        // clients report it.
                        if (!ignoreStops_) throw ProviderError::cancelled();
                        // Under ignoreStops the call goes on: later text is dropped, textAfterStop
                        // is delivered and fail still throws.
                        stopped = true;
                    }
                    break;
                }
                case Step::Kind::fail:
                    // The run receives this error from streamChat or complete.
                    throw *step.error;
            }
        }
        // A stopped call sends no finish event; a failed one never gets here.
        if (sink && !stopped) (*sink)(ChatEvent::finished("stop"));
        // Only complete uses the returned text; streamChat discards it, having already sent every
        // piece through the sink.
        return whole;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<Step>> replies_;
    std::vector<Call> calls_;
    std::vector<AIModel> madeFor_;
    std::set<std::string> open_;
    std::set<std::string> reached_;
    int stops_ = 0;
    // Set from the test thread without the lock while play reads it on a worker, hence atomic.
    std::atomic<bool> ignoreStops_{false};
};

// Forwards both client calls to the shared provider and reports whichever provider ID the factory
// gave it.
class ScriptedClient final : public ProviderClient {
public:
    explicit ScriptedClient(ScriptedProvider& provider, ProviderID id) : provider_(provider), id_(id) {}
    ProviderID providerID() const override { return id_; }
    void streamChat(const ChatRequest& request, const std::string& apiKey, const ChatEventSink& sink,
                    std::stop_token stop) override {
        provider_.play(request, apiKey, true, &sink, stop);
    }
    Message complete(const ChatRequest& request, const std::string& apiKey, std::stop_token stop) override {
        // The played pieces come back joined as one assistant message.
        return Message::make(Message::Role::assistant, provider_.play(request, apiKey, false, nullptr, stop));
    }

private:
    ScriptedProvider& provider_;
    ProviderID id_;
};

AIService::ClientFactory ScriptedProvider::factory() {
    // Captures this, so the provider must outlive every run; the fixture destructor joins the
    // workers before provider_ is destroyed.
    return [this](const AIModel& model) {
        std::lock_guard lock(mutex_);
        // Records the exact model the service asked a client for.
        madeFor_.push_back(model);
        return std::make_unique<ScriptedClient>(*this, model.provider);
    };
}

// reasoning sets capabilities.reasoning and effort sets parameterSupport.reasoningEffort; a window
// of 8192 sends threeSectionPage into sections.
AIModel makeModel(int contextWindow = 200000, bool reasoning = false, bool effort = false) {
    AIModel m;
    m.id = "model-1";
    m.provider = ProviderID::openai;
    m.contextWindow = contextWindow;
    m.maxOutputTokens = 4096;
    m.capabilities.reasoning = reasoning;
    m.parameterSupport.reasoningEffort = effort;
    return m;
}

class AIServiceTest : public ::testing::Test {
protected:
    ~AIServiceTest() override {
        // Let every run that a test let go of finish, so none outlives the provider it talks to.
        ThreadReaper::shared().joinAll();
        test::drainMainContext();
    }

    bool runUntilIdle(AIService& ai) {
        return test::runUntil([&] { return !ai.isStreaming(); });
    }

    ScriptedProvider provider_;
};

TEST_F(AIServiceTest, StreamsAnActionInOrder) {
    AIService ai(provider_.factory());
    provider_.enqueue(
        {ScriptedProvider::text("The "), ScriptedProvider::text("moon "), ScriptedProvider::text("pulls.")});
    std::vector<std::string> pieces;
    ScopedConnection appended =
        ai.signalOutputAppended().connect([&](const std::string& d) { pieces.push_back(d); });

    ai.run(AIAction::ask, shortPage(), makeModel(), "key-1", "Why tides?");
    // run starts the run before returning, so streaming and a task are visible before any reply is
    // applied.
    EXPECT_TRUE(ai.isStreaming());
    EXPECT_TRUE(ai.hasTask());
    ASSERT_TRUE(runUntilIdle(ai));

    EXPECT_EQ(ai.output(), "The moon pulls.");
    EXPECT_EQ(pieces, (std::vector<std::string>{"The ", "moon ", "pulls."}));
    EXPECT_FALSE(ai.errorText());
    EXPECT_FALSE(ai.statusNote());

    auto calls = provider_.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& request = calls[0].request;
    EXPECT_TRUE(calls[0].streamed);
    EXPECT_EQ(calls[0].apiKey, "key-1");
    EXPECT_TRUE(request.stream);
    // The run's model is passed through unchanged.
    EXPECT_EQ(request.model, makeModel());
    EXPECT_EQ(request.systemPrompt, std::string(kPageAssistantSystemPrompt));
    ASSERT_EQ(request.messages.size(), 1u);
    EXPECT_EQ(request.messages[0].role, Message::Role::user);
    EXPECT_EQ(request.messages[0].text, userPrompt(AIAction::ask, shortPage(), "Why tides?"));
    // The user message carries no model, provider, usage, attachments or streaming flag.
    EXPECT_FALSE(request.messages[0].modelID || request.messages[0].provider || request.messages[0].usage);
    EXPECT_TRUE(request.messages[0].attachments.empty());
    EXPECT_FALSE(request.messages[0].isStreaming);
}

TEST_F(AIServiceTest, RequestParametersFollowTheModel) {
    struct Case {
        const char* name;
        AIModel model;
        ChatParameters stream;
        ChatParameters section;
    };
    // Builds the expected ChatParameters from a token cap and an effort.
    auto params = [](std::optional<int> maxTokens, std::optional<std::string> effort) {
        ChatParameters p;
        p.maxTokens = maxTokens;
        p.reasoningEffort = std::move(effort);
        return p;
    };
    // Traced: streaming caps at 1024 unless the model reasons, then 8192; sections cap at 512 in
    // every case; "low" effort is sent whenever parameterSupport allows it, even without
    // reasoning.
    const Case cases[] = {
        {"plain", makeModel(), params(1024, std::nullopt), params(512, std::nullopt)},
        {"reasoning", makeModel(200000, true), params(8192, std::nullopt), params(512, std::nullopt)},
        {"reasoning effort", makeModel(200000, true, true), params(8192, "low"), params(512, "low")},
        {"effort without reasoning", makeModel(200000, false, true), params(1024, "low"), params(512, "low")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AIService::streamParameters(c.model), c.stream);
        EXPECT_EQ(AIService::sectionParameters(c.model), c.section);
    }
}

TEST_F(AIServiceTest, ShortPageSummaryIsOneRequestAndIgnoresExtra) {
    AIService ai(provider_.factory());
    // The extra text is dropped: the prompt sent matches userPrompt with no extra.
    ai.run(AIAction::summarize, shortPage(), makeModel(), kKey, "ignored extra");
    ASSERT_TRUE(runUntilIdle(ai));
    auto calls = provider_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].request.stream);
    EXPECT_EQ(calls[0].request.messages[0].text, userPrompt(AIAction::summarize, shortPage(), std::nullopt));
    // No reply was queued, so the default "ok" is the whole output.
    EXPECT_EQ(ai.output(), "ok");
}

TEST_F(AIServiceTest, LongPageIsSummarizedSectionBySection) {
    AIService ai(provider_.factory());
    const AIModel model = makeModel(8192);
    const PageContext page = threeSectionPage();
    // Asserting the plan first makes a change in the sizing rules fail here instead of in the call
    // counts below.
    ASSERT_EQ(Summarizer::plan(page, model), SummarizePlan::mapReduce(3));
    provider_.enqueue({ScriptedProvider::text("S1")});
    provider_.enqueue({ScriptedProvider::text("S2")});
    provider_.enqueue({ScriptedProvider::text("S3")});
    // Four replies: one per section, then the streamed combine.
    provider_.enqueue({ScriptedProvider::text("All "), ScriptedProvider::text("told.")});

    std::vector<std::optional<std::string>> notes;
    ScopedConnection noted = ai.signalStatusNoteChanged().connect([&] { notes.push_back(ai.statusNote()); });
    ai.run(AIAction::summarize, page, model, kKey);
    ASSERT_TRUE(runUntilIdle(ai));

    EXPECT_EQ(notes, (std::vector<std::optional<std::string>>{"Reading section 1/3\u2026",
                                                              "Reading section 2/3\u2026",
                                                              "Reading section 3/3\u2026", std::nullopt}));
    EXPECT_EQ(ai.output(), "All told.");
    EXPECT_FALSE(ai.statusNote());

    auto calls = provider_.calls();
    ASSERT_EQ(calls.size(), 4u);
    const auto sections = Summarizer::sections(page);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Section requests go through complete, not streamChat, and still carry the page system
        // prompt.
        EXPECT_FALSE(calls[i].streamed);
        EXPECT_EQ(calls[i].request.parameters.maxTokens, 512);
        EXPECT_EQ(calls[i].request.systemPrompt, std::string(kPageAssistantSystemPrompt));
        EXPECT_EQ(calls[i].request.messages.at(0).text, Summarizer::mapPrompt(sections[i], "Long"));
    }
    EXPECT_TRUE(calls[3].streamed);
    EXPECT_EQ(calls[3].request.parameters.maxTokens, 1024);
    EXPECT_EQ(calls[3].request.messages.at(0).text, Summarizer::reducePrompt({"S1", "S2", "S3"}, "Long"));
}

TEST_F(AIServiceTest, BlankLongPageCombinesAnEmptyList) {
    AIService ai(provider_.factory());
    // Twenty thousand newlines leave the single-request path yet yield no sections, so the only
    // request is the combine with an empty list.
    PageContext blank = PageContext::baked("Blank", "https://x.example/", std::string(20000, '\n'));
    ai.run(AIAction::summarize, blank, makeModel(8192), kKey);
    ASSERT_TRUE(runUntilIdle(ai));
    auto calls = provider_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request.messages.at(0).text, Summarizer::reducePrompt({}, "Blank"));
}

TEST_F(AIServiceTest, ErrorsKeepTheTextAndClearTheNote) {
    struct Case {
        const char* name;
        PageContext page;
        AIModel model;
        std::vector<std::vector<ScriptedProvider::Step>> replies;
        std::string output;
        std::string error;
    };
    // Traced: text then a failure keeps "Half an "; a failure in the second section leaves empty
    // output, since section answers are never shown; a cancelled thrown while the run is still
    // current shows as "Generation stopped.".
    const Case cases[] = {
        {"error after some text",
         shortPage(),
         makeModel(),
         {{ScriptedProvider::text("Half an "),
           ScriptedProvider::fail(ProviderError::serverError(ProviderID::openai, 500, "overloaded"))}},
         "Half an ",
         "OpenAI server error (500): overloaded."},
        {"error in the section phase",
         threeSectionPage(),
         makeModel(8192),
         {{ScriptedProvider::text("S1")},
          {ScriptedProvider::fail(ProviderError::invalidAPIKey(ProviderID::openai))}},
         "",
         "Invalid API key for OpenAI."},
        {"the client's own cancellation is shown",
         shortPage(),
         makeModel(),
         {{ScriptedProvider::fail(ProviderError::cancelled())}},
         "",
         "Generation stopped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh provider per case, so no queued reply carries over between cases.
        ScriptedProvider provider;
        for (const auto& reply : c.replies) provider.enqueue(reply);
        AIService ai(provider.factory());
        ai.run(AIAction::summarize, c.page, c.model, kKey);
        ASSERT_TRUE(runUntilIdle(ai));
        EXPECT_EQ(ai.output(), c.output);
        EXPECT_EQ(ai.errorText(), c.error);
        EXPECT_FALSE(ai.statusNote());
        EXPECT_FALSE(ai.isStreaming());
    }
}

TEST_F(AIServiceTest, RestartMidStreamKeepsTheFirstRunOut) {
    // With stops ignored, the first call goes on after the restart to deliver "LATE" and a 502,
    // which the service alone must keep out.
    provider_.ignoreStops();
    AIService ai(provider_.factory());
    provider_.enqueue(
        {ScriptedProvider::text("first "), ScriptedProvider::gate("first"),
         ScriptedProvider::textAfterStop("LATE"),
         ScriptedProvider::fail(ProviderError::serverError(ProviderID::openai, 502, std::nullopt))});
    provider_.enqueue({ScriptedProvider::text("second")});

    ai.run(AIAction::keyPoints, shortPage(), makeModel(), kKey);
    ASSERT_TRUE(provider_.waitUntilAt("first"));
    // "first " is posted but not yet applied: the new run must drop it, and everything after it.
    ai.runRawPrompt(std::nullopt, "Hello", makeModel(), kKey);
    // A new run clears the output at once.
    EXPECT_EQ(ai.output(), "");
    // By now the first call has left its gate; it still sends LATE and throws afterwards.
    ASSERT_TRUE(provider_.waitForStops(1));
    ASSERT_TRUE(runUntilIdle(ai));
    // Joining and draining apply everything the stale run posted before the checks below.
    ThreadReaper::shared().joinAll();
    test::drainMainContext();

    EXPECT_EQ(ai.output(), "second");
    EXPECT_FALSE(ai.errorText());
    EXPECT_FALSE(ai.isStreaming());
    auto calls = provider_.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[1].request.systemPrompt);  // a raw prompt without a system prompt sends none
    EXPECT_EQ(calls[1].request.messages.at(0).text, "Hello");
}

TEST_F(AIServiceTest, StoppedSectionRequestNeverReachesTheNextRun) {
    AIService ai(provider_.factory());
    provider_.enqueue({ScriptedProvider::gate("section")});  // ends with `cancelled` when stopped
    ai.run(AIAction::summarize, threeSectionPage(), makeModel(8192), kKey);
    ASSERT_TRUE(provider_.waitUntilAt("section"));
    // The note is posted from the worker, so it shows only once the main loop has run.
    ASSERT_TRUE(test::runUntil([&] { return ai.statusNote().has_value(); }));
    EXPECT_EQ(ai.statusNote(), "Reading section 1/3\u2026");

    // The new reply holds at "hold", so the run is still streaming while the stale cancelled is
    // checked.
    provider_.enqueue({ScriptedProvider::text("fresh"), ScriptedProvider::gate("hold")});
    ai.run(AIAction::rewrite, shortPage(), makeModel(), kKey);
    // Starting the new run clears the old note synchronously.
    EXPECT_FALSE(ai.statusNote());
    ASSERT_TRUE(provider_.waitForStops(1));
    ThreadReaper::shared().joinAll();  // the stopped run has thrown and posted everything it will
    ASSERT_TRUE(test::runUntil([&] { return ai.output() == "fresh"; }));
    test::drainMainContext();
    // The stale cancelled neither sets an error nor brings back the section note.
    EXPECT_FALSE(ai.errorText());
    EXPECT_FALSE(ai.statusNote());
    EXPECT_TRUE(ai.isStreaming());
    // Opening the gate lets the new run finish.
    provider_.open("hold");
    ASSERT_TRUE(runUntilIdle(ai));
    EXPECT_FALSE(ai.errorText());
}

TEST_F(AIServiceTest, CancelStopsTheClientAndKeepsWhatWasShown) {
    AIService ai(provider_.factory());
    provider_.enqueue({ScriptedProvider::text("partial"), ScriptedProvider::gate("never")});
    ai.run(AIAction::translate, shortPage(), makeModel(), kKey, "German");
    ASSERT_TRUE(test::runUntil([&] { return ai.output() == "partial"; }));

    // cancel clears streaming and the task synchronously and keeps what was already shown.
    ai.cancel();
    EXPECT_FALSE(ai.isStreaming());
    EXPECT_FALSE(ai.hasTask());
    EXPECT_EQ(ai.output(), "partial");
    // The client then sees the stop at its gate and throws cancelled.
    ASSERT_TRUE(provider_.waitForStops(1));
    ThreadReaper::shared().joinAll();
    test::drainMainContext();
    EXPECT_EQ(ai.output(), "partial");
    EXPECT_FALSE(ai.errorText());  // the client's `cancelled` belongs to a run that is no longer current
    EXPECT_FALSE(ai.isStreaming());
    ai.cancel();  // harmless when idle
}

TEST_F(AIServiceTest, CancelDuringSectionsClearsTheNote) {
    AIService ai(provider_.factory());
    // This gate is never opened; the stop from cancel ends the call, and the fixture destructor
    // joins the worker.
    provider_.enqueue({ScriptedProvider::gate("section")});
    ai.run(AIAction::summarize, threeSectionPage(), makeModel(8192), kKey);
    ASSERT_TRUE(test::runUntil([&] { return ai.statusNote().has_value(); }));
    ai.cancel();
    // cancel clears the note without waiting for the worker.
    EXPECT_FALSE(ai.statusNote());
    EXPECT_FALSE(ai.isStreaming());
}

TEST_F(AIServiceTest, DestroyingTheRunnerMidRunIsClean) {
    provider_.ignoreStops();
    // After the stop the worker still delivers "b" and throws a network error, both posted after
    // the service is gone.
    provider_.enqueue({ScriptedProvider::text("a"), ScriptedProvider::gate("g"),
                       ScriptedProvider::textAfterStop("b"),
                       ScriptedProvider::fail(ProviderError::networkError("gone"))});
    {
        AIService ai(provider_.factory());
        ai.run(AIAction::ask, shortPage(), makeModel(), kKey, "q");
        // The service is destroyed while its worker waits at "g"; waitForStops below shows the
        // worker was stopped.
        ASSERT_TRUE(provider_.waitUntilAt("g"));
    }
    // The worker goes on after the service is gone and posts a delta and an error into a mailbox whose
    // receiver no longer exists; applying them would touch freed memory.
    ASSERT_TRUE(provider_.waitForStops(1));
    ThreadReaper::shared().joinAll();
    test::drainMainContext();
}

TEST_F(AIServiceTest, EveryRunStartsClean) {
    AIService ai(provider_.factory());
    // The first run ends in a network error with "old" shown.
    provider_.enqueue(
        {ScriptedProvider::text("old"), ScriptedProvider::fail(ProviderError::networkError("down"))});
    ai.run(AIAction::ask, shortPage(), makeModel(), kKey);
    ASSERT_TRUE(runUntilIdle(ai));
    ASSERT_EQ(ai.errorText(), "Network error: down");

    // This reply is only a gate, so the next run stays streaming until the gate opens and ends
    // with no text.
    provider_.enqueue({ScriptedProvider::gate("open")});
    ai.run(AIAction::ask, shortPage(), makeModel(), kKey);
    // A new run clears output, error and note synchronously, before any reply.
    EXPECT_EQ(ai.output(), "");
    EXPECT_FALSE(ai.errorText());
    EXPECT_FALSE(ai.statusNote());
    EXPECT_TRUE(ai.isStreaming());
    provider_.open("open");
    ASSERT_TRUE(runUntilIdle(ai));
    // Empty because the reply had no text, not the default "ok".
    ASSERT_EQ(ai.output(), "");

    ai.run(AIAction::ask, shortPage(), makeModel(), kKey);
    ASSERT_TRUE(runUntilIdle(ai));
    ASSERT_EQ(ai.output(), "ok");
    // reset clears the shown state of a finished run.
    ai.reset();
    EXPECT_EQ(ai.output(), "");
    EXPECT_FALSE(ai.errorText());
    EXPECT_FALSE(ai.statusNote());
}

TEST_F(AIServiceTest, TheFactoryIsAskedForTheRunsModel) {
    AIService ai(provider_.factory());
    AIModel custom = makeModel();
    custom.provider = ProviderID::custom;
    // The client is scripted, so this base URL is never contacted; it only has to reach the
    // factory unchanged.
    custom.customBaseURL = "http://127.0.0.1:9/v1";
    ai.runRawPrompt("sys", "hi", custom, kKey);
    ASSERT_TRUE(runUntilIdle(ai));
    ASSERT_EQ(provider_.modelsMadeFor().size(), 1u);
    EXPECT_EQ(provider_.modelsMadeFor()[0], custom);
    // A raw prompt's system prompt is sent as given.
    EXPECT_EQ(provider_.calls().at(0).request.systemPrompt, "sys");
}

}  // namespace
}  // namespace nuvex
