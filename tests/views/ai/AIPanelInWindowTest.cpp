/*
 * Drives a real browser window end to end to check the AI panel and the selection toolbar. Each
 * test builds a BrowserWindow through open() with tab services from fakeProviderTabs() and loads
 * pages from the loopback PageServer through the omnibox. It then triggers AI actions by clicking
 * widgets, scripting the page or setting WindowState flags. Requests land on the FakeProvider,
 * whose recorded bodies and headers the tests inspect through userText() and requests(). Page
 * loads, streaming and repaints finish asynchronously on the main loop, so every check waits with
 * runUntil, waitForPaint or drainMainContext first.
 */
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "ai/AIAction.h"
#include "app/AppEnvironment.h"
#include "app/WindowState.h"
#include "browser/MainQueue.h"
#include "content/ContentExtractor.h"
#include "design/ThemeEngine.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "providers/OpenAICompatibleClient.h"
#include "services/SecureKeyStore.h"
#include "support/FakeProvider.h"
#include "support/MainLoop.h"
#include "support/PageServer.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "support/ui/TestWebView.h"
#include "support/ui/WindowCapture.h"
#include "util/Json.h"
#include "views/ThemeStyle.h"
#include "views/ai/AISidebarView.h"
#include "views/ai/SelectionToolbar.h"
#include "views/app/BrowserWindow.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/ToolbarView.h"

namespace nuvex {
namespace {

using test::FakeProvider;
using test::runUntil;

// Returns the tab's AI runner. Tests hold the reference to poll isStreaming() while a run is live
// and to read output() once it ends.
AIService& aiOf(Tab& tab) {
    return tab.ai();
}

// Exact text placed in the #passage element of /article. The selection test compares the tab's
// reported selectionText with it and rebuilds the expected rewrite prompt from it.
constexpr const char* kPassage = "Rewrite this clumsy sentence, please.";

// A browser window over real web views and a loopback page server, whose tabs' AI runners talk to
// the fake provider.
class AIPanelInWindowTest : public test::TempHomeTest {
protected:
    // Routes are registered before any window opens, so the home page (the SearchSite root) and
    // /article resolve as soon as a tab navigates. The 200px top margin pushes the passage down
    // the page, which the selection test checks by requiring a selection rect with y above 100.
    AIPanelInWindowTest() {
        server.route("/", {200, "text/html; charset=utf-8", "<title>Home</title><p>home</p>"});
        server.route("/article",
                     {200, "text/html; charset=utf-8",
                      "<html lang='en'><head><title>Otters at play</title></head><body><article>"
                      "<h1>Otters at play</h1><p id='passage' style='margin-top:200px'>" +
                          std::string(kPassage) +
                          "</p><p>Otters hold hands while they sleep, so that they do not drift apart on the "
                          "water. They also keep a favourite stone in a pouch of skin under the forearm.</p>"
                          "</article></body></html>"});
    }
    // The window is closed and reset before draining, so its pending main-loop callbacks run while
    // the fixture's theme, page factory and env are still alive. The theme is flushed only after
    // that drain.
    void TearDown() override {
        if (window) window->close();
        window.reset();
        test::drainMainContext();
        theme.flush();
    }

    // Replaces any earlier window with one for the default profile, shown at 1280x820 and waited
    // on until settled. The returned view belongs to window and stays valid until TearDown or the
    // next open().
    BrowserWindowView& open(TabServices services) {
        window =
            std::make_unique<BrowserWindow>(Profile::defaultProfile(), WindowServices{theme, env, services});
        EXPECT_TRUE(test::showAndSettle(*window, 1280, 820));
        return window->view();
    }
    // Tabs whose runners reach the fake through the Chat Completions client.
    TabServices fakeProviderTabs() {
        // Each tab gets its own AIService from this factory. That service builds one
        // OpenAICompatibleClient per model, keeping the model's provider but pointing the base URL
        // at the fake's /v1, so requests for any catalog model reach the same fake. Both lambdas
        // capture this.
        return TabServices{
            pages,
            MainQueue::main(),
            [this] {
                return std::make_unique<AIService>([this](const AIModel& model) {
                    return std::unique_ptr<ProviderClient>(
                        std::make_unique<OpenAICompatibleClient>(model.provider, fake.baseURL("/v1")));
                });
            },
            dataHome(),
            site,
            dataHome() / "Downloads"};
    }
    // Waits for the active tab's first load to finish, so a late home-page completion is not taken
    // for the new URL. Then it types the URL into the omnibox and presses Return as a user would.
    // Finally it waits until url equals the requested string exactly and loading has stopped. A
    // failed ASSERT here returns only from this helper.
    void loadFromAddressBar(BrowserWindowView& view, const std::string& url) {
        Tab& tab = *view.tabManager().activeTab();
        ASSERT_TRUE(runUntil([&] { return tab.url.get().has_value() && !tab.isLoading.get(); }));
        view.toolbar()->omnibox().field().set_text(url);
        test::pressReturn(view.toolbar()->omnibox().field());
        ASSERT_TRUE(runUntil([&] { return tab.url.get() == url && !tab.isLoading.get(); }));
    }
    // Walks only the direct children of the content area and takes the first one that casts to
    // SelectionToolbar. Returns null when there is no content widget or no such child.
    static SelectionToolbar* toolbarIn(BrowserWindowView& view) {
        if (!view.content()) return nullptr;
        for (Gtk::Widget* child = view.content()->get_first_child(); child;
             child = child->get_next_sibling()) {
            if (auto* bar = dynamic_cast<SelectionToolbar*>(child)) return bar;
        }
        return nullptr;
    }
    // The web process paints on its own schedule: two animation frames of the page, then enough
    // frames of the window for what arrived (and the toolbar's fade-in) to be drawn.
    void captureWhenPainted(Tab& tab, const std::string& name) {
        // The JavaScript completion callback gets this flag's address as user data and sets it.
        // runUntil below spins the main loop until that happens.
        bool pagePainted = false;
        webkit_web_view_call_async_javascript_function(
            tab.page().webView(),
            "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));",
            -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &pagePainted);
        runUntil([&] { return pagePainted; });
        // Fifteen window paints, then a capture that must not come back empty.
        for (int i = 0; i < 15; ++i) test::waitForPaint(*window);
        EXPECT_FALSE(test::captureWindow(*window, name).empty());
    }
    // A key for OpenAI in the vault and its first model chosen for page actions.
    void useOpenAIWithAKey() {
        // The key is written straight into the vault file under appDataDir(), stored under the
        // provider name "openai". The model chosen for the deep action class is the first OpenAI
        // model in the catalog. Every test that calls this does so before open().
        SecureKeyStore(appDataDir() / "vault.kv").saveKeys({{"openai", "sk-test"}});
        const AIModel model = env->catalog().models(ProviderID::openai).front();
        env->actionModels().choose(AIActionClass::deep, ModelSelection{model.provider, model.id});
    }
    // Parses the body the fake recorded for the request at this index, counting from 0 for the
    // first request it saw. It returns the content of the last entry in "messages", which is the
    // text the tests compare against prompts.
    std::string userText(std::size_t request) {
        const auto body = json::Json::parse(fake.requests().at(request).body);
        return body.at("messages").back().at("content").get<std::string>();
    }

    // Members are built in declaration order. So fake and server exist before site takes
    // server.url("/"), and before the lambdas that capture this can reach them. window is declared
    // last and so would be destroyed first, though TearDown has already reset it.
    FakeProvider fake;
    test::PageServer server;
    SearchSite site{server.url("/")};
    ProfileStore store{dataHome() / "website-data", dataHome() / "website-cache"};
    // Every page this factory creates gets ContentExtractor installed in its user content manager,
    // using the resource bundle built for the tests.
    WebKitPageFactory pages{store, [](WebKitUserContentManager* manager) {
                                ContentExtractor::install(manager, test::builtResourceBundle());
                            }};
    // Held by shared_ptr because WindowServices takes it. The end-to-end test also replaces it
    // with a fresh environment after loading the vault.
    std::shared_ptr<AppEnvironment> env = std::make_shared<AppEnvironment>(appDataDir());
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    std::unique_ptr<BrowserWindow> window;
};

TEST_F(AIPanelInWindowTest, ASelectionFromThePageShowsTheToolbarAndRewriteRunsOnceInThePanel) {
    useOpenAIWithAKey();
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& tab = *view.tabManager().activeTab();
    SelectionToolbar* bar = toolbarIn(view);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->get_visible()) << "no selection, nothing covers the page";

    // The page's own script selects the passage; our script world reports it to the tab.
    tab.page().runPageScript(
        "var r = document.createRange(); r.selectNodeContents(document.getElementById('passage'));"
        "getSelection().removeAllRanges(); getSelection().addRange(r); null");
    // Waits on the tab's selectionText rather than on the script, because the selection reaches
    // the tab asynchronously from the page.
    ASSERT_TRUE(runUntil([&] { return tab.selectionText.get() == kPassage; }));
    // The toolbar's visibility and allocation are read only after a window paint, once layout has
    // placed it.
    ASSERT_TRUE(test::waitForPaint(*window));
    EXPECT_TRUE(bar->get_visible());
    const SelectionRect& r = tab.selectionRect.get();
    EXPECT_GT(r.y, 100);
    // The toolbar's centre must match SelectionToolbar::centre for the content size and selection
    // rect, within one pixel so that halving an odd width or height may round.
    const auto expected = SelectionToolbar::centre(view.content()->get_width(), view.content()->get_height(),
                                                   {r.x, r.y, r.width, r.height});
    const Gtk::Allocation placed = bar->get_allocation();
    EXPECT_NEAR(placed.get_x() + placed.get_width() / 2.0, expected.x, 1.0);
    EXPECT_NEAR(placed.get_y() + placed.get_height() / 2.0, expected.y, 1.0);
    EXPECT_EQ(placed.get_height(), 34);
    captureWhenPainted(tab, "selection-toolbar");

    WindowState& state = view.windowState();
    // One click must raise the token by exactly one and leave pendingSelection empty. Together
    // these show the opened panel consumed the selection instead of leaving it for a second run.
    const int tokenBefore = state.pendingSelectionToken.get();
    ASSERT_FALSE(state.showAISidebar.get());
    test::click(bar->button(AIAction::rewrite));
    EXPECT_EQ(state.pendingSelectionToken.get(), tokenBefore + 1);
    EXPECT_TRUE(state.showAISidebar.get());
    EXPECT_FALSE(state.pendingSelection.has_value()) << "the panel took it";
    ASSERT_NE(view.aiSidebar(), nullptr);
    AIService& ai = aiOf(tab);
    // After one request and the end of streaming, the loop is drained so that any duplicate run
    // would reach the fake before the count is checked again.
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !ai.isStreaming(); }));
    test::drainMainContext();
    EXPECT_EQ(fake.requestCount(), 1u) << "the action runs once";
    // The user message must equal the rewrite prompt built from the passage with "English" as the
    // language; the article is marked lang='en'.
    EXPECT_EQ(userText(0), selectionPrompt(AIAction::rewrite, kPassage, "English").user);
    EXPECT_EQ(ai.output(), FakeProvider::kDefaultAnswer);
    captureWhenPainted(tab, "selection-rewrite-in-panel");

    // Clearing the selection hides the bar again.
    tab.page().runPageScript("getSelection().removeAllRanges(); null");
    // Removing all ranges makes the tab report empty selection text, and the toolbar found afresh
    // must then be hidden.
    ASSERT_TRUE(runUntil([&] { return tab.selectionText.get().empty(); }));
    EXPECT_FALSE(toolbarIn(view)->get_visible());
}

TEST_F(AIPanelInWindowTest, AQuestionAskedFromTheAddressBarRunsOnceWhenThePanelOpens) {
    useOpenAIWithAKey();
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& tab = *view.tabManager().activeTab();
    AIService& ai = aiOf(tab);

    // The question is asked through WindowState, not the omnibox widget. Afterwards exactly one
    // request must carry it after a "QUESTION: " label, and pendingAsk must be empty.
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
    // The toolbar's AI button toggles the panel off. The panel pointer and the streaming flag are
    // checked with no wait in between, so both must change during the click.
    test::click(view.toolbar()->aiButton());
    EXPECT_EQ(view.aiSidebar(), nullptr);
    EXPECT_FALSE(ai.isStreaming());
    EXPECT_TRUE(fake.waitForDisconnects(1));
}

TEST_F(AIPanelInWindowTest, ClosingTheTabMidRunCrashesNothing) {
    useOpenAIWithAKey();
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    // A second tab means that closing the active one leaves a tab for the panel to move to.
    view.newTab();
    loadFromAddressBar(view, server.url("/article"));
    view.windowState().showAISidebar.set(true);
    // The held reply keeps the summarize run open while its tab is closed.
    fake.enqueue(test::FakeReply::eventStream({test::ScriptStep::holdUntilClientLeaves()}));
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    test::click(panel->chip(AISidebarView::Chip::summarize));
    ASSERT_TRUE(runUntil([&] { return aiOf(*view.tabManager().activeTab()).isStreaming(); }));
    ASSERT_TRUE(fake.waitForRequests(1));
    // Closing the streaming tab must drop the fake's connection. After draining, a panel must
    // still exist, now bound to the remaining tab.
    view.windowState().closeActiveTab();
    EXPECT_TRUE(fake.waitForDisconnects(1));
    test::drainMainContext();
    ASSERT_NE(view.aiSidebar(), nullptr) << "the panel now shows the remaining tab";
}

TEST_F(AIPanelInWindowTest, CompareTabsWakesASuspendedPageAndReadsThePagesInOrder) {
    useOpenAIWithAKey();
    // Registered after the constructor's routes but before the window opens.
    server.route("/second", {200, "text/html; charset=utf-8",
                             "<title>Beavers</title><article><h1>Beavers</h1><p>Beavers build dams of wood "
                             "and mud across streams, and live in lodges.</p></article>"});
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& first = *view.tabManager().activeTab();
    view.newTab();
    loadFromAddressBar(view, server.url("/second"));
    // suspend() releases the inactive first tab's page directly, in place of the idle timer.
    first.suspend();  // as the idle timer would, minutes later
    ASSERT_TRUE(first.isSuspended.get()) << "the inactive tab's page was released";

    view.windowState().showAISidebar.set(true);
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    test::click(panel->chip(AISidebarView::Chip::compareTabs));
    AIService& ai = aiOf(*view.tabManager().activeTab());
    // The compare chip reads every tab's page, so the suspended first tab must be woken to give up
    // its text.
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !ai.isStreaming(); }));
    const std::string user = userText(0);
    const auto otters = user.find("### Otters at play \u2014 " + server.url("/article") + "\n");
    const auto beavers = user.find("### Beavers \u2014 " + server.url("/second") + "\n");
    ASSERT_NE(otters, std::string::npos) << user;
    ASSERT_NE(beavers, std::string::npos) << user;
    EXPECT_LT(otters, beavers);
    EXPECT_NE(user.find("Otters hold hands"), std::string::npos);
    // rfind with position 0 returning 0 is a starts-with test: the user text must open with the
    // compare preamble.
    EXPECT_EQ(user.rfind(std::string(AISidebarController::kComparePreamble), 0), 0u);
    EXPECT_TRUE(first.isSuspended.get()) << "woken for the comparison, then emptied again";
    EXPECT_EQ(panel->answerView().get_buffer()->get_text(), FakeProvider::kDefaultAnswer);
}

TEST_F(AIPanelInWindowTest, AModelPickedInTheMenuSendsThePageOnlyToItsProvider) {
    // Find an id that two built-in providers share.
    std::optional<std::pair<AIModel, AIModel>> twins;
    const auto& all = env->catalog().builtIn();
    // Checks pairs i<j for the first model id shared by two different providers. The inner break
    // ends the scan for one i, and the outer condition stops once a pair is found. With no such
    // pair there is nothing to tell apart, so the test is skipped.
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
    // Distinct keys for the two providers let the Authorization header show which provider the
    // request went to.
    SecureKeyStore(appDataDir() / "vault.kv")
        .saveKeys({{std::string(rawValue(twins->first.provider)), "sk-first"},
                   {std::string(rawValue(later.provider)), "sk-chosen"}});
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    view.windowState().showAISidebar.set(true);
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);

    using Target = std::tuple<Glib::ustring, Glib::ustring>;
    // Chooses the model by provider raw value plus id through the panel's action, as the menu
    // would; the id alone is shared by both providers.
    panel->activate_action("aipanel.choose-model", Glib::Variant<Target>::create(Target{
                                                       std::string(rawValue(later.provider)), later.id}));
    ASSERT_TRUE(env->model(AIActionClass::deep).has_value());
    EXPECT_EQ(env->model(AIActionClass::deep)->provider, later.provider);
    EXPECT_EQ(std::string(panel->modelLabel().get_text()),
              later.displayName);

    test::click(panel->chip(AISidebarView::Chip::keyPoints));
    AIService& ai = aiOf(*view.tabManager().activeTab());
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !ai.isStreaming(); }));
    // "Bearer sk-chosen" shows the request used the chosen provider's key, not that of the earlier
    // provider with the same id.
    EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer sk-chosen");
}

// A tab that shows no page says so in words, whichever way the request came: a chip, a question
// from the address bar, on the start page, a blank page or a load that failed.
TEST_F(AIPanelInWindowTest, ATabWithNoPageSaysSoFromEveryRoadThatReadsThePage) {
    useOpenAIWithAKey();
    BrowserWindowView& view = open(fakeProviderTabs());
    view.windowState().showAISidebar.set(true);
    // Every tab and road combination must end with this note, and no request may reach the fake.
    const std::string expected(AISidebarController::kNoPageText);
    struct Road {
        const char* name;
        std::function<void(AISidebarView&)> ask;
    };
    // Two roads: clicking the summarize chip in the panel, or asking a question through
    // WindowState.
    const Road roads[] = {
        {"chip", [](AISidebarView& panel) { test::click(panel.chip(AISidebarView::Chip::summarize)); }},
        {"address_bar", [&](AISidebarView&) { view.windowState().askOmnibox("What is this page about?"); }},
    };
    struct Tab_ {
        const char* name;
        std::function<void()> show;
    };
    // A loopback port with nothing listening on it, so the load fails with a refused connection.
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/gone";
    const Tab_ tabs[] = {
        // The home page loads behind the start page; what the user sees is still no page.
        {"start_page", [&] {
             view.newTab();
             Tab& tab = *view.tabManager().activeTab();
             EXPECT_TRUE(runUntil([&] { return tab.url.get().has_value() && !tab.isLoading.get(); }));
         }},
        {"blank", [&] {
             view.newTab();
             Tab& tab = *view.tabManager().activeTab();
             tab.load("about:blank");
             EXPECT_TRUE(runUntil([&] { return tab.url.get() == "about:blank" && !tab.isLoading.get(); }));
         }},
        {"failed_load", [&] {
             view.newTab();
             Tab& tab = *view.tabManager().activeTab();
             tab.load(refused);
             EXPECT_TRUE(runUntil([&] { return tab.url.get().has_value() && !tab.isLoading.get(); }));
         }},
    };
    // Each of the three tab kinds is tried with each of the two roads, six runs in all. Every run
    // opens a fresh tab and closes it at the end, so the panel is looked up anew each time.
    for (const auto& t : tabs) {
        for (const auto& road : roads) {
            t.show();
            test::drainMainContext();
            auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
            ASSERT_NE(panel, nullptr) << t.name;
            road.ask(*panel);
            // The note is set asynchronously, hence runUntil. On failure the message names the
            // case and prints the note actually shown.
            ASSERT_TRUE(runUntil([&] { return std::string(panel->noteLabel().get_text()) == expected; }))
                << t.name << "/" << road.name << ": " << std::string(panel->noteLabel().get_text());
            EXPECT_TRUE(panel->noteRow().get_visible()) << t.name << "/" << road.name;
            // Only the failed-load tab asked through the chip is captured as a screenshot.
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

TEST_F(AIPanelInWindowTest, TheComposerAndStatusStayWhileThePanelFollowsTheActiveTab) {
    BrowserWindowView& view = open(fakeProviderTabs());
    loadFromAddressBar(view, server.url("/article"));
    Tab& first = *view.tabManager().activeTab();
    view.windowState().showAISidebar.set(true);
    auto* panel = dynamic_cast<AISidebarView*>(view.aiSidebar());
    ASSERT_NE(panel, nullptr);
    panel->composer().set_text("a draft question");
    test::click(panel->chip(AISidebarView::Chip::summarize));  // no key in the vault
    // Only the "No API key for " prefix is checked; the provider name after it is not.
    const std::string status = panel->noteLabel().get_text();
    EXPECT_EQ(status.rfind("No API key for ", 0), 0u) << status;

    // Opening a tab rebuilds the panel for the new active tab. The draft in the composer and the
    // status row must carry over unchanged, and still nothing is sent.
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
        // Drains and paints so the rebuilt panel is laid out. Then the answer must be in the
        // buffer, drawable and taller than zero, with the hint hidden: text sitting in an undrawn
        // view would pass the buffer check alone.
        test::drainMainContext();
        for (int i = 0; i < 3; ++i) test::waitForPaint(*window);
        auto* rebuilt = dynamic_cast<AISidebarView*>(view.aiSidebar());
        ASSERT_NE(rebuilt, nullptr) << when;
        EXPECT_EQ(rebuilt->answerView().get_buffer()->get_text(), FakeProvider::kDefaultAnswer) << when;
        EXPECT_TRUE(rebuilt->answerView().is_drawable()) << when;
        EXPECT_GT(rebuilt->answerView().get_height(), 0) << when;
        EXPECT_FALSE(rebuilt->hintLabel().get_visible()) << when;
    };
    // Switching away and back by id rebuilds the panel for the first tab.
    view.newTab();
    test::drainMainContext();
    view.tabManager().selectTab(first.id());
    answerShown("tab selected again");
    // Hiding and then showing the panel rebuilds it a second time.
    view.windowState().showAISidebar.set(false);
    test::drainMainContext();
    view.windowState().showAISidebar.set(true);
    answerShown("panel shown again");
}

#ifdef NUVEX_EXECUTABLE
// As a user would: the key goes in with "--load-vault", the program's providers point at the fake,
// a page is opened from the address bar and "Summarize" streams the answer into the panel.
TEST_F(AIPanelInWindowTest, SummarizeStreamsTheFakesAnswerEndToEnd) {
    // Runs the built program with --load-vault, API keys for two providers in its environment, and
    // HOME and XDG_DATA_HOME set to this test's home and data directories. It must exit with
    // status 0.
    const auto loaded =
        test::runProcess({NUVEX_EXECUTABLE, "--load-vault"}, {{"HOME", home().string()},
                                                              {"XDG_DATA_HOME", dataHome().string()},
                                                              {"OPENAI_API_KEY", "sk-e2e"},
                                                              {"ANTHROPIC_API_KEY", "sk-e2e"}});
    ASSERT_EQ(loaded.exitStatus, 0) << loaded.err;
    // Points the program's providers at the fake's origin, then rebuilds env after both the
    // variable and the vault are in place.
    env_.set("KELVO_NUVEX_API_BASE", fake.origin());
    env = std::make_shared<AppEnvironment>(appDataDir());

    // This AIService factory passes no client builder, so requests go through the program's own
    // provider clients rather than the fakeProviderTabs() wiring.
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
    // Accepts either header form: Authorization with its 7-character "Bearer " prefix removed, or
    // x-api-key. Both providers were given sk-e2e, so whichever one was used must send it.
    EXPECT_EQ(request.header("Authorization").empty() ? request.header("x-api-key")
                                                      : request.header("Authorization").substr(7),
              "sk-e2e");
    captureWhenPainted(*view.tabManager().activeTab(), "ai-panel-end-to-end");
    // The panel must keep its fixed width even in a window 1280 pixels wide.
    EXPECT_EQ(panel->get_width(), AISidebarView::kWidth) << "whatever the window width";
}
#endif

}  // namespace
}  // namespace nuvex
