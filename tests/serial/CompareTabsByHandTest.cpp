// "Compare tabs" as a user gives it: tabs opened with Ctrl+T and typed addresses, the AI panel opened
// with Ctrl+Shift+A, the panel's "Compare tabs" clicked, and a tab's chip clicked while the
// comparison runs, all through the X server with openbox managing the window, over real web views
// and a loopback provider. Only pages that were read are sent, never fewer than two, and the panel
// names each tab it could not read.
#include <gtest/gtest.h>
#include <gtkmm/revealer.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "AppOverRealPagesTest.h"
#include "browser/ErrorPage.h"
#include "browser/MainQueue.h"
#include "design/SystemAppearance.h"
#include "providers/OpenAICompatibleClient.h"
#include "services/SecureKeyStore.h"
#include "support/FakeProvider.h"
#include "support/ManualClock.h"
#include "support/ui/FakePage.h"
#include "support/ui/WindowCapture.h"
#include "support/ui/WindowManager.h"
#include "util/Json.h"
#include "views/ai/AISidebarView.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/TabBarView.h"
#include "views/browser/TabChip.h"
#include "views/browser/ToolbarView.h"

namespace nuvex {
namespace {

using test::runUntil;

// What a tab of the table shows when the user compares.
enum class Shows {
    page,       // an article served by the page server
    refused,    // our error page: its address is a loopback port nobody listens on
    startPage,  // a new tab's start page, which is no page to compare
    asleep,     // an article whose tab was suspended for being idle; on waking its document arrives
                // in two parts, the second only once the test lets it go
};

struct TabOf {
    Shows shows;
    const char* path = "";  // the page's path on the server, for page and asleep
};

struct Row {
    const char* name;
    std::vector<TabOf> tabs;  // opened in this order, the first in the window's first tab
    std::size_t comparedFrom;  // the tab shown when the user clicks "Compare tabs"
    // The tab whose chip the user clicks while the comparison waits for the sleeping tab's page.
    std::optional<std::size_t> clickedMeanwhile;
    std::vector<const char*> sent;  // the titles of the pages the provider receives; none: nothing sent
    std::vector<std::size_t> unread;  // the tabs the panel names as not read
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const Row kRows[] = {
    {"ErrorPageBesideAnArticle",
     {{Shows::page, "/otters"}, {Shows::refused}},
     0,
     std::nullopt,
     {},
     {1}},
    {"OneOfThreeUnreadable",
     {{Shows::page, "/otters"}, {Shows::refused}, {Shows::page, "/beavers"}},
     0,
     std::nullopt,
     {"Otters at play", "Beavers"},
     {1}},
    {"SleepingTabWokenWhileTheUserSwitchesTabs",
     {{Shows::asleep, "/herons"}, {Shows::page, "/otters"}, {Shows::startPage}},
     1,
     2,
     {"Herons", "Otters at play"},
     {}},
};

std::string article(const std::string& title, const std::string& text) {
    return "<!doctype html><html lang='en'><head><title>" + title + "</title></head><body><article><h1>" +
           title + "</h1><p>" + text + "</p></article></body></html>";
}

class CompareTabsByHandTest : public test::AppOverRealPagesTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        test::ensureGtk();
        NUVEX_REQUIRE_KEYS();
        windowManager = std::make_unique<test::DisplayWindowManager>(home());
        for (const auto& [path, title, text] : kArticles) {
            // Never from the cache: a tab woken from its sleep asks the server again.
            server.route(path, {200, "text/html; charset=utf-8", article(title, text), {{"Cache-Control", "no-store"}}});
        }
        SecureKeyStore(appDataDir() / "vault.kv").saveKeys({{"openai", "sk-test-key-0123456789"}});

        KelvoNuvexApp::Options options;
        options.dataDirectory = appDataDir();
        TabServices services{pages,
                             MainQueue::main(),
                             [this] {
                                 return std::make_unique<AIService>([this](const AIModel& model) {
                                     return std::unique_ptr<ProviderClient>(
                                         std::make_unique<OpenAICompatibleClient>(model.provider, fake.baseURL("/v1")));
                                 });
                             },
                             appDataDir(),
                             site,
                             dataHome() / "Downloads"};
        services.clock = clock.clock();
        services.timer = idleChecks.timer();
        options.tabs.emplace(std::move(services));
        options.appearance = std::make_shared<FixedSystemAppearance>();
        app = KelvoNuvexApp::create(std::move(options));
        ASSERT_TRUE(app->register_application());
        const AIModel model = app->environment().catalog().models(ProviderID::openai).front();
        app->environment().actionModels().choose(AIActionClass::deep, ModelSelection{model.provider, model.id});
    }
    void TearDown() override {
        if (app) AppOverRealPagesTest::TearDown();
    }

    BrowserWindow& openWindow() {
        BrowserWindow& w = app->openWindow(Profile::defaultProfile());
        EXPECT_TRUE(test::showAndSettle(w, 1200, 800));
        Tab& first = *w.view().tabManager().activeTab();
        EXPECT_TRUE(runUntil([&] { return first.url.get().has_value() && !first.isLoading.get(); }));
        return w;
    }

    // Ctrl+L, the address typed, Return; the tab once its load has ended.
    void typeAddress(BrowserWindow& w, const std::string& url) {
        Tab& tab = *w.view().tabManager().activeTab();
        keys(w, "<Control>l");
        OmniboxView& omnibox = w.view().toolbar()->omnibox();
        ASSERT_TRUE(runUntil([&] {
            Gtk::Widget* focus = w.get_focus();
            return focus && (focus == &omnibox.field() || focus->is_ancestor(omnibox.field()));
        })) << keyboardAt(w);
        type(w, url.c_str());
        ASSERT_EQ(std::string(omnibox.field().get_text()), url);
        keys(w, "Return");
        ASSERT_TRUE(runUntil([&] { return tab.url.get() == url && !tab.isLoading.get(); }))
            << "the tab shows " << tab.url.get().value_or("nothing");
    }
    // Ctrl+T: a new tab, once its start page is in.
    Tab& newTab(BrowserWindow& w) {
        TabManager& tabs = w.view().tabManager();
        const std::size_t before = tabs.tabs().size();
        keys(w, "<Control>t");
        EXPECT_TRUE(runUntil([&] { return tabs.tabs().size() == before + 1; }));
        Tab& tab = *tabs.activeTab();
        EXPECT_TRUE(runUntil([&] { return tab.url.get().has_value() && !tab.isLoading.get(); }));
        return tab;
    }
    // Opens the tabs of the table, each in the way a user does.
    void openTabs(BrowserWindow& w, const std::vector<TabOf>& tabs) {
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            Tab& tab = i == 0 ? *w.view().tabManager().activeTab() : newTab(w);
            switch (tabs[i].shows) {
                case Shows::page:
                case Shows::asleep:
                    ASSERT_NO_FATAL_FAILURE(typeAddress(w, server.url(tabs[i].path)));
                    ASSERT_TRUE(runUntil([&] { return !tab.title.get().empty(); }));
                    break;
                case Shows::refused:
                    ASSERT_NO_FATAL_FAILURE(typeAddress(
                        w, "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()) + "/gone"));
                    // The panel names the tab by what its chip shows.
                    ASSERT_TRUE(runUntil([&] {
                        return tab.page().state().showsErrorPage && chipTitle(w, tab) == ErrorPage::kHeading;
                    })) << chipTitle(w, tab);
                    break;
                case Shows::startPage:
                    break;
            }
        }
    }

    static TabChip& chipOf(BrowserWindow& w, Tab& tab) {
        for (TabChip* chip : w.view().tabBar()->chips())
            if (&chip->tab() == &tab) return *chip;
        throw std::runtime_error("no chip for the tab");
    }
    static std::string chipTitle(BrowserWindow& w, Tab& tab) { return chipOf(w, tab).titleLabel().get_text(); }
    // A click on the tab's chip, away from its close button, once the pointer has come to rest
    // there as a hand brings it; the tab once it is shown.
    static void clickChip(BrowserWindow& w, Tab& tab) {
        TabChip& chip = chipOf(w, tab);
        const double x = 16, y = chip.get_height() / 2.0;
        ASSERT_TRUE(test::movePointerTo(chip, x, y));
        ASSERT_TRUE(test::clickAt(chip, x, y, 1));
        ASSERT_TRUE(runUntil([&] { return w.view().tabManager().activeTab() == &tab; }))
            << "the click on \"" << chipTitle(w, tab) << "\" left \"" << w.view().tabManager().activeTab()->title.get()
            << "\" shown; the window is " << (w.is_active() ? "active" : "not active");
    }

    static AISidebarView* panelOf(BrowserWindow& w) { return dynamic_cast<AISidebarView*>(w.view().aiSidebar()); }
    // Ctrl+Shift+A; the panel once it has slid in and stands still.
    static AISidebarView* openPanel(BrowserWindow& w) {
        if (!test::pressKeys(w, "<Control><Shift>a")) return nullptr;
        const bool in = runUntil([&] {
            auto* revealer = panelOf(w) ? dynamic_cast<Gtk::Revealer*>(panelOf(w)->get_parent()) : nullptr;
            return revealer && revealer->get_child_revealed() && panelOf(w)->get_width() > 0;
        });
        if (!in) return nullptr;
        test::waitForPaint(w);
        return panelOf(w);
    }

    // The user's part of the request the provider received.
    std::string userText(std::size_t request) const {
        const auto body = json::Json::parse(fake.requests().at(request).body);
        return body.at("messages").back().at("content").get<std::string>();
    }
    static std::size_t count(const std::string& text, const std::string& piece) {
        std::size_t n = 0;
        for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
        return n;
    }

    static constexpr std::tuple<const char*, const char*, const char*> kArticles[] = {
        {"/otters", "Otters at play", "Otters hold hands while they sleep, so that they do not drift apart."},
        {"/beavers", "Beavers", "Beavers build dams of wood and mud across streams, and live in lodges."},
        {"/herons", "Herons", "Herons stand still in shallow water for a long time, then strike at a fish."},
    };

    test::FakeProvider fake;
    test::ManualClock clock;
    test::ManualRepeatingTimer idleChecks;
    std::unique_ptr<test::DisplayWindowManager> windowManager;
};

TEST_P(CompareTabsByHandTest, OnlyPagesReadAreSentAndTheTabsLeftOutAreNamed) {
    const Row& row = GetParam();
    ASSERT_TRUE(windowManager->managed()) << "openbox did not come up on the display";
    BrowserWindow& w = openWindow();
    TabManager& manager = w.view().tabManager();
    ASSERT_NO_FATAL_FAILURE(openTabs(w, row.tabs));
    ASSERT_EQ(manager.tabs().size(), row.tabs.size());
    auto tabAt = [&](std::size_t i) -> Tab& { return *manager.tabs().at(i); };
    Tab& owner = tabAt(row.comparedFrom);
    ASSERT_NO_FATAL_FAILURE(clickChip(w, owner));

    // A tab idle for long enough is suspended at the window's next look for idle tabs; the one
    // the user just left is spared. It is woken to be read, and its page then waits at the server.
    std::optional<std::size_t> asleep;
    for (std::size_t i = 0; i < row.tabs.size(); ++i)
        if (row.tabs[i].shows == Shows::asleep) asleep = i;
    test::RequestGate gate;
    if (asleep) {
        clock.advance(std::chrono::duration<double>(TabManager::kSuspendAfter).count() + 1);
        idleChecks.fire();
        ASSERT_TRUE(runUntil([&] { return tabAt(*asleep).isSuspended.get(); })) << "the idle tab sleeps";
        const std::string path = row.tabs[*asleep].path;
        for (const auto& [route, title, text] : kArticles) {
            if (route != path) continue;
            const std::string whole = article(title, text);
            const std::size_t cut = whole.find("</p>");
            server.routeHeld(path, whole.substr(0, cut), whole.substr(cut), gate);
        }
    }

    AISidebarView* panel = openPanel(w);
    ASSERT_NE(panel, nullptr) << "Ctrl+Shift+A brought no AI panel in";
    ASSERT_TRUE(test::clickWidget(panel->chip(AISidebarView::Chip::compareTabs)));
    if (asleep) {
        ASSERT_TRUE(runUntil([&] { return gate.waiting() == 1; })) << "the sleeping tab is woken to be read";
        ASSERT_FALSE(tabAt(*asleep).isSuspended.get());
    }
    if (row.clickedMeanwhile) {
        ASSERT_NO_FATAL_FAILURE(clickChip(w, tabAt(*row.clickedMeanwhile)));
        // Whatever the switch does to the woken tab is done once its page has answered a script,
        // or it has none any more.
        if (asleep && tabAt(*asleep).page().webView()) evaluate(tabAt(*asleep), "1");
        test::drainMainContext();
    }
    gate.open();

    std::vector<std::string> unread;
    for (std::size_t i : row.unread) unread.push_back("\u201c" + chipTitle(w, tabAt(i)) + "\u201d");
    std::string named;
    for (std::size_t i = 0; i < unread.size(); ++i)
        named += (i == 0 ? "" : i + 1 == unread.size() ? " and " : ", ") + unread[i];
    auto note = [&] { return std::string(panelOf(w)->noteLabel().get_text()); };

    if (row.sent.empty()) {
        const std::string expected =
            "Couldn't read " + named + ". Fewer than two pages could be read, so nothing was sent.";
        ASSERT_TRUE(runUntil([&] { return fake.requestCount() > 0 || note() == expected; })) << note();
        test::drainMainContext();
        EXPECT_EQ(fake.requestCount(), 0u) << "sent: " << (fake.requestCount() ? userText(0) : "");
        EXPECT_EQ(note(), expected);
        EXPECT_TRUE(panelOf(w)->noteRow().get_visible());
        EXPECT_FALSE(owner.ai().isStreaming());
    } else {
        // A page the comparison gave up waiting for would be left out after kCompareLoadWait.
        ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !owner.ai().isStreaming(); },
                             std::chrono::seconds(25)))
            << fake.requestCount() << " requests; the panel says: " << note();
        test::drainMainContext();
        const std::string user = userText(0);
        for (const char* title : row.sent)
            EXPECT_NE(user.find("\nTitle: " + std::string(title) + "\n"), std::string::npos) << user;
        EXPECT_EQ(count(user, "\nTitle: "), row.sent.size()) << user;
        EXPECT_EQ(fake.requestCount(), 1u);
        // The answer is the compared-from tab's: the user goes back to it to read it.
        if (manager.activeTab() != &owner) {
            ASSERT_NO_FATAL_FAILURE(clickChip(w, owner));
        }
        test::drainMainContext();
        EXPECT_EQ(panelOf(w)->answerView().get_buffer()->get_text(), test::FakeProvider::kDefaultAnswer);
        if (unread.empty()) {
            EXPECT_EQ(note().find("couldn't"), std::string::npos) << note();
            EXPECT_EQ(note().find("Couldn't"), std::string::npos) << note();
        } else {
            EXPECT_EQ(note(), "Compared without " + named + ", which couldn't be read.");
            EXPECT_TRUE(panelOf(w)->noteRow().get_visible());
        }
    }
    for (int i = 0; i < 5; ++i) test::waitForPaint(w);
    EXPECT_FALSE(test::captureWindow(w, std::string("compare-tabs-by-hand-") + row.name).empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, CompareTabsByHandTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuvex
