/*
 * Tests WindowState, the window's shared flags, tokens and commands, against a TabManager built on
 * fake pages and a manual queue, plus an AppEnvironment on the temporary data folder. A request to
 * the AI panel bumps a counter token and stores a pending value that a take call consumes. A
 * consumer that reacts late therefore still runs only the latest request. Commands reach the tabs
 * and the environment through the links set in the fixture, and they do nothing when those links
 * are absent.
 */
#include <gtest/gtest.h>

#include "app/AppEnvironment.h"
#include "app/WindowState.h"
#include "browser/TabManager.h"
#include "support/TempHome.h"
#include "support/ui/FakePage.h"

namespace nuvex {
namespace {

using test::FakePage;

// Any action would serve; the tests only check that it comes back unchanged.
constexpr auto kAction = AIAction::translate;

class WindowStateTest : public test::TempHomeTest {
protected:
    WindowStateTest() {
        // TabServices hands the manager the fake page factory, the manual queue, an AI source that
        // never ends, the data and download folders, and the search site.
        tabs_ = std::make_shared<TabManager>(Profile::defaultProfile(), nullptr,
                                             TabServices{factory_, queue_, [] { return test::endlessAI(); },
                                                         root_ / "data", site_, root_ / "Downloads"});
        env_ = std::make_shared<AppEnvironment>(root_ / "data");
        state_.tabManager = tabs_;
        state_.env = env_;
    }
    FakePage& page(int i) {
        // The cast relies on the fixture's FakePageFactory having made every page, so the counters
        // that commands touch can be read.
        return static_cast<FakePage&>(tabs_->tabs()[static_cast<std::size_t>(i)]->page());
    }

    test::ManualQueue queue_;
    test::FakePageFactory factory_;
    SearchSite site_{"https://search.test/"};
    std::shared_ptr<TabManager> tabs_;
    std::shared_ptr<AppEnvironment> env_;
    WindowState state_;
};

TEST_F(WindowStateTest, StartsClosedAndEmpty) {
    WindowState fresh;
    for (auto* flag :
         {&fresh.showAISidebar, &fresh.showFindBar, &fresh.showHistory, &fresh.showBookmarksManager,
          &fresh.showDownloads, &fresh.showCustomize, &fresh.showReader})
        EXPECT_FALSE(flag->get());
    EXPECT_EQ(fresh.omniboxFocusToken.get() + fresh.pendingAskToken.get() + fresh.pendingSelectionToken.get(),
              0);
    EXPECT_FALSE(fresh.pendingAsk || fresh.pendingSelection);
    // With nothing linked every command does nothing.
    fresh.closeActiveTab();
    fresh.toggleBookmarkActiveTab();
    fresh.reload();
    fresh.goBack();
    fresh.goForward();
    fresh.selectLastTab();
}

TEST_F(WindowStateTest, ALateConsumerRunsTheLatestRequestOnce) {
    state_.askOmnibox("first");
    state_.askOmnibox("second");
    // Each ask adds one to the token, so two asks give 2, while the pending question holds only
    // the later one.
    EXPECT_EQ(state_.pendingAskToken.get(), 2);
    // The panel reacts to both token changes only now.
    std::vector<std::string> ran;
    // Taking twice stands in for the panel reacting to two token changes: the first take gets
    // "second" and clears it, and the second take gets nothing.
    for (int i = 0; i < 2; ++i)
        if (auto question = state_.takePendingAsk()) ran.push_back(*question);
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
}

TEST_F(WindowStateTest, RunSelectionOpensThePanelAndIsConsumedOnce) {
    int opened = 0;
    // Counting change signals shows that runSelection opens the sidebar exactly once.
    state_.showAISidebar.changed().connect([&] { ++opened; });
    state_.runSelection(kAction, "passage");
    EXPECT_TRUE(state_.showAISidebar.get());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(state_.pendingSelectionToken.get(), 1);
    auto taken = state_.takePendingSelection();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->action, kAction);
    EXPECT_EQ(taken->text, "passage");
    // The first take cleared the pending selection.
    EXPECT_FALSE(state_.takePendingSelection());
}

TEST_F(WindowStateTest, FocusRequestsOnlyGrow) {
    int focused = 0;
    state_.omniboxFocusToken.changed().connect([&] { ++focused; });
    state_.focusOmnibox();
    state_.focusOmnibox();
    // The token grows on every call, even when focus was just requested, so each request fires its
    // own change signal.
    EXPECT_EQ(state_.omniboxFocusToken.get(), 2);
    EXPECT_EQ(focused, 2);
}

TEST_F(WindowStateTest, CommandsActOnTheActiveTab) {
    // With no tabs at all, these commands must leave the manager empty and return.
    state_.closeActiveTab();  // no active tab yet
    EXPECT_TRUE(tabs_->tabs().empty());
    state_.selectLastTab();

    for (const char* u : {"https://a.test/", "https://b.test/", "https://c.test/"})
        tabs_->newTab(std::string(u), Select::no);
    // Runs the work queued by opening the tabs before the commands act on them.
    queue_.runAll();
    state_.selectLastTab();
    EXPECT_EQ(tabs_->activeTab(), tabs_->tabs()[2].get());
    state_.reload();
    state_.goBack();
    state_.goForward();
    // Reload, back and forward reach only the active third tab's page, never another tab's.
    EXPECT_EQ(page(2).reloads + page(2).backs + page(2).forwards, 3);
    EXPECT_EQ(page(0).reloads + page(0).backs + page(0).forwards, 0);
    state_.closeActiveTab();
    EXPECT_EQ(tabs_->tabs().size(), 2u);
    // Closing the last tab leaves the new last one, at index 1, active.
    EXPECT_EQ(tabs_->activeTab(), tabs_->tabs()[1].get());
}

TEST_F(WindowStateTest, BookmarkToggleNeedsAnAddressAndTheEnvironment) {
    // Pages now stay without an address until the test commits one, so the first toggle sees a tab
    // with no address.
    factory_.autoCommit = false;
    tabs_->newTab(std::nullopt, Select::yes);
    state_.toggleBookmarkActiveTab();  // no address yet
    EXPECT_TRUE(env_->bookmarks().bookmarks().empty());

    page(0).commit("https://a.test/page", "A page");
    queue_.runAll();
    // The toggle adds a bookmark with the committed address and title, and a second toggle removes
    // it again.
    state_.toggleBookmarkActiveTab();
    ASSERT_EQ(env_->bookmarks().bookmarks().size(), 1u);
    EXPECT_EQ(env_->bookmarks().bookmarks()[0].url, "https://a.test/page");
    EXPECT_EQ(env_->bookmarks().bookmarks()[0].title, "A page");
    state_.toggleBookmarkActiveTab();
    EXPECT_TRUE(env_->bookmarks().bookmarks().empty());

    env_.reset();  // the environment is gone: nothing happens
    state_.toggleBookmarkActiveTab();
    // With the tab manager gone too, closing the active tab must also do nothing.
    tabs_.reset();
    state_.closeActiveTab();
}

}  // namespace
}  // namespace nuvex
