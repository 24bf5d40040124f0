#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>

#include "app/WindowState.h"
#include "support/ui/UserInput.h"
#include "views/ai/AIPanelWindow.h"
#include "views/ai/AISidebarView.h"
#include "views/browser/TabBarView.h"
#include "views/browser/TabChip.h"

namespace nuvex {
namespace {

using test::runUntil;

constexpr const char* kFirstPart = "The river rises in the hills above the town";
constexpr const char* kSecondPart = "Below the weir the river slows and widens into a lake";

// The AI side panel of a real window, driven with the pointer and the keyboard through the X
// server, over pages that arrive in two parts: the first paragraphs at once, the rest of the
// document when the test lets it go. It runs alone: key presses need the window to keep the focus.
class AIPanelPageStateTest : public test::AIPanelWindow {
protected:
    void SetUp() override {
        if (!test::canPressKeys()) GTEST_SKIP() << "no XTEST display";
        useOpenAIWithAKey();
    }

    // A page whose document stops after its first paragraphs until `gate` opens.
    std::string arrivingPage(const std::string& path, const test::RequestGate& gate) {
        std::string head =
            "<!doctype html><html lang='en'><head><title>The arriving river</title></head><body><article>"
            "<h1>The arriving river</h1>";
        for (int i = 0; i < 6; ++i)
            head += "<p>" + std::string(kFirstPart) + ", and every spring it carries the snow down to the valley "
                    "floor, where the mills once stood in a row along its bank.</p>";
        server.routeHeld(path, head, "<p>" + std::string(kSecondPart) + ".</p></article></body></html>", gate);
        return server.url(path);
    }
    // Goes to `url` from the address bar with a real Return, and waits until the page's first
    // paragraphs are in the tab while the rest of its document is still on its way.
    void openArriving(BrowserWindowView& view, const std::string& url) {
        Tab& tab = *view.tabManager().activeTab();
        ASSERT_TRUE(runUntil([&] { return tab.url.get().has_value() && !tab.isLoading.get(); }));
        auto& field = view.toolbar()->omnibox().field();
        field.grab_focus();
        field.set_text(url);
        ASSERT_TRUE(test::pressKeys(*window, "Return"));
        ASSERT_TRUE(runUntil([&] {
            return tab.url.get() == url &&
                   evaluate(tab, "document.body !== null && document.body.innerText.includes('" +
                                     std::string(kFirstPart) + "')") == "true";
        }));
        ASSERT_TRUE(tab.isLoading.get()) << "the rest of the document is still on its way";
    }
    // The panel, once it has slid in: a click aimed at it before then may land where it was a
    // frame earlier.
    AISidebarView& panel(BrowserWindowView& view) { return showPanel(view); }
    void clickTab(BrowserWindowView& view, std::size_t index) {
        TabChip& chip = *view.tabBar()->chips().at(index);
        ASSERT_TRUE(test::clickAt(chip, 16, chip.get_height() / 2.0, 1));
        ASSERT_TRUE(runUntil([&] { return view.tabManager().activeTab() == view.tabManager().tabs()[index].get(); }));
        test::drainMainContext();
    }
    void askInComposer(AISidebarView& panel, const char* question) {
        ASSERT_TRUE(test::clickWidget(panel.composer()));
        ASSERT_TRUE(test::typeText(*window, question));
        ASSERT_TRUE(test::pressKeys(*window, "Return"));
    }
    // What the panel shows of the reading state.
    static void expectReading(AISidebarView& panel, bool reading, const std::string& when) {
        SCOPED_TRACE(when);
        if (reading) {
            EXPECT_TRUE(panel.noteRow().get_visible());
            EXPECT_EQ(std::string(panel.noteLabel().get_text()), std::string(AISidebarController::kReadingText));
        } else {
            EXPECT_NE(std::string(panel.noteLabel().get_text()), std::string(AISidebarController::kReadingText));
        }
        EXPECT_EQ(panel.stopButton().get_visible(), reading);
        EXPECT_EQ(panel.chip(AISidebarView::Chip::summarize).get_sensitive(), !reading);
    }
    // A later turn of the loop: a page read that was going to answer at once has answered.
    void settle(Tab& tab) {
        EXPECT_EQ(evaluate(tab, "1"), "1");
        test::drainMainContext();
    }
    static AISidebarView& current(BrowserWindowView& view) { return *dynamic_cast<AISidebarView*>(view.aiSidebar()); }
};

// Summarize, a chip, a question from the composer or from the address bar on a page still
// arriving: the panel says it is reading, with Stop, until the document is all there, then reads
// the whole of it.
TEST_F(AIPanelPageStateTest, AnActionOnAPageStillArrivingWaitsForTheWholeDocument) {
    BrowserWindowView& view = open(fakeProviderTabs());
    struct Road {
        const char* name;
        std::function<void(BrowserWindowView&)> ask;
        const char* sent;  // a piece of the request that shows which road it came by
    };
    const Road roads[] = {
        {"summarize chip",
         [](BrowserWindowView& view) { ASSERT_TRUE(test::clickWidget(current(view).chip(AISidebarView::Chip::summarize))); },
         "Summarize the following web page"},
        {"key points chip",
         [](BrowserWindowView& view) { ASSERT_TRUE(test::clickWidget(current(view).chip(AISidebarView::Chip::keyPoints))); },
         "Give the key points"},
        {"composer question", [this](BrowserWindowView& view) { askInComposer(current(view), "What rises in the hills?"); },
         "QUESTION: What rises in the hills?"},
        {"address bar question",
         [this](BrowserWindowView& view) {
             auto& field = view.toolbar()->omnibox().field();
             field.grab_focus();
             field.set_text("Where does the river slow?");
             ASSERT_TRUE(test::pressKeys(*window, "<Alt>Return"));
         },
         "QUESTION: Where does the river slow?"},
    };
    int n = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        test::RequestGate gate;
        const std::string url = arrivingPage("/arriving-" + std::to_string(++n), gate);
        openArriving(view, url);
        Tab& tab = *view.tabManager().activeTab();
        AISidebarView& shown = panel(view);
        const std::size_t before = fake.requestCount();

        road.ask(view);
        settle(tab);
        expectReading(current(view), true, "while the document arrives");
        EXPECT_EQ(fake.requestCount(), before);
        EXPECT_EQ(std::string(current(view).composer().get_text()), "") << "the question is under way";
        if (n == 1) captureWhenPainted(tab, "ai-panel-page-still-arriving");
        EXPECT_EQ(&shown, &current(view));

        gate.open();
        ASSERT_TRUE(runUntil([&] { return fake.requestCount() == before + 1 && !aiOf(tab).isStreaming(); }));
        const std::string sent = userText(before);
        EXPECT_NE(sent.find(kFirstPart), std::string::npos) << sent;
        EXPECT_NE(sent.find(kSecondPart), std::string::npos) << "the whole document was read: " << sent;
        EXPECT_NE(sent.find(road.sent), std::string::npos) << sent;
        test::drainMainContext();
        expectReading(current(view), false, "after the answer");
        EXPECT_FALSE(current(view).noteRow().get_visible());
        EXPECT_EQ(current(view).answerView().get_buffer()->get_text(), test::FakeProvider::kDefaultAnswer);
    }
}

// A tab's reading is its own: another tab does not show it, and its requests leave it alone.
TEST_F(AIPanelPageStateTest, EachTabShowsItsOwnReading) {
    BrowserWindowView& view = open(fakeProviderTabs());
    TabManager& tabs = view.tabManager();
    test::RequestGate gate;
    openArriving(view, arrivingPage("/arriving", gate));
    Tab& arriving = *tabs.activeTab();
    panel(view);
    ASSERT_TRUE(test::clickWidget(current(view).chip(AISidebarView::Chip::summarize)));
    settle(arriving);
    expectReading(current(view), true, "the tab being read");

    view.newTab();
    loadFromAddressBar(view, server.url("/article"));
    Tab& article = *tabs.activeTab();
    test::drainMainContext();
    expectReading(current(view), false, "another tab");
    EXPECT_FALSE(current(view).noteRow().get_visible());

    // This tab's own request runs beside the other tab's reading, and leaves it alone.
    ASSERT_TRUE(test::clickWidget(current(view).chip(AISidebarView::Chip::keyPoints)));
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !aiOf(article).isStreaming(); }));
    EXPECT_NE(userText(0).find("Otters hold hands"), std::string::npos);

    clickTab(view, 0);
    expectReading(current(view), true, "the tab being read, chosen again");
    gate.open();
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 2 && !aiOf(arriving).isStreaming(); }));
    EXPECT_NE(userText(1).find(kSecondPart), std::string::npos);
    test::drainMainContext();
    expectReading(current(view), false, "its answer in");
}

// A note about a tab without a page is that tab's: another tab does not show it, and it goes once
// the tab shows a page.
TEST_F(AIPanelPageStateTest, ANoteAboutATabsPageStaysWithThatTabUntilItsPageChanges) {
    BrowserWindowView& view = open(fakeProviderTabs());
    TabManager& tabs = view.tabManager();
    loadFromAddressBar(view, server.url("/article"));
    panel(view);
    view.newTab();
    Tab& fresh = *tabs.activeTab();
    ASSERT_TRUE(runUntil([&] { return fresh.url.get().has_value() && !fresh.isLoading.get(); }));
    test::drainMainContext();
    ASSERT_TRUE(test::clickWidget(current(view).chip(AISidebarView::Chip::summarize)));
    settle(fresh);
    const std::string noPage(AISidebarController::kNoPageText);
    ASSERT_EQ(std::string(current(view).noteLabel().get_text()), noPage);
    clickTab(view, 0);
    EXPECT_FALSE(current(view).noteRow().get_visible()) << "another tab has no such note";
    clickTab(view, 1);
    EXPECT_EQ(std::string(current(view).noteLabel().get_text()), noPage) << "still true of this tab";
    EXPECT_TRUE(current(view).noteRow().get_visible());

    loadFromAddressBar(view, server.url("/article"));
    test::drainMainContext();
    EXPECT_FALSE(current(view).noteRow().get_visible()) << "the tab shows a page now: "
                                                        << std::string(current(view).noteLabel().get_text());
    EXPECT_EQ(fake.requestCount(), 0u);
}

// Stop while a question waits for its page ends the wait and leaves the question where it was
// typed; nothing is sent when the page comes in after all.
TEST_F(AIPanelPageStateTest, StopWhileAQuestionWaitsForItsPageKeepsTheQuestion) {
    BrowserWindowView& view = open(fakeProviderTabs());
    test::RequestGate gate;
    openArriving(view, arrivingPage("/arriving", gate));
    Tab& tab = *view.tabManager().activeTab();
    panel(view);
    askInComposer(current(view), "What rises in the hills?");
    settle(tab);
    expectReading(current(view), true, "the question waits");
    ASSERT_EQ(std::string(current(view).composer().get_text()), "");

    ASSERT_TRUE(test::clickWidget(current(view).stopButton()));
    test::drainMainContext();
    expectReading(current(view), false, "stopped");
    EXPECT_EQ(std::string(current(view).composer().get_text()), "What rises in the hills?");

    gate.open();
    ASSERT_TRUE(runUntil([&] { return !tab.isLoading.get(); }));
    settle(tab);
    EXPECT_EQ(fake.requestCount(), 0u);
    EXPECT_FALSE(aiOf(tab).isStreaming());

    // The question kept is asked with Return once more, about the page now all there.
    ASSERT_TRUE(test::clickWidget(current(view).composer()));
    ASSERT_TRUE(test::pressKeys(*window, "Return"));
    ASSERT_TRUE(runUntil([&] { return fake.requestCount() == 1 && !aiOf(tab).isStreaming(); }));
    EXPECT_NE(userText(0).find("QUESTION: What rises in the hills?"), std::string::npos);
    EXPECT_NE(userText(0).find(kSecondPart), std::string::npos);
}

}  // namespace
}  // namespace nuvex
