#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "AIPanelWindow.h"
#include "app/WindowState.h"
#include "browser/SessionFile.h"
#include "support/Process.h"
#include "views/ai/AISidebarView.h"
#include "views/browser/StartPageView.h"
#include "views/browser/TabBarView.h"
#include "views/browser/TabChip.h"

namespace nuvex {
namespace {

using test::FakeProvider;
using test::runUntil;

class AIPanelInWindowTest : public test::AIPanelWindow {};

TEST_F(AIPanelInWindowTest, AQuestionAskedFromTheAddressBarRunsOnceWhenThePanelOpens) {
    useOpenAIWithAKey();
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& tab = *view.tabManager().activeTab();
    AIService& ai = aiOf(tab);

    view.windowState().askOmnibox("Why do otters hold hands?");
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !ai.isStreaming(); }));
    test::drainMainContext();
    EXPECT_EQ(fake.requestCount(), 1u);
    EXPECT_NE(userText(0).find("QUESTION: Why do otters hold hands?"), std::string::npos);
    EXPECT_FALSE(view.windowState().pendingAsk.has_value());

    // Closing the panel mid-run stops the run.
    fake.enqueue(test::FakeReply::eventStream({test::ScriptStep::holdUntilClientLeaves()}));
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    test::click(panel->chip(AISidebarView::Chip::keyPoints));
    ASSERT_TRUE(runUntil([&] { return ai.isStreaming(); }));
    ASSERT_TRUE(fake.waitForRequests(2));
    test::click(view.toolbar()->aiButton());
    EXPECT_EQ(view.aiSidebar(), nullptr);
    EXPECT_FALSE(ai.isStreaming());
    EXPECT_TRUE(fake.waitForDisconnects(1));
}

TEST_F(AIPanelInWindowTest, ClosingTheTabMidRunCrashesNothing) {
    useOpenAIWithAKey();
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    view.newTab();
    loadFromAddressBar(view, server.url("/article"));
    view.windowState().showAISidebar.set(true);
    fake.enqueue(test::FakeReply::eventStream({test::ScriptStep::holdUntilClientLeaves()}));
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    test::click(panel->chip(AISidebarView::Chip::summarize));
    ASSERT_TRUE(runUntil([&] { return aiOf(*view.tabManager().activeTab()).isStreaming(); }));
    ASSERT_TRUE(fake.waitForRequests(1));
    view.windowState().closeActiveTab();
    EXPECT_TRUE(fake.waitForDisconnects(1));
    test::drainMainContext();
    ASSERT_NE(view.aiSidebar(), nullptr) << "the panel now shows the remaining tab";
}

TEST_F(AIPanelInWindowTest, CompareTabsWakesASuspendedPageAndReadsThePagesInOrder) {
    useOpenAIWithAKey();
    server.route("/second", {200, "text/html; charset=utf-8",
                             "<title>Beavers</title><article><h1>Beavers</h1><p>Beavers build dams of wood "
                             "and mud across streams, and live in lodges.</p></article>"});
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& first = *view.tabManager().activeTab();
    view.newTab();
    loadFromAddressBar(view, server.url("/second"));
    first.suspend();  // as the idle timer would, minutes later
    ASSERT_TRUE(first.isSuspended.get()) << "the inactive tab's page was released";

    view.windowState().showAISidebar.set(true);
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    test::click(panel->chip(AISidebarView::Chip::compareTabs));
    AIService& ai = aiOf(*view.tabManager().activeTab());
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !ai.isStreaming(); }))
        << std::string(panel->noteLabel().get_text());
    const std::string user = userText(0);
    const auto otters = user.find("\nTitle: Otters at play\nURL: " + server.url("/article") + "\n");
    const auto beavers = user.find("\nTitle: Beavers\nURL: " + server.url("/second") + "\n");
    ASSERT_NE(otters, std::string::npos) << user;
    ASSERT_NE(beavers, std::string::npos) << user;
    EXPECT_LT(otters, beavers);
    EXPECT_NE(user.find("Otters hold hands"), std::string::npos);
    EXPECT_EQ(user.rfind(std::string(AISidebarController::kComparePreamble), 0), 0u);
    // Emptied again once the page has answered that nothing in it would be lost, which may come
    // after the answer.
    EXPECT_TRUE(runUntil([&] { return first.isSuspended.get(); }))
        << "woken for the comparison, then emptied again";
    EXPECT_EQ(panel->answerView().get_buffer()->get_text(), FakeProvider::kDefaultAnswer);
}

TEST_F(AIPanelInWindowTest, AModelPickedInTheMenuSendsThePageOnlyToItsProvider) {
    // Find an id that two built-in providers share.
    std::optional<std::pair<AIModel, AIModel>> twins;
    const auto& all = env->catalog().builtIn();
    for (std::size_t i = 0; i < all.size() && !twins; ++i) {
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            if (all[i].id == all[j].id && all[i].provider != all[j].provider) {
                twins = std::make_pair(all[i], all[j]);
                break;
            }
        }
    }
    if (!twins) GTEST_SKIP() << "the built-in table repeats no id across providers";
    const AIModel& later = twins->second;
    SecureKeyStore(appDataDir() / "vault.kv")
        .saveKeys({{std::string(rawValue(twins->first.provider)), "sk-first-0123456789"},
                   {std::string(rawValue(later.provider)), "sk-chosen-0123456789"}});
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    view.windowState().showAISidebar.set(true);
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);

    using Target = std::tuple<Glib::ustring, Glib::ustring>;
    panel->activate_action("aipanel.choose-model", Glib::Variant<Target>::create(Target{
                                                       std::string(rawValue(later.provider)), later.id}));
    ASSERT_TRUE(env->model(AIActionClass::deep).has_value());
    EXPECT_EQ(env->model(AIActionClass::deep)->provider, later.provider);
    EXPECT_EQ(std::string(panel->modelLabel().get_text()), later.displayName);

    test::click(panel->chip(AISidebarView::Chip::keyPoints));
    AIService& ai = aiOf(*view.tabManager().activeTab());
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !ai.isStreaming(); }));
    EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer sk-chosen-0123456789");
}

// A tab that shows no page says so in words, whichever way the request came: a chip, a question
// from the address bar, on the start page, a blank page or a load that failed.
TEST_F(AIPanelInWindowTest, ATabWithNoPageSaysSoFromEveryRoadThatReadsThePage) {
    useOpenAIWithAKey();
    BrowserWindowView& view = open(fakeProviderTabs());
    view.windowState().showAISidebar.set(true);
    const std::string expected(AISidebarController::kNoPageText);
    struct Road {
        const char* name;
        std::function<void(AISidebarView&)> ask;
    };
    const Road roads[] = {
        {"chip", [](AISidebarView& panel) { test::click(panel.chip(AISidebarView::Chip::summarize)); }},
        {"address_bar", [&](AISidebarView&) { view.windowState().askOmnibox("What is this page about?"); }},
    };
    struct Tab_ {
        const char* name;
        std::function<void()> show;
    };
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/gone";
    // A new tab whose home page has loaded behind the start page. Another address is loaded only
    // then, as a user would: the engine can drop a second navigation begun while the new view's
    // first is still waiting for its web process, and the tab would then show nothing at all.
    auto newHomeTab = [&]() -> Tab& {
        view.newTab();
        Tab& tab = *view.tabManager().activeTab();
        EXPECT_TRUE(runUntil([&] { return tab.url.get().has_value() && !tab.isLoading.get(); }));
        return tab;
    };
    const Tab_ tabs[] = {
        // The home page loads behind the start page; what the user sees is still no page.
        {"start_page", [&] { newHomeTab(); }},
        {"blank",
         [&] {
             Tab& tab = newHomeTab();
             tab.load("about:blank");
             EXPECT_TRUE(runUntil([&] { return tab.url.get() == "about:blank" && !tab.isLoading.get(); }));
         }},
        {"failed_load",
         [&] {
             Tab& tab = newHomeTab();
             tab.load(refused);
             // The explanation page settles under the address that failed, not the home page before it.
             // The tab names that address from the start: the explanation is what is waited for.
             EXPECT_TRUE(runUntil([&] {
                 return tab.url.get() == refused && tab.page().state().showsErrorPage &&
                        !tab.page().state().isLoading && !tab.isLoading.get();
             }));
         }},
    };
    for (const auto& t : tabs) {
        for (const auto& road : roads) {
            t.show();
            test::drainMainContext();
            auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
            ASSERT_NE(panel, nullptr) << t.name;
            road.ask(*panel);
            ASSERT_TRUE(runUntil([&] { return std::string(panel->noteLabel().get_text()) == expected; }))
                << t.name << "/" << road.name << ": " << std::string(panel->noteLabel().get_text());
            EXPECT_TRUE(panel->noteRow().get_visible()) << t.name << "/" << road.name;
            if (std::string(t.name) == "failed_load" && std::string(road.name) == "chip") {
                for (int i = 0; i < 3; ++i) test::waitForPaint(*window);
                EXPECT_FALSE(test::captureWindow(*window, "ai-panel-no-page").empty());
            }
            // The next request starts from a clean line.
            view.windowState().closeActiveTab();
            test::drainMainContext();
        }
    }
    EXPECT_EQ(fake.requestCount(), 0u) << "nothing was sent for a tab without a page";
}

// The article is shown, and an address typed over it is answered with no document (204, 205): the
// engine keeps the article on screen, and the window treats it as the tab's page. The field and the
// chip name it, Summarize reads it, Reload loads it again and the session keeps it.
TEST_F(AIPanelInWindowTest, APageLeftOnScreenByAnAnswerWithNoDocumentIsTheTabsPageToRead) {
    useOpenAIWithAKey();
    server.route("/204", {204, "text/plain", ""});
    server.route("/205", {205, "text/plain", ""});
    BrowserWindowView& view = open(fakeProviderTabs());
    const std::string article = server.url("/article");
    const std::string file = SessionFile::fileFor(dataHome(), Profile::defaultProfile());
    std::size_t asked = 0;
    for (const char* path : {"/204", "/205"}) {
        SCOPED_TRACE(path);
        // The article loads anew each round: the address below is asked for once it has.
        const int articleAsked = server.requestCount("/article");
        loadFromAddressBar(view, article);
        Tab& tab = *view.tabManager().activeTab();
        ASSERT_TRUE(runUntil([&] {
            return server.requestCount("/article") == articleAsked + 1 && !tab.isLoading.get() &&
                   !tab.page().state().isLoading && tab.title.get() == "Otters at play";
        }));
        OmniboxView& omnibox = view.toolbar()->omnibox();
        omnibox.field().grab_focus();
        omnibox.field().set_text(server.url(path));
        test::pressReturn(omnibox.field());
        ASSERT_TRUE(runUntil([&] {
            return server.requestCount(path) == 1 && !tab.isLoading.get() && !tab.page().state().isLoading;
        }));
        test::drainMainContext();

        EXPECT_EQ(std::string(omnibox.field().get_text()), article);
        EXPECT_EQ(tab.title.get(), "Otters at play");
        if (view.tabBar()) {
            for (TabChip* chip : view.tabBar()->chips())
                if (&chip->tab() == &tab) {
                    EXPECT_EQ(std::string(chip->titleLabel().get_text()), "Otters at play");
                }
        }
        view.tabManager().saveSession();  // as the quit does
        view.tabManager().session()->flush();
        const std::string saved = test::readFile(file);
        EXPECT_NE(saved.find(article), std::string::npos) << saved;
        EXPECT_EQ(saved.find(server.url(path)), std::string::npos) << saved;

        view.windowState().showAISidebar.set(true);
        auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
        ASSERT_NE(panel, nullptr);
        test::click(panel->chip(AISidebarView::Chip::summarize));
        ASSERT_TRUE(runUntil([&] { return fake.requestCount() == asked + 1 && !aiOf(tab).isStreaming(); }))
            << std::string(panel->noteLabel().get_text());
        EXPECT_NE(userText(asked).find("Otters hold hands"), std::string::npos);
        ++asked;

        const int before = server.requestCount("/article");
        test::click(view.toolbar()->reloadButton());
        EXPECT_TRUE(
            runUntil([&] { return server.requestCount("/article") == before + 1 && !tab.isLoading.get(); }));
        EXPECT_EQ(server.requestCount(path), 1) << "Reload loads the page shown";
        view.windowState().showAISidebar.set(false);
    }
}

// "Ask AI" on the start page carries what was typed into the panel's question field; the start
// page is no page to read, so the question waits there with the panel saying why.
TEST_F(AIPanelInWindowTest, AskAIOnTheStartPageCarriesTheTextIntoThePanel) {
    useOpenAIWithAKey();
    BrowserWindowView& view = open(fakeProviderTabs());
    Tab& tab = *view.tabManager().activeTab();
    ASSERT_TRUE(runUntil([&] { return !tab.isLoading.get(); }));
    test::drainMainContext();
    ASSERT_NE(view.startPage(), nullptr);
    view.startPage()->field().set_text("What do otters eat?");
    test::click(view.startPage()->askButton());
    test::drainMainContext();

    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(std::string(panel->composer().get_text()), "What do otters eat?");
    EXPECT_EQ(std::string(panel->noteLabel().get_text()), std::string(AISidebarController::kNoPageText));
    EXPECT_EQ(fake.requestCount(), 0u);
    for (int i = 0; i < 3; ++i) test::waitForPaint(*window);
    EXPECT_FALSE(test::captureWindow(*window, "ai-panel-start-page-ask").empty());

    // Once the tab shows a page, Return in the panel asks about it.
    loadFromAddressBar(view, server.url("/article"));
    panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(std::string(panel->composer().get_text()), "What do otters eat?");
    test::pressReturn(panel->composer());
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !aiOf(tab).isStreaming(); }));
    EXPECT_NE(userText(0).find("QUESTION: What do otters eat?"), std::string::npos);
    EXPECT_EQ(std::string(panel->composer().get_text()), "");
}

// A huge page takes long to read: the panel says so with Stop from the click on, and Stop ends the
// reading, so a page read that ends after Stop is never sent.
TEST_F(AIPanelInWindowTest, AHugePageShowsItIsBeingReadAndStopEndsTheReading) {
    useOpenAIWithAKey();
    std::string huge = "<html lang='en'><head><title>Huge</title></head><body><article><h1>Huge</h1>";
    while (huge.size() < (8u << 20))
        huge += "<p>Otters hold hands while they sleep, so that they do not drift apart on the water.</p>";
    huge += "</article></body></html>";
    server.route("/huge", {200, "text/html; charset=utf-8", huge});
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/huge"));
    Tab& tab = *view.tabManager().activeTab();
    view.windowState().showAISidebar.set(true);
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    captureWhenPainted(tab, "ai-panel-huge-page");  // the panel has slid in, the page is drawn

    // The note and Stop come with the click itself, before the page has answered.
    auto expectReading = [&](const char* when) {
        EXPECT_EQ(std::string(panel->noteLabel().get_text()), std::string(AISidebarController::kReadingText))
            << when;
        EXPECT_TRUE(panel->noteRow().get_visible()) << when;
        EXPECT_TRUE(panel->stopButton().get_visible()) << when;
    };
    test::click(panel->chip(AISidebarView::Chip::summarize));
    expectReading("first click");
    for (int i = 0; i < 3; ++i) test::waitForPaint(*window);
    EXPECT_FALSE(test::captureWindow(*window, "ai-panel-reading-a-huge-page").empty());
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !aiOf(tab).isStreaming(); }));

    // Stop before the page answers: the reading ends and nothing more is sent.
    test::click(panel->chip(AISidebarView::Chip::keyPoints));
    expectReading("second click");
    test::click(panel->stopButton());
    EXPECT_FALSE(panel->stopButton().get_visible());
    EXPECT_FALSE(panel->noteRow().get_visible());
    // The page's scripts run one after another: this one ends after the reading.
    EXPECT_EQ(evaluate(tab, "1"), "1");
    test::drainMainContext();
    EXPECT_FALSE(aiOf(tab).isStreaming());
    EXPECT_EQ(fake.requestCount(), 1u);
}

TEST_F(AIPanelInWindowTest, TheComposerAndStatusStayWhileThePanelFollowsTheActiveTab) {
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& first = *view.tabManager().activeTab();
    view.windowState().showAISidebar.set(true);
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    panel->composer().set_text("a draft question");
    test::click(panel->chip(AISidebarView::Chip::summarize));  // no key in the vault
    const std::string status = panel->noteLabel().get_text();
    EXPECT_EQ(status.rfind("No API key for ", 0), 0u) << status;

    view.newTab();
    auto* rebuilt = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(view.tabManager().activeTab(), &first);
    EXPECT_EQ(std::string(rebuilt->composer().get_text()), "a draft question");
    EXPECT_TRUE(rebuilt->noteRow().get_visible());
    EXPECT_EQ(std::string(rebuilt->noteLabel().get_text()), status);
    EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(AIPanelInWindowTest, AnAnswerIsShownAgainWhenItsTabIsSelectedAgain) {
    useOpenAIWithAKey();
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& first = *view.tabManager().activeTab();
    view.windowState().showAISidebar.set(true);
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    test::click(panel->chip(AISidebarView::Chip::summarize));
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !aiOf(first).isStreaming(); }));
    ASSERT_EQ(aiOf(first).output(), FakeProvider::kDefaultAnswer);

    // The panel is built afresh for the tab selected again, and for the panel shown again.
    auto answerShown = [&](const char* when) {
        test::drainMainContext();
        auto* rebuilt = dynamic_cast<AISidebarView*>(view.aiSidebar());
        ASSERT_NE(rebuilt, nullptr) << when;
        EXPECT_EQ(rebuilt->answerView().get_buffer()->get_text(), FakeProvider::kDefaultAnswer) << when;
        // A panel shown again slides in over a few frames.
        EXPECT_TRUE(runUntil([&] {
            return rebuilt->answerView().is_drawable() && rebuilt->answerView().get_height() > 0;
        })) << when;
        EXPECT_FALSE(rebuilt->hintLabel().get_visible()) << when;
    };
    view.newTab();
    test::drainMainContext();
    view.tabManager().selectTab(first.id());
    answerShown("tab selected again");
    view.windowState().showAISidebar.set(false);
    test::drainMainContext();
    view.windowState().showAISidebar.set(true);
    answerShown("panel shown again");
}

// A provider that quotes the key it was sent never gets the key onto the screen.
TEST_F(AIPanelInWindowTest, AServerErrorQuotingTheKeyShowsItRedacted) {
    useOpenAIWithAKey();
    fake.enqueue(test::FakeReply::json(
        R"({"error":{"message":"Incorrect API key provided: sk-test-key-0123456789"}})", 500));
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& tab = *view.tabManager().activeTab();
    view.windowState().showAISidebar.set(true);
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    test::click(panel->chip(AISidebarView::Chip::summarize));
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && aiOf(tab).errorText().has_value(); }));
    test::drainMainContext();
    const std::string shown = "OpenAI server error (500): Incorrect API key provided: [redacted].";
    EXPECT_EQ(std::string(panel->errorLabel().get_text()), shown);
    // The panel slides in over a few frames, and a provider that answers at once can be quicker.
    EXPECT_TRUE(runUntil([&] { return panel->errorLabel().get_mapped(); })) << "the error never shows";
    EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer sk-test-key-0123456789");
    captureWhenPainted(tab, "ai-panel-error-key-redacted");
}

// A vault written before short values were refused may hold one: the window takes it as no key,
// sends nothing, and says how to load a key, here and in the reader's and History's AI alike.
TEST_F(AIPanelInWindowTest, AStoredValueTooShortForAKeyIsNoKeyAndNothingIsSent) {
    useOpenAIWithAKey();
    SecureKeyStore(appDataDir() / "vault.kv").saveKeys({{"openai", "sk-SECRET-4242"}});
    fake.enqueue(
        test::FakeReply::json(R"({"error":{"message":"Incorrect API key provided: sk-SECRET-4242"}})", 500));
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& tab = *view.tabManager().activeTab();
    view.windowState().showAISidebar.set(true);
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    test::click(panel->chip(AISidebarView::Chip::summarize));
    // Either the refusal or, once the page is read, the request.
    const std::string refusal =
        "No API key for OpenAI. Add one with kelvo-nuvex --load-vault (OPENAI_API_KEY).";
    ASSERT_TRUE(runUntil(
        [&] { return fake.requestCount() > 0 || std::string(panel->noteLabel().get_text()) == refusal; }));
    test::drainMainContext();
    EXPECT_EQ(std::string(panel->noteLabel().get_text()), refusal);
    EXPECT_TRUE(panel->noteRow().get_visible());
    EXPECT_FALSE(aiOf(tab).isStreaming());
    EXPECT_EQ(fake.requestCount(), 0u);
    env->vault().refresh();
    EXPECT_EQ(env->vault().statuses().at(ProviderID::openai), KeyVaultStore::KeyStatus::unset());
    captureWhenPainted(tab, "ai-panel-short-stored-key");
}

// The tabs of the program's own environment hide every key of the vault in the panel's answer, the
// key of another provider too, also when a key comes in two pieces.
TEST_F(AIPanelInWindowTest, AnAnswerRepeatingTheVaultsKeysShowsThemRedacted) {
    useOpenAIWithAKey();
    SecureKeyStore(appDataDir() / "vault.kv")
        .saveKeys({{"openai", "sk-test-openai-5e8d1c2b"}, {"anthropic", "sk-ant-77aa88bb99cc00dd"}});
    env_.set("KELVO_NUVEX_API_BASE", fake.origin());
    fake.enqueue(
        test::FakeReply::chatStream({"Keys: sk-ant-77aa", "88bb99cc00dd and sk-test-open", "ai-5e8d1c2b."}));
    // The environment's own runners, over the test's pages (which know where the built scripts lie).
    BrowserWindowView& view = open(TabServices{pages, MainQueue::main(), [this] { return env->makeAI(); },
                                               dataHome(), site, dataHome() / "Downloads"});
    loadFromAddressBar(view, server.url("/article"));
    Tab& tab = *view.tabManager().activeTab();
    view.windowState().showAISidebar.set(true);
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    test::click(panel->chip(AISidebarView::Chip::summarize));
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !aiOf(tab).isStreaming(); }));
    test::drainMainContext();
    EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer sk-test-openai-5e8d1c2b");
    EXPECT_EQ(std::string(panel->answerView().get_buffer()->get_text()), "Keys: [redacted] and [redacted].");
    EXPECT_FALSE(aiOf(tab).errorText().has_value());
    captureWhenPainted(tab, "ai-panel-answer-key-redacted");
}

#ifdef NUVEX_EXECUTABLE
// As a user would: the key goes in with "--load-vault", the program's providers point at the fake,
// a page is opened from the address bar and "Summarize" streams the answer into the panel.
TEST_F(AIPanelInWindowTest, SummarizeStreamsTheFakesAnswerEndToEnd) {
    const auto loaded = test::runProcess({NUVEX_EXECUTABLE, "--load-vault"},
                                         {{"HOME", home().string()},
                                          {"XDG_DATA_HOME", dataHome().string()},
                                          {"OPENAI_API_KEY", "sk-e2e-0123456789abcdef"},
                                          {"ANTHROPIC_API_KEY", "sk-e2e-0123456789abcdef"}});
    ASSERT_EQ(loaded.exitStatus, 0) << loaded.err;
    env_.set("KELVO_NUVEX_API_BASE", fake.origin());
    env = std::make_shared<AppEnvironment>(appDataDir());

    BrowserWindowView& view =
        open(TabServices{pages, MainQueue::main(), [] { return std::make_unique<AIService>(); }, dataHome(),
                         site, dataHome() / "Downloads"});
    loadFromAddressBar(view, server.url("/article"));
    test::click(view.toolbar()->aiButton());
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    test::click(panel->chip(AISidebarView::Chip::summarize));
    AIService& ai = aiOf(*view.tabManager().activeTab());
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !ai.isStreaming(); }));
    EXPECT_EQ(panel->answerView().get_buffer()->get_text(), FakeProvider::kDefaultAnswer);
    const auto request = fake.requests()[0];  // requests() returns a copy
    EXPECT_NE(request.body.find("Otters hold hands while they sleep"), std::string::npos);
    EXPECT_NE(request.body.find("PAGE CONTENT"), std::string::npos);
    EXPECT_EQ(request.header("Authorization").empty() ? request.header("x-api-key")
                                                      : request.header("Authorization").substr(7),
              "sk-e2e-0123456789abcdef");
    captureWhenPainted(*view.tabManager().activeTab(), "ai-panel-end-to-end");
    EXPECT_EQ(panel->get_width(), AISidebarView::kWidth) << "whatever the window width";
}
#endif

}  // namespace
}  // namespace nuvex
