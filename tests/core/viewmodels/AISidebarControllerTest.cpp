/*
 * Tests for AISidebarController that drive it through the fixture's fake tabs, model catalog,
 * keys, mailbox and manual timer, with a loopback FakeProvider answering the chat requests. Each
 * test starts work through run, runAsk, runSelection, compareTabs, ask or a mailbox hand-over. It
 * then pumps the main context with runUntil until the fake has seen the expected number of
 * requests and the tab's runner has stopped streaming. Finally it checks the recorded request
 * JSON, the runner's output and error, and the controller's status, composer field and reading
 * flag. The panel is built lazily by controller(), so resetting controller_ between cases gives
 * each case a fresh panel over the same fakes.
 */
#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AISidebarControllerFixture.h"
#include "ai/AIAction.h"
#include "ai/AIService.h"
#include "providers/OpenAICompatibleClient.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/PanelFakes.h"
#include "util/Json.h"
#include "util/ScopedConnection.h"
#include "viewmodels/AISidebarController.h"

namespace nuvex {
namespace {

using namespace std::chrono_literals;
using test::drainMainContext;
using test::FakeProvider;
using test::FakeReply;
using test::PanelMailbox;
using test::PanelTab;
using test::PanelTabs;
using test::runUntil;
using test::ScriptStep;

// A tab whose answer is set returns its page at once, so the summary is sent without waiting. The
// request's messages are compared with the prompt builders, and the chat deltas must join into the
// runner's output.
TEST_F(AISidebarControllerTest, SummarizeSendsTheSystemPromptAndTheFencedPageAndStreamsTheAnswer) {
    auto tab = tabs.add("https://example.org/a");
    const PageContext article = page("Article", "https://example.org/a", "Body text of the article.");
    tab->answer = article;
    fake.enqueue(FakeReply::chatStream({"The page ", "says ", "hello."}));

    controller().run(AIAction::summarize, std::nullopt);
    // Both conditions are needed: counting requests alone could inspect the output while deltas
    // are still arriving.
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !tab->ai.isStreaming(); }));

    // prompts keeps the last system and the last user message of the first recorded request body.
    const auto [system, user] = prompts(0);
    EXPECT_EQ(system, kPageAssistantSystemPrompt);
    EXPECT_EQ(user, userPrompt(AIAction::summarize, article, std::nullopt));
    // The fence marker is also searched for literally, so the test still fails if userPrompt
    // itself stopped fencing the page.
    EXPECT_NE(user.find("<<<PAGE CONTENT"), std::string::npos);
    EXPECT_EQ(tab->ai.output(), "The page says hello.");
    EXPECT_EQ(requestBody(0).at("model"), "fake-model");
    // The bearer token is the key the fixture stored for the OpenAI provider.
    EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer sk-test");
    // A run that finishes normally leaves no status line behind.
    EXPECT_EQ(controller().status().get(), std::nullopt);
}

// Cases share one controller and one tab, so the i-th case's request is the i-th one in the fake's
// log, which is never cleared.
TEST_F(AISidebarControllerTest, QuickActionsAndQuestionsCarryTheirExtraText) {
    struct Case {
        std::function<void(AISidebarController&)> start;
        AIAction action;
        std::optional<std::string> extra;
    };
    // The ask case pads its question with spaces, a no-break space and a newline; the expected
    // extra text is the bare question, so runAsk trims Unicode whitespace before building the
    // prompt.
    const std::vector<Case> cases = {
        {[](auto& c) { c.run(AIAction::keyPoints, std::nullopt); }, AIAction::keyPoints, std::nullopt},
        {[](auto& c) { c.run(AIAction::translate, "English"); }, AIAction::translate, "English"},
        {[](auto& c) { c.runAsk("  \u00A0What is it about?\n"); }, AIAction::ask, "What is it about?"},
    };
    auto tab = tabs.add("https://example.org/a");
    const PageContext article = page("Article", "https://example.org/a", "Body.");
    tab->answer = article;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        cases[i].start(controller());
        // requestCount must reach i + 1 because earlier cases' requests stay recorded.
        ASSERT_TRUE(runUntil([&] { return fake.requestCount() == i + 1 && !tab->ai.isStreaming(); }));
        EXPECT_EQ(prompts(i).second, userPrompt(cases[i].action, article, cases[i].extra));
    }
}

// Each refusal is checked by its status text, by the tab never being read or streamed, and at the
// end by the fake having received no request at all.
TEST_F(AISidebarControllerTest, EachRefusalShowsItsStatusAndSendsNothing) {
    const std::string noModel = "No AI model available.";
    const std::string noKey = "No API key for OpenAI. Add one with kelvo-nuvex --load-vault (OPENAI_API_KEY).";
    const std::string tooFew = "Open at least two pages to compare.";
    struct Case {
        std::string name;
        std::function<void(AISidebarControllerTest&)> setUp;
        std::function<void(AISidebarController&)> request;
        std::optional<std::string> status;
    };
    // The "no model, compare with one page" case shows that the missing-model check comes before
    // the page count, since one page would otherwise give tooFew.
    const std::vector<Case> cases = {
        {"no model, quick action", [](auto& t) { t.models.catalog.clear(); },
         [](auto& c) { c.run(AIAction::summarize, std::nullopt); }, noModel},
        {"no model, question", [](auto& t) { t.models.catalog.clear(); }, [](auto& c) { c.runAsk("Why?"); },
         noModel},
        {"no model, selection", [](auto& t) { t.models.catalog.clear(); },
         [](auto& c) { c.runSelection(AIAction::rewrite, "abc"); }, noModel},
        {"no model, compare with one page", [](auto& t) { t.models.catalog.clear(); },
         [](auto& c) { c.compareTabs(); }, noModel},
        {"no key, quick action", [](auto& t) { t.keys.keys.clear(); },
         [](auto& c) { c.run(AIAction::keyPoints, std::nullopt); }, noKey},
        {"no key, compare", [](auto& t) { t.keys.keys.clear(); }, [](auto& c) { c.compareTabs(); }, noKey},
        {"no key, selection", [](auto& t) { t.keys.keys.clear(); },
         [](auto& c) { c.runSelection(AIAction::explainSelection, "abc"); }, noKey},
        {"one page, a new tab and an emptied one",
         [](auto& t) {
             // Neither a tab with no address nor an about:blank tab counts as a page, so the only
             // readable tab is still alone and compare refuses.
             t.tabs.add(std::nullopt);
             t.tabs.add("about:blank");
         },
         [](auto& c) { c.compareTabs(); }, tooFew},
        {"empty selection clears the status", [](auto&) {},
         [](auto& c) { c.runSelection(AIAction::rewrite, ""); }, std::nullopt},
    };
    // Every case rebuilds the panel: controller_, the tab list, the catalog and the keys are
    // reset, then one readable tab is added before the case's setUp removes what it tests.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        AISidebarControllerTest& t = *this;
        t.controller_.reset();
        t.tabs.tabs.clear();
        t.models.catalog = {model};
        t.keys.keys = {{ProviderID::openai, "sk-test"}};
        auto first = t.tabs.add("https://example.org/a");
        first->answer = page("A", "https://example.org/a", "Body.");
        testCase.setUp(t);
        // A status left by an earlier refusal must be replaced (or cleared) by this one.
        t.mailbox.pendingAsk.reset();
        auto& c = controller();
        // With a single tab this compare always leaves a status (tooFew, or noModel/noKey when
        // those are missing), which the request below must overwrite; the empty-selection case
        // shows an empty selection clears it instead.
        c.compareTabs();
        testCase.request(c);
        drainMainContext();
        EXPECT_EQ(c.status().get(), testCase.status);
        // Zero extractions shows that every refusal happens before a page read is started.
        EXPECT_EQ(first->extractions, 0);
        EXPECT_FALSE(first->ai.isStreaming());
    }
    EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(AISidebarControllerTest, BlankQuestionsChangeNothingAtAll) {
    auto tab = tabs.add("https://example.org/a");
    tab->answer = page("A", "https://example.org/a", "Body.");
    // One tab is too few to compare, so a status is left for the blank questions to disturb.
    controller().compareTabs();  // leaves a status behind
    const auto before = controller().status().get();
    ASSERT_TRUE(before);

    // The last string holds a no-break space, an em space and a line separator; all must count as
    // blank, like ASCII whitespace.
    for (const std::string blank : {"", " ", "\n\t", "\u00A0\u2003\u2028"}) {
        controller().runAsk(blank);
        controller().followup().set(blank);
        controller().ask();
        // A blank question from the composer is not consumed: the field keeps exactly what was
        // typed.
        EXPECT_EQ(controller().followup().get(), blank);
    }
    drainMainContext();
    EXPECT_EQ(controller().status().get(), before);
    EXPECT_EQ(tab->extractions, 0);
    EXPECT_EQ(fake.requestCount(), 0u);
}

// ask() empties the composer synchronously, before the page is read, and the question sent is
// trimmed on both sides.
TEST_F(AISidebarControllerTest, AFollowUpEmptiesTheFieldAndSendsTheTrimmedQuestion) {
    auto tab = tabs.add("https://example.org/a");
    tab->answer = page("A", "https://example.org/a", "Body.");
    controller().followup().set("\n  Who wrote it?  ");
    controller().ask();
    EXPECT_EQ(controller().followup().get(), "");
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !tab->ai.isStreaming(); }));
    // The question comes before the fenced page, separated by one blank line.
    EXPECT_NE(prompts(0).second.find("QUESTION: Who wrote it?\n\n<<<PAGE CONTENT"), std::string::npos);
}

// A question on a tab that shows no page is refused in words, and the question waits in the field
// for a page to ask about, whether the tab is known to show none at once or only once it is read.
TEST_F(AISidebarControllerTest, AQuestionOnATabWithNoPageStaysInTheField) {
    // The tab's read fails with exactly the controller's no-page text, so the third case gets the
    // same words through the read that the first two get without one.
    const std::string noPage(AISidebarController::kNoPageText);
    struct Case {
        const char* name;
        std::optional<std::string> address;
    };
    for (const Case& c : {Case{"new tab", std::nullopt}, Case{"blank page", "about:blank"},
                          Case{"page found empty when read", "https://example.org/empty"}}) {
        SCOPED_TRACE(c.name);
        tabs.tabs.clear();
        controller_.reset();
        auto tab = tabs.add(c.address);
        tab->answer = Result<PageContext>::failure(noPage);
        controller().followup().set("  What is this about?  ");
        controller().ask();
        drainMainContext();
        EXPECT_EQ(controller().status().get(), noPage);
        // The field keeps the untrimmed text, so a refused question is given back exactly as
        // typed.
        EXPECT_EQ(controller().followup().get(), "  What is this about?  ");
        EXPECT_FALSE(tab->ai.isStreaming());
    }
    EXPECT_EQ(fake.requestCount(), 0u);
}

// A question typed on the start page lands in the composer and is asked at once where the active
// tab has a page; elsewhere it waits in the field with the reason beside it.
TEST_F(AISidebarControllerTest, AQuestionHandedToTheComposerIsAskedWhenThereIsAPage) {
    // A draft sent through the mailbox is taken by the open panel and either asked at once or left
    // in the composer.
    const std::string noPage(AISidebarController::kNoPageText);
    struct Case {
        const char* name;
        std::optional<std::string> address;
        std::string fieldAfter;
        std::optional<std::string> status;
        std::size_t requests;
    };
    // Both cases give the tab a readable page answer, so the start-page case is refused only
    // because the tab has no address.
    const Case cases[] = {
        {"start page", std::nullopt, "What is new?", noPage, 0},
        {"a page", "https://example.org/a", "", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tabs.tabs.clear();
        controller_.reset();
        auto tab = tabs.add(c.address);
        tab->answer = page("A", "https://example.org/a", "Body.");
        const std::size_t before = fake.requestCount();
        // The panel is built before the draft is posted so that it receives the post while open.
        controller();
        mailbox.draft("What is new?");
        // The draft slot is emptied synchronously when the open panel takes it.
        EXPECT_FALSE(mailbox.pendingDraft.has_value());
        EXPECT_EQ(controller().followup().get(), c.fieldAfter);
        // In the start-page case zero requests are expected, so this only waits for the runner to
        // be idle.
        ASSERT_TRUE(
            runUntil([&] { return fake.requestCount() == before + c.requests && !tab->ai.isStreaming(); }));
        drainMainContext();
        EXPECT_EQ(controller().status().get(), c.status);
        if (c.requests) {
            EXPECT_NE(prompts(before).second.find("QUESTION: What is new?"), std::string::npos);
        }
    }
}

// Reading pages is a state of its own, from the request until the pages are in, a failure, Stop or
// the panel closing; Stop gives the read up, and what the page answers afterwards is dropped.
TEST_F(AISidebarControllerTest, ReadingLastsUntilThePageArrivesFailsOrIsStopped) {
    // Neither tab has an answer set, so each read waits in tab->waiting until finishWaiting
    // completes it by hand.
    auto tab = tabs.add("https://example.org/a");
    auto other = tabs.add("https://example.org/b");
    struct Case {
        const char* name;
        std::function<void(AISidebarController&)> start;
        std::function<void(AISidebarControllerTest&)> end;
        bool sends;
    };
    const PageContext article = page("A", "https://example.org/a", "Body.");
    const Case cases[] = {
        {"page arrives", [](auto& c) { c.run(AIAction::summarize, std::nullopt); },
         [&](auto&) { tab->finishWaiting(article); }, true},
        {"page fails", [](auto& c) { c.runAsk("Why?"); },
         [&](auto&) { tab->finishWaiting(Result<PageContext>::failure("unreadable")); }, false},
        {"stop", [](auto& c) { c.run(AIAction::keyPoints, std::nullopt); },
         [&](auto& t) {
             t.controller().stop();
             // Stop cancels the tab's pending read exactly once before the page is delivered
             // anyway.
             EXPECT_EQ(tab->cancels, 1);
             tab->finishWaiting(article);
         },
         false},
        {"panel closed", [](auto& c) { c.runAsk("Why?"); },
         [&](auto& t) {
             t.controller().panelClosed();
             tab->finishWaiting(article);
         },
         false},
        {"compare stopped", [](auto& c) { c.compareTabs(); },
         [&](auto& t) {
             t.controller().stop();
             tab->finishWaiting(article);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller_.reset();
        tab->cancels = 0;
        const std::size_t before = fake.requestCount();
        c.start(controller());
        // The reading flag turns on synchronously when the request starts, before any page is in.
        EXPECT_TRUE(controller().reading().get());
        ASSERT_EQ(tab->waiting.size(), 1u);
        c.end(*this);
        // The flag is off again right after each ending, whether the page came, failed, was given
        // up or the panel closed.
        EXPECT_FALSE(controller().reading().get());
        ASSERT_TRUE(runUntil([&] { return !tab->ai.isStreaming(); }));
        drainMainContext();
        EXPECT_EQ(fake.requestCount(), before + (c.sends ? 1 : 0));
        // A comparison also reads the second tab; its callback is dropped so the next case finds
        // no stale entry.
        other->waiting.clear();  // a comparison that was stopped never comes back for it
    }
}

// Each tab has its own reading: another tab shows none of it, and that tab's Stop and requests
// leave it alone; coming back shows it again, and its page still answers in it.
TEST_F(AISidebarControllerTest, EachTabHasItsOwnReadingThatOnlyItsOwnStopEnds) {
    // Tab a has no answer, so its read waits; tab b answers at once with its own page.
    auto a = tabs.add("https://example.org/a");
    auto b = tabs.add("https://example.org/b");
    b->answer = page("B", "https://example.org/b", "Beavers.");
    controller().run(AIAction::summarize, std::nullopt);
    ASSERT_EQ(a->waiting.size(), 1u);
    ASSERT_TRUE(controller().reading().get());

    tabs.active = 1;
    // Switching the active tab is simulated by changing tabs.active and emitting activeChanged.
    tabs.activeChanged.emit();
    EXPECT_FALSE(controller().reading().get()) << "the other tab is being read, not this one";
    controller().stop();
    EXPECT_EQ(a->cancels, 0) << "this tab's Stop leaves the other tab's read alone";
    controller().run(AIAction::keyPoints, std::nullopt);
    // The request on b uses b's page at once, while a's read is still pending.
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !b->ai.isStreaming(); }));
    EXPECT_NE(prompts(0).second.find("Beavers."), std::string::npos);

    tabs.active = 0;
    tabs.activeChanged.emit();
    EXPECT_TRUE(controller().reading().get());
    // Finishing a's read after coming back completes the request it started, and sends a's page.
    a->finishWaiting(page("A", "https://example.org/a", "Otters."));
    EXPECT_FALSE(controller().reading().get());
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 2 && !a->ai.isStreaming(); }));
    EXPECT_NE(prompts(1).second.find("Otters."), std::string::npos);
    // No reply was queued for this request, so the fake answers with its default text.
    EXPECT_EQ(a->ai.output(), FakeProvider::kDefaultAnswer);
}

// Stop while a question waits for its page: a question from the composer goes back into it,
// unless something new was typed there meanwhile; one from the address bar was never in it.
TEST_F(AISidebarControllerTest, StopGivesAWaitingQuestionBackToTheComposer) {
    // The tab has no answer set, so every question waits for its page and Stop always finds it
    // waiting.
    auto tab = tabs.add("https://example.org/a");
    struct Case {
        const char* name;
        std::function<void(AISidebarControllerTest&)> ask;
        std::string typedMeanwhile;
        std::string fieldAfter;
    };
    // In the first case the field comes back with its padding intact, so the untrimmed text is
    // kept for restoring; in the second the newer text wins over the stopped question.
    const Case cases[] = {
        {"composer",
         [](auto& t) {
             t.controller().followup().set("  What do otters eat? ");
             t.controller().ask();
         },
         "", "  What do otters eat? "},
        {"composer, typed meanwhile",
         [](auto& t) {
             t.controller().followup().set("What do otters eat?");
             t.controller().ask();
         },
         "And beavers?", "And beavers?"},
        {"address bar", [](auto& t) { t.mailbox.ask("What do otters eat?"); }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller_.reset();
        // Reads left over from the previous case are dropped before the next question starts.
        tab->waiting.clear();
        c.ask(*this);
        ASSERT_TRUE(controller().reading().get());
        // The composer is empty while the question waits, whichever way it was asked.
        EXPECT_EQ(controller().followup().get(), "");
        controller().followup().set(c.typedMeanwhile);
        controller().stop();
        EXPECT_FALSE(controller().reading().get());
        EXPECT_EQ(controller().followup().get(), c.fieldAfter);
        EXPECT_EQ(controller().status().get(), std::nullopt);
        // Delivering the abandoned page afterwards must neither send anything nor touch the field
        // again.
        tab->finishWaiting(page("A", "https://example.org/a", "Body."));
        drainMainContext();
        EXPECT_EQ(controller().followup().get(), c.fieldAfter);
    }
    EXPECT_EQ(fake.requestCount(), 0u);
}

// What the panel says about a tab's page (none to read, a failed read) is that tab's: another tab
// shows its own line, and the note goes once its tab goes to another page. A refusal of the request
// itself stays the panel's.
TEST_F(AISidebarControllerTest, ANoteAboutAPageBelongsToItsTabUntilThePageChanges) {
    // Notes about a page follow the tab they were made on, while refusals of the request stay with
    // the panel.
    const std::string noPage(AISidebarController::kNoPageText);
    struct Case {
        const char* name;
        std::optional<std::string> address;
        std::optional<Result<PageContext>> answer;
        std::string note;
    };
    const Case cases[] = {
        {"no page", std::nullopt, std::nullopt, noPage},
        {"failed read", "https://example.org/a", Result<PageContext>::failure("Couldn't read this page."),
         "Couldn't read this page."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tabs.tabs.clear();
        tabs.active = 0;
        controller_.reset();
        auto noted = tabs.add(c.address);
        // In the "no page" case the answer stays unset; the tab has no address, so it is refused
        // without being read.
        noted->answer = c.answer;
        auto other = tabs.add("https://example.org/b");
        controller().run(AIAction::summarize, std::nullopt);
        // The note may arrive through the main loop, so the test waits for any status before
        // comparing it.
        ASSERT_TRUE(runUntil([&] { return controller().status().get().has_value(); }));
        EXPECT_EQ(controller().status().get(), c.note);

        tabs.active = 1;
        tabs.activeChanged.emit();
        EXPECT_EQ(controller().status().get(), std::nullopt) << "the other tab has no such note";
        tabs.active = 0;
        tabs.activeChanged.emit();
        EXPECT_EQ(controller().status().get(), c.note) << "still true of its tab";

        // pageChanged on the noted tab removes its note, and it stays gone after switching tabs
        // again.
        noted->pageChanged.emit();
        EXPECT_EQ(controller().status().get(), std::nullopt) << "gone with the page it was about";
        tabs.active = 1;
        tabs.activeChanged.emit();
        EXPECT_EQ(controller().status().get(), std::nullopt);
    }
}

// A tab whose document is still arriving is read, not refused: the page decides once it is there.
TEST_F(AISidebarControllerTest, ATabWhoseDocumentIsArrivingIsReadNotRefused) {
    // A tab with no address is normally refused as having no page; here arriving marks a document
    // still loading, so it is read instead.
    auto tab = tabs.add(std::nullopt);
    tab->arriving = true;
    controller().runAsk("What is this?");
    EXPECT_TRUE(controller().reading().get());
    EXPECT_EQ(controller().status().get(), std::nullopt);
    // One extraction shows the read was started, and it waits because no answer is set.
    ASSERT_EQ(tab->extractions, 1);
    tab->finishWaiting(page("A", "https://example.org/a", "Body."));
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !tab->ai.isStreaming(); }));
}

// A read that fails after a successful run reports its message without touching the first answer.
TEST_F(AISidebarControllerTest, AFailedPageReadShowsItsMessageAndLeavesTheRunnerAlone) {
    auto tab = tabs.add("https://example.org/a");
    tab->answer = page("A", "https://example.org/a", "Body.");
    fake.enqueue(FakeReply::chatStream({"First answer."}));
    controller().run(AIAction::summarize, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !tab->ai.isStreaming(); }));

    const std::string message = "Couldn't read this page's content (driver-missing).";
    tab->answer = Result<PageContext>::failure(message);
    controller().run(AIAction::keyPoints, std::nullopt);
    // The failure may be delivered through the main loop, so the status is awaited before it is
    // checked.
    ASSERT_TRUE(runUntil([&] { return controller().status().get().has_value(); }));
    EXPECT_EQ(controller().status().get(), message);
    // The runner keeps its earlier output and gets no new request, since the failed read never
    // reaches the provider.
    EXPECT_EQ(tab->ai.output(), "First answer.");
    EXPECT_EQ(fake.requestCount(), 1u);
}

// A provider that quotes the key it was sent has it shown as "[redacted]", whatever the action.
TEST_F(AISidebarControllerTest, AnErrorQuotingTheKeyShowsItRedacted) {
    // The fake replies 500 with a JSON error that quotes the key; every entry point must show it
    // as "[redacted]" in the runner's error text.
    const std::string key = "sk-proj-4f9c2e7a1b3d5f60";
    keys.keys[ProviderID::openai] = key;
    auto tab = tabs.add("https://example.org/a");
    tab->answer = page("A", "https://example.org/a", "Body.");
    const std::vector<std::function<void(AISidebarController&)>> requests = {
        [](auto& c) { c.run(AIAction::summarize, std::nullopt); },
        [](auto& c) { c.runAsk("Why?"); },
        [](auto& c) { c.runSelection(AIAction::explainSelection, "abc"); },
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        fake.enqueue(FakeReply::json(R"({"error":{"message":"Incorrect API key provided: )" + key + R"("}})", 500));
        requests[i](controller());
        // The wait ends once the i-th request is recorded and the runner holds an error text.
        ASSERT_TRUE(runUntil([&] { return fake.requestCount() == i + 1 && tab->ai.errorText().has_value(); }));
        // The shown error names the provider and the status code, and ends with a period added
        // after the message.
        EXPECT_EQ(tab->ai.errorText(), "OpenAI server error (500): Incorrect API key provided: [redacted].");
        // The real key still goes out in the Authorization header; only the displayed text is
        // redacted.
        EXPECT_EQ(fake.requests()[i].header("Authorization"), "Bearer " + key);
    }
}

// A model that repeats the key gets "[redacted]" on screen, also when the key comes in two pieces:
// no piece handed to the views ever holds the key, and text held back for a possible key is shown
// at the end.
TEST_F(AISidebarControllerTest, AnAnswerRepeatingTheKeyShowsItRedacted) {
    // The key is split at several points to show how text that might begin the key is held back
    // until it is proven to be the key or not.
    const std::string key = "sk-proj-4f9c2e7a1b3d5f60";
    keys.keys[ProviderID::openai] = key;
    struct Case {
        std::string name;
        std::vector<std::string> deltas;
        std::string shown;
    };
    // In the last case, "sk-proj-4f" is held, then "9x" proves it is not the key and it is
    // released. The trailing "sk-" is held again and grows to "sk-proj" with the last piece, which
    // still could begin the key. It is shown unchanged when the stream ends.
    const std::vector<Case> cases = {
        {"whole in one piece", {"Your key is " + key + ", keep it."}, "Your key is [redacted], keep it."},
        {"split across two pieces",
         {"Your key is sk-proj-4f9c", "2e7a1b3d5f60, keep it."},
         "Your key is [redacted], keep it."},
        {"split across three pieces", {"sk-", "proj-4f9c2e7a", "1b3d5f60"}, "[redacted]"},
        {"twice, the second at the end",
         {key + " and sk-proj-4f", "9c2e7a1b3d5f60"},
         "[redacted] and [redacted]"},
        {"a beginning that is not the key",
         {"sk-proj-4f", "9x then sk-", "proj"},
         "sk-proj-4f9x then sk-proj"},
    };
    auto tab = tabs.add("https://example.org/a");
    tab->answer = page("A", "https://example.org/a", "Body.");
    // pieces collects every text piece appended to the output, and pieceHeldTheKey records whether
    // any single piece ever held the whole key.
    std::string pieces;
    bool pieceHeldTheKey = false;
    // The ScopedConnection disconnects the handler when it goes out of scope at the end of the
    // test.
    ScopedConnection appended = tab->ai.signalOutputAppended().connect([&](const std::string& piece) {
        pieces += piece;
        pieceHeldTheKey = pieceHeldTheKey || piece.find(key) != std::string::npos;
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        pieces.clear();
        fake.enqueue(FakeReply::chatStream(cases[i].deltas));
        controller().run(AIAction::summarize, std::nullopt);
        ASSERT_TRUE(runUntil([&] { return fake.requestCount() == i + 1 && !tab->ai.isStreaming(); }));
        EXPECT_EQ(tab->ai.output(), cases[i].shown);
        // What the views received piece by piece must equal the final output, held-back tails
        // included.
        EXPECT_EQ(pieces, cases[i].shown);
        EXPECT_FALSE(tab->ai.errorText().has_value());
    }
    EXPECT_FALSE(pieceHeldTheKey);
}

// For every AI action, a selection request uses the selection prompt and never reads the page.
TEST_F(AISidebarControllerTest, SelectionActionsSendTheSelectionPromptWithoutReadingThePage) {
    for (AIAction action : kAllAIActions) {
        SCOPED_TRACE(std::string(rawValue(action)));
        controller_.reset();
        tabs.tabs.clear();
        auto tab = tabs.add("https://example.org/a");
        const std::size_t before = fake.requestCount();
        controller().runSelection(action, "abc");
        // runSelection starts streaming synchronously, because no page read has to finish first.
        EXPECT_TRUE(tab->ai.isStreaming());  // started at once, nothing awaited
        ASSERT_TRUE(runUntil([&] { return fake.requestCount() == before + 1 && !tab->ai.isStreaming(); }));
        // The target language the controller passes here is English.
        const auto expected = selectionPrompt(action, "abc", "English");
        EXPECT_EQ(prompts(before), std::make_pair(expected.system, expected.user));
        EXPECT_EQ(tab->extractions, 0);
    }
}

// No answer is set, so both requests leave reads waiting, in order.
TEST_F(AISidebarControllerTest, OfTwoQuickRequestsOnlyTheLatestAnswers) {
    auto tab = tabs.add("https://example.org/a");
    // Both reads wait; the later request's finishes first, then the earlier one's.
    controller().run(AIAction::summarize, std::nullopt);
    controller().run(AIAction::keyPoints, std::nullopt);
    ASSERT_EQ(tab->waiting.size(), 2u);
    const PageContext article = page("A", "https://example.org/a", "Body.");
    // The earlier read's callback is taken out first, so finishWaiting completes the one left, the
    // keyPoints read, before the earlier callback is called by hand.
    auto first = std::move(tab->waiting.front());
    tab->waiting.pop_front();
    tab->finishWaiting(article);
    first(article);
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !tab->ai.isStreaming(); }));
    drainMainContext();
    EXPECT_EQ(fake.requestCount(), 1u);
    // The only request sent is the keyPoints one; the earlier summarize read finished late and was
    // dropped.
    EXPECT_EQ(prompts(0).second, userPrompt(AIAction::keyPoints, article, std::nullopt));
}

// The first reply sends one delta, "old ", then holds the stream open until the client leaves; the
// second reply answers normally.
TEST_F(AISidebarControllerTest, ANewRequestEndsTheStreamingOneAndShowsOnlyItsAnswer) {
    auto tab = tabs.add("https://example.org/a");
    tab->answer = page("A", "https://example.org/a", "Body.");
    fake.enqueue(FakeReply::eventStream(
        {ScriptStep::send(test::sse::data(R"({"choices":[{"index":0,"delta":{"content":"old "}}]})")),
         ScriptStep::holdUntilClientLeaves()}));
    fake.enqueue(FakeReply::chatStream({"new ", "answer"}));
    controller().run(AIAction::summarize, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return tab->ai.output() == "old "; }));

    controller().runSelection(AIAction::explainSelection, "passage");
    // Starting the selection request must disconnect the held stream.
    ASSERT_TRUE(fake.waitForDisconnects(1));
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 2 && !tab->ai.isStreaming(); }));
    // The output shows only the new answer: the old text is not kept in front of it.
    EXPECT_EQ(tab->ai.output(), "new answer");
}

// The stream sends "partial" and then holds, so only Stop can end it.
TEST_F(AISidebarControllerTest, StopKeepsTheTextSoFar) {
    auto tab = tabs.add("https://example.org/a");
    tab->answer = page("A", "https://example.org/a", "Body.");
    fake.enqueue(FakeReply::eventStream(
        {ScriptStep::send(test::sse::data(R"({"choices":[{"index":0,"delta":{"content":"partial"}}]})")),
         ScriptStep::holdUntilClientLeaves()}));
    controller().run(AIAction::summarize, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return tab->ai.output() == "partial"; }));
    controller().stop();
    // Stop ends streaming synchronously, before the connection is seen to close.
    EXPECT_FALSE(tab->ai.isStreaming());
    ASSERT_TRUE(fake.waitForDisconnects(1));
    drainMainContext();
    EXPECT_EQ(tab->ai.output(), "partial");
    // A stopped stream is not reported as an error, and its partial text stays.
    EXPECT_EQ(tab->ai.errorText(), std::nullopt);
}

// The stream holds until the client leaves, so only the tab going away ends it.
TEST_F(AISidebarControllerTest, ClosingTheTabMidRunEndsTheStream) {
    auto tab = tabs.add("https://example.org/a");
    tab->answer = page("A", "https://example.org/a", "Body.");
    fake.enqueue(FakeReply::eventStream({ScriptStep::holdUntilClientLeaves()}));
    controller().run(AIAction::summarize, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return tab->ai.isStreaming(); }));
    ASSERT_TRUE(fake.waitForRequests(1));
    // The tab list and the test's own pointer are both dropped, which releases every reference the
    // test holds on the tab.
    tabs.tabs.clear();
    tab.reset();
    EXPECT_TRUE(fake.waitForDisconnects(1));
    drainMainContext();
    // Once the tab is gone the panel has no active runner.
    EXPECT_EQ(controller().activeRunner(), nullptr);
    controller().stop();  // nothing left to stop
}

// closePanel calls panelClosed and then destroys the controller, in the order a window uses.
TEST_F(AISidebarControllerTest, ClosingThePanelMidRunEndsTheStream) {
    auto tab = tabs.add("https://example.org/a");
    tab->answer = page("A", "https://example.org/a", "Body.");
    fake.enqueue(FakeReply::eventStream({ScriptStep::holdUntilClientLeaves()}));
    controller().run(AIAction::summarize, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return tab->ai.isStreaming(); }));
    ASSERT_TRUE(fake.waitForRequests(1));
    closePanel();
    // Streaming ends synchronously when the panel closes, before the fake sees the disconnect.
    EXPECT_FALSE(tab->ai.isStreaming());
    EXPECT_TRUE(fake.waitForDisconnects(1));
    drainMainContext();
}

// Three late completions are checked in turn: a read whose tab was destroyed, a read whose panel
// was closed, and a comparison whose panel was closed; none may send anything.
TEST_F(AISidebarControllerTest, APageReadEndingAfterItsTabOrThePanelClosedDoesNothing) {
    auto tab = tabs.add("https://example.org/a");
    controller().run(AIAction::summarize, std::nullopt);
    ASSERT_EQ(tab->waiting.size(), 1u);
    // The pending callback is moved out so it can still be called after the tab is gone.
    auto pending = std::move(tab->waiting.front());
    tabs.tabs.clear();
    tab.reset();
    pending(page("A", "https://example.org/a", "Body."));

    auto other = tabs.add("https://example.org/b");
    controller().run(AIAction::summarize, std::nullopt);
    ASSERT_EQ(other->waiting.size(), 1u);
    closePanel();
    other->finishWaiting(page("B", "https://example.org/b", "Body."));

    controller().compareTabs();  // a fresh panel: one page only
    // With a third tab whose read fails, the next compare does start; tab b has no answer, so its
    // read waits.
    tabs.add("https://example.org/c")->answer = Result<PageContext>::failure("x");
    controller().compareTabs();
    // b's earlier read was completed by finishWaiting, so the one entry left belongs to this
    // comparison.
    ASSERT_EQ(other->waiting.size(), 1u);
    closePanel();
    other->finishWaiting(page("B", "https://example.org/b", "Body."));
    drainMainContext();
    EXPECT_FALSE(other->ai.isStreaming());
    // No stale completion sent a request or started b's runner.
    EXPECT_EQ(fake.requestCount(), 0u);
}

// The mailbox holds one pending ask, so the second assignment replaces the first and only "second
// question" is asked.
TEST_F(AISidebarControllerTest, AHandOverLeftWaitingIsRunOnceWhenThePanelOpens) {
    auto tab = tabs.add("https://example.org/a");
    const PageContext article = page("A", "https://example.org/a", "Body.");
    tab->answer = article;
    // Two questions asked from the address bar while the panel was closed: the later one is waiting.
    mailbox.pendingAsk = "first question";
    mailbox.pendingAsk = "second question";

    controller();
    // Building the panel takes the waiting question at once and empties the slot.
    EXPECT_EQ(mailbox.pendingAsk, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !tab->ai.isStreaming(); }));
    EXPECT_EQ(prompts(0).second, userPrompt(AIAction::ask, article, "second question"));

    // Announcements that find nothing waiting do nothing; showing the panel again neither.
    mailbox.askPosted.emit();
    mailbox.selectionPosted.emit();
    // takePendingHandOvers is the call made when the panel is shown again; with nothing waiting it
    // does nothing.
    controller().takePendingHandOvers();
    drainMainContext();
    EXPECT_EQ(fake.requestCount(), 1u);
    // A single extraction shows the repeated announcements did not start another read.
    EXPECT_EQ(tab->extractions, 1);
}

TEST_F(AISidebarControllerTest, HandOversPostedWhileOpenRunOnce) {
    auto tab = tabs.add("https://example.org/a");
    tab->answer = page("A", "https://example.org/a", "Body.");
    controller();

    // A selection posted to the open panel is taken synchronously and run without reading the
    // page.
    mailbox.select(AIAction::rewrite, "abc");
    EXPECT_EQ(mailbox.pendingSelection.has_value(), false);
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !tab->ai.isStreaming(); }));
    const auto expected = selectionPrompt(AIAction::rewrite, "abc", "English");
    EXPECT_EQ(prompts(0), std::make_pair(expected.system, expected.user));

    // A blank question is taken from the mailbox like any other, but starts nothing.
    mailbox.ask("   ");  // consumed, and nothing else happens
    EXPECT_EQ(mailbox.pendingAsk, std::nullopt);
    mailbox.ask("What now?");
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 2 && !tab->ai.isStreaming(); }));
    drainMainContext();
    EXPECT_EQ(fake.requestCount(), 2u);
    // Only the "What now?" question read the page; the selection did not.
    EXPECT_EQ(tab->extractions, 1);
}

TEST_F(AISidebarControllerTest, AWaitingSelectionIsRunWhenThePanelOpens) {
    auto tab = tabs.add("https://example.org/a");
    // A selection left waiting before the panel exists is run as soon as the panel is built.
    mailbox.pendingSelection = AISidebarController::PendingSelection{AIAction::translate, "Hallo"};
    controller();
    EXPECT_EQ(mailbox.pendingSelection.has_value(), false);
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !tab->ai.isStreaming(); }));
    EXPECT_EQ(prompts(0).second, selectionPrompt(AIAction::translate, "Hallo", "English").user);
}

// Both models share the fake's base URL, so either choice reaches the fake; only the key shows
// which provider was used.
TEST_F(AISidebarControllerTest, TheModelIsChosenByProviderAndId) {
    // Two providers list the same id; the choice must reach the provider the user picked.
    AIModel other = model;
    other.provider = ProviderID::deepseek;
    other.displayName = "Same id elsewhere";
    other.isRecommended = false;
    models.catalog = {model, other};
    keys.keys[ProviderID::deepseek] = "sk-deepseek";
    auto tab = tabs.add("https://example.org/a");
    // Before any choice, the label is that of the first model.
    EXPECT_EQ(controller().modelLabel(), "Fake Model");

    int changes = 0;
    ScopedConnection counted = controller().signalModelChanged().connect([&] { ++changes; });
    // chooseModel emits signalModelChanged once and matches on both provider and id.
    controller().chooseModel(ProviderID::deepseek, "fake-model");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(controller().modelLabel(), "Same id elsewhere");
    controller().runSelection(AIAction::rewrite, "abc");
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !tab->ai.isStreaming(); }));
    // The panel asked the key store for DeepSeek's key, and the header carries that key.
    EXPECT_EQ(keys.asked.back(), ProviderID::deepseek);
    EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer sk-deepseek");

    models.catalog.clear();
    // The label is read from the live catalog, so clearing it shows "No model" without any new
    // choice.
    EXPECT_EQ(controller().modelLabel(), "No model");
}

// 25 OpenAI models are added; those with i divisible by 10 (0, 10 and 20) are recommended, and the
// custom copy keeps isRecommended from the fixture's model.
TEST_F(AISidebarControllerTest, TheModelMenuListsRecommendedModelsThenTwentyPerProvider) {
    models.catalog.clear();
    for (int i = 0; i < 25; ++i) {
        AIModel m = model;
        m.id = "open-" + std::to_string(i);
        m.isRecommended = i % 10 == 0;
        models.catalog.push_back(m);
    }
    AIModel custom = model;
    custom.provider = ProviderID::custom;
    custom.id = "mine";
    models.catalog.push_back(custom);

    const auto menu = controller().modelMenu();
    ASSERT_EQ(menu.recommended.size(), 4u);  // three built-in ones and the custom one as the fake lists them
    // Twelve provider groups are listed, OpenAI first and Cerebras last, including groups with no
    // models, as index 1 shows.
    ASSERT_EQ(menu.providers.size(), 12u);
    EXPECT_EQ(menu.providers[0].provider, ProviderID::openai);
    ASSERT_EQ(menu.providers[0].models.size(), 20u);
    // Each provider's group stops at twenty models, so open-0 through open-19 are listed and
    // open-20 to open-24 are not.
    EXPECT_EQ(menu.providers[0].models[19].id, "open-19");
    EXPECT_EQ(menu.providers[11].provider, ProviderID::cerebras);
    EXPECT_TRUE(menu.providers[1].models.empty());
}

// Neither tab has an answer, so the compare leaves both reads waiting.
TEST_F(AISidebarControllerTest, TheComposerAndStatusBelongToThePanelNotTheTab) {
    auto a = tabs.add("https://a.example/");
    auto b = tabs.add("https://b.example/");
    controller().compareTabs();  // both tabs wait to be read
    controller().followup().set("draft");
    // With the keys cleared, this summarize is refused and leaves a status behind.
    keys.keys.clear();
    controller().run(AIAction::summarize, std::nullopt);
    const auto status = controller().status().get();
    tabs.active = 1;
    tabs.activeChanged.emit();
    EXPECT_EQ(controller().followup().get(), "draft");
    EXPECT_EQ(controller().status().get(), status);
    // After the switch, only the active runner follows the tab: the composer draft and the status
    // stay.
    EXPECT_EQ(controller().activeRunner(), &b->ai);
}
// The panel is built over tabs and a mailbox that the test owns separately, so they can be
// destroyed before it.
TEST_F(AISidebarControllerTest, AWindowMayTearDownItsPartsBeforeThePanel) {
    auto windowTabs = std::make_unique<PanelTabs>();
    auto windowMailbox = std::make_unique<PanelMailbox>();
    auto a = windowTabs->add("https://a.example/");
    a->answer = page("A", "https://a.example/", "a");
    auto b = windowTabs->add("about:blank");
    // b shows about:blank but keeps a real address, so comparing has to wait for it and arms the
    // manual timer.
    b->keptAddress = "https://b.example/";
    auto panel =
        std::make_unique<AISidebarController>(*windowTabs, models, keys, *windowMailbox, timer.timer());
    panel->compareTabs();  // waits for the woken tab
    ASSERT_TRUE(runUntil([&] { return timer.armed() == 1; }));
    // A tab switch is emitted while the comparison is pending.
    windowTabs->activeChanged.emit();

    // The window's parts go first, then the panel; firing the timer last runs whatever it still
    // holds after everything is gone.
    windowTabs.reset();
    windowMailbox.reset();
    a.reset();
    b.reset();
    panel.reset();
    timer.fireAll();
    drainMainContext();
    // Nothing reached the provider from the torn-down comparison.
    EXPECT_EQ(fake.requestCount(), 0u);
}

}  // namespace
}  // namespace nuvex
