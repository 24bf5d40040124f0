/*
 * Tests a window's tab manager: the order of its tabs, closing and pinning, suspension of idle
 * tabs, history recording and the session file. Each test builds a manager over fake pages through
 * the fixture and drives it with selectTab, closeTab, togglePin and newTab. It runs the manual
 * queue where work is deferred and calls idle() to advance the clock and fire the suspension
 * timer. Results are read from the fake pages (loads, revivals, released state, busy checks), from
 * the history service and from the flushed session bytes. Parameter tables cover which neighbour
 * becomes active on close and which broken files are set aside.
 */
#include <gtest/gtest.h>

#include "TabManagerFixture.h"
#include "browser/TabManager.h"
#include "features/HistoryService.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "support/ui/FakePage.h"

namespace nuvex {
namespace {

using test::FakePage;
using test::FakePageFactory;
using test::kHome;
using test::ManualQueue;
using test::TabManagerTest;
namespace fs = std::filesystem;

// The suspension delay in seconds: idle(kIdle) lets exactly that much pass, and idle(kIdle - 1)
// stays one second short.
constexpr double kIdle = std::chrono::duration<double>(TabManager::kSuspendAfter).count();

// Positions refer to the tabs a, b and c as first opened.
struct CloseCase {
    int active;
    int closed;
    std::vector<int> remaining;  // positions in the original list
    int newActive;               // position in the original list
};

class TabManagerClose : public TabManagerTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(TabManagerClose, PicksTheRightNeighbour) {
    const auto& c = GetParam();
    auto m = make();
    auto tabs = open(*m, {"https://a.test/", "https://b.test/", "https://c.test/"});
    m->selectTab(c.active);
    m->closeTab(tabs[static_cast<std::size_t>(c.closed)]->id());
    std::vector<Tab*> expected;
    for (int i : c.remaining) expected.push_back(tabs[static_cast<std::size_t>(i)]);
    EXPECT_EQ(order(*m), expected);
    EXPECT_EQ(m->activeTab(), tabs[static_cast<std::size_t>(c.newActive)]);
}

// Closing the active first tab ({0,0}) or middle tab ({1,1}) makes the tab to its right active.
// Closing the active last tab ({2,2}) falls back to b on its left. Closing an inactive tab ({0,1})
// leaves a active.
INSTANTIATE_TEST_SUITE_P(Table, TabManagerClose,
                         ::testing::Values(CloseCase{2, 2, {0, 1}, 1}, CloseCase{0, 0, {1, 2}, 1},
                                           CloseCase{0, 1, {0, 2}, 0}, CloseCase{1, 1, {0, 2}, 2}));

TEST_F(TabManagerTest, ClosingTheOnlyTabOpensAHomeTab) {
    auto m = make();
    Tab& only = m->newTab(std::string("https://a.test/"), Select::yes);
    m->closeTab(only.id());
    // The manager is never left empty: the closed tab is replaced by one that loaded kHome once.
    ASSERT_EQ(m->tabs().size(), 1u);
    Tab* home = m->tabs()[0].get();
    EXPECT_EQ(m->activeTab(), home);
    EXPECT_EQ(page(*home).loads, std::vector<std::string>{kHome});
}

TEST_F(TabManagerTest, ClosingTheActiveTabResumesASuspendedNeighbour) {
    auto m = make();
    auto tabs = open(*m, {"https://a.test/", "https://b.test/", "https://c.test/"});
    // After the full delay, the inactive b and c are suspended; a stays awake because open
    // selected it.
    idle(kIdle);
    ASSERT_TRUE(tabs[1]->isSuspended.get());
    m->closeTab(tabs[0]->id());
    EXPECT_EQ(m->activeTab(), tabs[1]);
    EXPECT_FALSE(tabs[1]->isSuspended.get());
    // b is revived with its saved address, recorded once in revivals.
    EXPECT_EQ(page(*tabs[1]).revivals, std::vector<std::string>{"https://b.test/"});
}

TEST_F(TabManagerTest, ClosingTearsTheTabDownBeforeReleasingItsPage) {
    auto m = make();
    // The factory now logs page events, such as "stop" and "destroyed", to journal_.
    factory_.journal = &journal_;
    auto tabs = open(*m, {"https://a.test/", "https://b.test/"});
    journal_.clear();
    Tab* closing = tabs[1];
    test::startEndlessRun(closing->ai());
    // Logs whether the assistant still had a task when the page was stopped; the expected "AI
    // stopped" shows the assistant was stopped first.
    page(*closing).onStop = [&] {
        journal_.push_back(closing->ai().hasTask() ? "AI still running" : "AI stopped");
    };
    m->closeTab(closing->id());
    // Torn down at once, released a turn later (the close may come from the page's own signal).
    EXPECT_EQ(journal_, (std::vector<std::string>{"stop", "AI stopped"}));
    // Release happens only when the queue runs, so a close coming from the page's own signal does
    // not destroy the page while the signal is still running.
    queue_.runAll();
    EXPECT_EQ(journal_.back(), "destroyed");
}

TEST_F(TabManagerTest, APageCanCloseItsOwnTab) {
    auto m = make();
    auto tabs = open(*m, {"https://a.test/", "https://b.test/"});
    page(*tabs[1]).closeRequest.emit();
    // The tab leaves the list at once, before the queue runs.
    EXPECT_EQ(m->tabs().size(), 1u);
    queue_.runAll();
    EXPECT_EQ(order(*m), std::vector<Tab*>{tabs[0]});
}

TEST_F(TabManagerTest, UnknownIdsAndPositionsChangeNothingAndSaveNothing) {
    auto m = make();
    auto tabs = open(*m, {"https://a.test/", "https://b.test/"});
    m->saveSession();
    m->session()->flush();
    // With the file removed, any save queued by the following calls would bring it back on flush.
    fs::remove(sessionPath());

    m->closeTab(Uuid::random());
    m->togglePin(Uuid::random());
    // Both -1 and 2 (one past the end of two tabs) are out of range.
    m->selectTab(-1);
    m->selectTab(2);
    m->selectTab(Uuid::random());
    m->session()->flush();
    EXPECT_FALSE(fs::exists(sessionPath()));
    EXPECT_EQ(order(*m), (std::vector<Tab*>{tabs[0], tabs[1]}));
    EXPECT_EQ(m->activeTab(), tabs[0]);
}

TEST_F(TabManagerTest, PinnedTabsComeFirstInTheirOrder) {
    auto m = make();
    auto t = open(*m, {"https://a.test/", "https://b.test/", "https://c.test/"});
    Tab *a = t[0], *b = t[1], *c = t[2];
    m->togglePin(c->id());
    // Pinning c moves it ahead of the unpinned tabs.
    EXPECT_EQ(order(*m), (std::vector<Tab*>{c, a, b}));
    m->togglePin(a->id());
    // Pinned a goes after c among the pinned tabs, so the order stays the same.
    EXPECT_EQ(order(*m), (std::vector<Tab*>{c, a, b}));
    EXPECT_TRUE(a->isPinned.get() && c->isPinned.get());
    m->togglePin(c->id());
    // Unpinned c becomes the first unpinned tab, after a and ahead of b.
    EXPECT_EQ(order(*m), (std::vector<Tab*>{a, c, b}));
}

TEST_F(TabManagerTest, NewTabWithoutSelection) {
    auto m = make();
    Tab& first = m->newTab(std::nullopt, Select::no);  // an empty manager selects anyway
    EXPECT_EQ(m->activeTab(), &first);
    queue_.runAll();
    Tab& second = m->newTab(std::string("https://b.test/"), Select::no);
    queue_.runAll();
    EXPECT_EQ(m->activeTab(), &first);
    // A tab opened without selection still loads its address at once instead of waiting as a
    // placeholder.
    EXPECT_FALSE(second.isSuspended.get());
    EXPECT_EQ(page(second).loads, std::vector<std::string>{"https://b.test/"});
}

TEST_F(TabManagerTest, TabsIdleLongEnoughAreSuspendedButNeverTheOneJustLeft) {
    auto m = make();
    // The timer must fire at least once within each delay, or a tab could stay awake long past
    // kSuspendAfter.
    EXPECT_GT(timer_.interval.count(), 0);
    EXPECT_LE(timer_.interval, TabManager::kSuspendAfter);
    auto tabs = open(*m, {"https://a.test/", "https://b.test/", "https://c.test/", "https://d.test/"});
    factory_.autoCommit = false;
    // With autoCommit off, this tab never gets an address; the checks below expect it not to be
    // suspended.
    Tab& blank = m->newTab(std::nullopt, Select::no);  // never gets an address
    queue_.runAll();

    // Switching back and forth keeps every page as it is: nothing is released or loaded again.
    m->selectTab(1);
    m->selectTab(2);
    m->selectTab(1);
    // One second short of the delay, so no tab is suspended yet.
    idle(kIdle - 1);
    for (Tab* t : tabs) EXPECT_FALSE(t->isSuspended.get());
    // Each of b and c was loaded only once, despite being selected several times.
    EXPECT_EQ(page(*tabs[1]).loads.size(), 1u);
    EXPECT_EQ(page(*tabs[2]).loads.size(), 1u);

    // A is idle since the first switch, D since it was opened; C was just left, B is shown.
    idle(1);
    EXPECT_TRUE(tabs[0]->isSuspended.get());
    EXPECT_TRUE(page(*tabs[0]).isReleased());
    EXPECT_TRUE(tabs[3]->isSuspended.get());
    EXPECT_FALSE(tabs[1]->isSuspended.get());
    EXPECT_FALSE(tabs[2]->isSuspended.get());
    // The tab without an address is not suspended, even though it has been idle for the whole
    // delay.
    EXPECT_FALSE(blank.isSuspended.get());

    // Once another tab was left since, C's turn comes after its own idle time.
    m->selectTab(3);
    // Showing the suspended D revives it with its address.
    EXPECT_FALSE(tabs[3]->isSuspended.get());
    EXPECT_EQ(page(*tabs[3]).revivals, std::vector<std::string>{"https://d.test/"});
    // C has been idle since 534, and B is now the tab just left, so only C becomes eligible.
    idle(kIdle);
    EXPECT_TRUE(tabs[2]->isSuspended.get());
    EXPECT_FALSE(tabs[1]->isSuspended.get()) << "just left";
    EXPECT_FALSE(tabs[3]->isSuspended.get()) << "shown";

    // The timer is the manager's own: it stops with it.
    m.reset();
    // Destroying the manager disarms its timer: armed() reports none left.
    EXPECT_EQ(timer_.armed(), 0u);
}

TEST_F(TabManagerTest, APageWithTheUsersWorkIsNeverSuspended) {
    auto m = make();
    auto tabs = open(*m, {"https://a.test/", "https://b.test/", "https://c.test/"});
    m->selectTab(2);
    page(*tabs[1]).busy = true;  // typed form text or playing media
    idle(kIdle);
    // busyChecks counts how often the page was asked whether it holds the user's work.
    EXPECT_EQ(page(*tabs[1]).busyChecks, 1);
    EXPECT_FALSE(tabs[1]->isSuspended.get());
    idle(kIdle);
    EXPECT_EQ(page(*tabs[1]).busyChecks, 2) << "asked again on every round";
    EXPECT_FALSE(tabs[1]->isSuspended.get());
    page(*tabs[1]).busy = false;
    // b's idle time already passed the delay, so one more second and a non-busy answer suffice.
    idle(1);
    EXPECT_TRUE(tabs[1]->isSuspended.get());

    // The answer comes later; by then the tab may have been shown or closed.
    m->selectTab(0);
    m->selectTab(1);
    m->selectTab(2);
    // From here the pages keep their answer callbacks in heldBusyAnswers instead of answering at
    // once.
    for (Tab* t : {tabs[0], tabs[1]}) page(*t).holdBusyAnswers = true;
    idle(kIdle);
    ASSERT_EQ(page(*tabs[0]).heldBusyAnswers.size(), 1u);
    EXPECT_TRUE(page(*tabs[1]).heldBusyAnswers.empty()) << "the tab just left is not asked";
    // A new round does not ask a again while its first answer is still pending.
    idle(1);
    EXPECT_EQ(page(*tabs[0]).heldBusyAnswers.size(), 1u) << "one question at a time";
    m->selectTab(0);
    // The late "not busy" answer arrives after a was shown, and it must not suspend the shown tab.
    page(*tabs[0]).heldBusyAnswers[0](false);
    EXPECT_FALSE(tabs[0]->isSuspended.get()) << "shown meanwhile";

    m->selectTab(1);
    m->selectTab(2);
    idle(kIdle);
    ASSERT_EQ(page(*tabs[0]).heldBusyAnswers.size(), 2u);
    auto late = page(*tabs[0]).heldBusyAnswers[1];
    m->closeTab(tabs[0]->id());
    // This answer is for a tab that is now closed; the two remaining tabs are untouched.
    late(false);  // the tab is gone: nothing happens
    EXPECT_EQ(m->tabs().size(), 2u);
}

TEST_F(TabManagerTest, ATabWokenWhileInactiveGoesBackToSleepAtTheNextLook) {
    auto m = make();
    auto tabs = open(*m, {"https://a.test/", "https://b.test/"});
    m->selectTab(1);
    idle(kIdle);
    tabs[0]->suspend();  // idle so long that it was suspended before it became the tab just left
    tabs[0]->unsuspendIfNeeded();  // read for the assistant
    ASSERT_FALSE(tabs[0]->isSuspended.get());
    // A tab woken while it was never shown goes back to sleep at the next look, without waiting
    // another full delay.
    m->suspendInactiveTabs();
    EXPECT_TRUE(tabs[0]->isSuspended.get());

    // Shown once, it is an ordinary tab again.
    m->selectTab(0);
    m->selectTab(1);
    // Once shown and then left, a is the tab just left, so this look skips it.
    m->suspendInactiveTabs();
    EXPECT_FALSE(tabs[0]->isSuspended.get());
}

// A tab held awake (as one read for a comparison is) stays awake through every look for idle tabs,
// woken or idle for long; the look after its last hold has gone may suspend it.
TEST_F(TabManagerTest, ATabHeldAwakeIsSuspendedOnlyOnceItsLastHoldHasGone) {
    auto m = make();
    auto tabs = open(*m, {"https://a.test/", "https://b.test/", "https://c.test/"});
    m->selectTab(1);
    m->selectTab(2);
    idle(kIdle);
    ASSERT_TRUE(tabs[0]->isSuspended.get());
    tabs[0]->unsuspendIfNeeded();  // woken to be read
    // Two independent holds on the same tab, each released when its handle is reset.
    auto first = m->holdAwake(tabs[0]->id());
    auto second = m->holdAwake(tabs[0]->id());
    m->suspendInactiveTabs();
    idle(kIdle);
    m->selectTab(1);  // the user shows another tab
    EXPECT_FALSE(tabs[0]->isSuspended.get());
    first.reset();
    // The tab is already idle past the delay, so one second is enough for the next round to
    // decide.
    idle(1);
    EXPECT_FALSE(tabs[0]->isSuspended.get()) << "one hold is left";
    second.reset();
    idle(1);
    // With both holds gone, the next round suspends it.
    EXPECT_TRUE(tabs[0]->isSuspended.get());

    // A hold may outlive its window.
    auto late = m->holdAwake(tabs[1]->id());
    // The manager is destroyed while the hold still exists; resetting the hold afterwards must be
    // harmless.
    m.reset();
    late.reset();
}

TEST_F(TabManagerTest, ComingBackToASuspendedTabIsNoVisit) {
    HistoryService history(dir_ / "history.json");
    auto m = make(Profile::defaultProfile(), &history);
    auto tabs = open(*m, {"https://a.test/", "https://b.test/"});
    m->selectTab(1);
    m->newTab(std::string("https://c.test/"), Select::yes);
    idle(kIdle);
    ASSERT_TRUE(tabs[0]->isSuspended.get());
    // Reviving a reloads the page, yet history still counts one visit per address.
    m->selectTab(0);
    queue_.runAll();
    EXPECT_FALSE(tabs[0]->isSuspended.get());
    std::vector<std::string> visited;
    for (const auto& entry : history.entries()) visited.push_back(entry.url + " " + std::to_string(entry.visitCount));
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::string>{"https://a.test/ 1", "https://b.test/ 1", "https://c.test/ 1"}));
}

TEST_F(TabManagerTest, AnOpenerStaysAwakeWhileItsPopupIsOpen) {
    auto m = make();
    auto tabs = open(*m, {"https://app.test/", "https://other.test/"});
    Tab* opener = tabs[0];
    // The page asks for a popup; the manager adds it as a third tab, with the opener's page as its
    // opener, and selects it.
    Page* popupPage = page(*opener).createRequest("https://popup.test/");
    ASSERT_NE(popupPage, nullptr);
    EXPECT_EQ(static_cast<FakePage*>(popupPage)->opener, &opener->page());
    ASSERT_EQ(m->tabs().size(), 3u);
    Tab* popup = m->tabs()[2].get();
    EXPECT_EQ(m->activeTab(), popup);
    static_cast<FakePage*>(popupPage)->commit("https://login.test/", "Sign in");
    queue_.runAll();

    m->selectTab(1);  // the popup is the tab just left
    idle(kIdle);
    // The popup is the tab just left, and the opener stays awake because its popup is open.
    EXPECT_FALSE(opener->isSuspended.get());
    EXPECT_FALSE(popup->isSuspended.get());

    m->closeTab(popup->id());
    idle(1);
    // With the popup closed, one more second lets the opener, already idle past the delay, be
    // suspended.
    EXPECT_TRUE(opener->isSuspended.get());
}

TEST_F(TabManagerTest, HistoryIsRecordedByTabsMadeWhileARecorderIsSet) {
    HistoryService history(dir_ / "history.json");
    factory_.titles = {{"https://a.test/", "Page A"}};
    auto m = make();
    // A tab made before the recorder was set records nothing, not even a later commit to
    // b.test/again.
    Tab& before = m->newTab(std::string("https://b.test/"), Select::yes);
    m->setHistory(&history);
    m->newTab(std::string("https://a.test/"), Select::yes);
    // Only the tab made after setHistory records a visit, with the title the factory gives a.test.
    page(before).commit("https://b.test/again", "B");
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_EQ(history.entries()[0].url, "https://a.test/");
    EXPECT_EQ(history.entries()[0].title, "Page A");
}

TEST_F(TabManagerTest, PrivateWindowsRecordNoHistoryAndWriteNoSession) {
    HistoryService history(dir_ / "history.json");
    auto m = make(Profile::privateProfile(), &history);
    m->restoreSessionOrOpenHome();
    ASSERT_EQ(m->tabs().size(), 1u);
    m->newTab(std::string("https://a.test/"), Select::yes);
    queue_.runAll();
    m->saveSession();
    EXPECT_TRUE(history.entries().empty());
    // A private window has no session file object at all.
    EXPECT_EQ(m->session(), nullptr);
    history.flush();
    // No file starting "session-" exists in the directory, so nothing was written for the private
    // window.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("session-")) << entry.path();
}

// Session file.

TEST_F(TabManagerTest, SessionRoundTrip) {
    {
        auto m = make();
        // Set before the tabs open, so the first page commits with the title "Page A".
        factory_.titles = {{"https://a.test/", "Page A"}};
        auto tabs = open(*m, {"https://a.test/", "https://b.test/"});
        m->togglePin(tabs[0]->id());
        m->selectTab(1);
        // Only a has a title to save; b's entry has no title key.
        EXPECT_EQ(
            sessionBytes(*m),
            R"({"tabs":[{"url":"https://a.test/","pinned":true,"title":"Page A"},{"url":"https://b.test/","pinned":false}],"activeIndex":1})");
    }
    auto restored = make();
    restored->restoreSessionOrOpenHome();
    ASSERT_EQ(restored->tabs().size(), 2u);
    EXPECT_TRUE(restored->tabs()[0]->isPinned.get());
    EXPECT_FALSE(restored->tabs()[1]->isPinned.get());
    EXPECT_EQ(restored->activeTab(), restored->tabs()[1].get());
    // The restored pinned tab is not active, so its page is not loaded, yet it shows the saved
    // title.
    EXPECT_TRUE(page(*restored->tabs()[0]).loads.empty());
    EXPECT_EQ(restored->tabs()[0]->title.get(), "Page A");
    EXPECT_EQ(page(*restored->tabs()[1]).loads, std::vector<std::string>{"https://b.test/"});
    // A second restore adds no tabs.
    restored->restoreSessionOrOpenHome();  // never twice
    EXPECT_EQ(restored->tabs().size(), 2u);
}

TEST_F(TabManagerTest, SessionSkipsTabsWithoutAddress) {
    auto m = make();
    auto tabs = open(*m, {"https://a.test/"});
    // A popup opened on "" has no address and is left out of the file.
    ASSERT_NE(page(*tabs[0]).createRequest(""), nullptr);  // a window the page opened on nothing
    ASSERT_EQ(m->tabs().size(), 2u);
    Tab& c = m->newTab(std::string("https://c.test/"), Select::no);
    queue_.runAll();
    m->selectTab(c.id());
    // c is the third tab but the second one saved, so activeIndex is 1.
    EXPECT_EQ(
        sessionBytes(*m),
        R"({"tabs":[{"url":"https://a.test/","pinned":false},{"url":"https://c.test/","pinned":false}],"activeIndex":1})");
}

TEST_F(TabManagerTest, SavingBeforeTheNewTabIsMirroredWritesTheOthers) {
    auto m = make();
    open(*m, {"https://a.test/"});
    m->session()->flush();
    m->newTab(std::string("https://b.test/"), Select::yes);  // saved on insertion, before its address exists
    m->session()->flush();
    // b is not in the file yet, because it has no address at the moment of the save.
    EXPECT_EQ(test::readFile(sessionPath()),
              R"({"tabs":[{"url":"https://a.test/","pinned":false}],"activeIndex":0})");
}

TEST_F(TabManagerTest, SessionKeepsASuspendedTabsPageAndFollowsNavigations) {
    auto m = make();
    auto tabs = open(*m, {"https://a.test/", "https://b.test/"});
    m->selectTab(1);
    tabs[0]->suspend();
    queue_.runAll();
    ASSERT_TRUE(tabs[0]->isSuspended.get());
    // The suspended tab is saved with the address it held before suspension.
    EXPECT_EQ(
        sessionBytes(*m),
        R"({"tabs":[{"url":"https://a.test/","pinned":false},{"url":"https://b.test/","pinned":false}],"activeIndex":1})");

    // A navigation inside the active tab is saved too, once per burst of changes.
    page(*tabs[1]).commit("https://b.test/next", "Next");
    page(*tabs[1]).commit("https://b.test/last", "Last");
    queue_.runAll();
    // Only the last of the two commits is in the file, with its title.
    EXPECT_EQ(
        sessionBytes(*m),
        R"({"tabs":[{"url":"https://a.test/","pinned":false},{"url":"https://b.test/last","pinned":false,"title":"Last"}],"activeIndex":1})");
}

TEST_F(TabManagerTest, RestoreClampsTheActiveIndexAndKeepsUnparsableEntriesEmpty) {
    // 5 is past the end of three tabs and -1 is before the start, and both are expected to leave
    // the first tab active.
    for (const char* index : {"5", "-1"}) {
        test::writeFile(
            sessionPath(),
            std::string(R"({"activeIndex":)") + index +
                R"(,"tabs":[{"pinned":false,"url":"https://a.test/"},{"url":"not an address","pinned":false},{"url":"https://c.test/","pinned":true}]})");
        auto m = make();
        m->restoreSessionOrOpenHome();
        ASSERT_EQ(m->tabs().size(), 3u) << index;
        EXPECT_EQ(m->activeTab(), m->tabs()[0].get()) << index;
        Tab& empty = *m->tabs()[1];
        // The unreadable address gives a tab that loads nothing, is titled "New Tab", is not
        // suspended, and loads nothing even when shown.
        EXPECT_TRUE(page(empty).loads.empty());
        queue_.runAll();
        m->selectTab(2);
        EXPECT_EQ(page(*m->tabs()[2]).loads, std::vector<std::string>{"https://c.test/"});
        EXPECT_EQ(empty.title.get(), "New Tab");
        EXPECT_FALSE(empty.isSuspended.get());
        m->selectTab(1);
        EXPECT_TRUE(page(empty).loads.empty());
    }
}

TEST_F(TabManagerTest, ARestoredTabKeepsItsAddressUntilItShowsAnotherPage) {
    test::writeFile(
        sessionPath(),
        R"({"tabs":[{"url":"https://a.test/","pinned":false},{"url":"https://b.test/","pinned":false},{"url":"https://c.test/","pinned":false}],"activeIndex":0})");
    factory_.autoCommit = false;
    auto m = make();
    m->restoreSessionOrOpenHome();
    ASSERT_EQ(m->tabs().size(), 3u);
    // A failed first load leaves tab A on the engine's empty document and tab B on none at all;
    // tab C goes somewhere else, which is what it saves from then on.
    PageState blank;
    blank.url = "about:blank";
    // Tab A's page ends on about:blank, and tab B's page is never given any state.
    page(*m->tabs()[0]).setState(blank);
    m->selectTab(2);
    page(*m->tabs()[2]).commit("https://c.test/next", "Next");
    queue_.runAll();
    m->selectTab(1);
    // A and B still save their restored addresses; C saves the address it went to.
    EXPECT_EQ(
        sessionBytes(*m),
        R"({"tabs":[{"url":"https://a.test/","pinned":false},{"url":"https://b.test/","pinned":false},{"url":"https://c.test/next","pinned":false,"title":"Next"}],"activeIndex":1})");

    // A closed restored tab is gone from the session like any other.
    m->closeTab(m->tabs()[0]->id());
    EXPECT_EQ(
        sessionBytes(*m),
        R"({"tabs":[{"url":"https://b.test/","pinned":false},{"url":"https://c.test/next","pinned":false,"title":"Next"}],"activeIndex":0})");
}

struct BrokenCase {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
    // True when the file existed but could not be read, so it is expected to be copied aside.
    bool movedAside;
};

class SessionDecodeFailure : public TabManagerTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(SessionDecodeFailure, OpensOneHomeTabAndKeepsTheBrokenFileAside) {
    const auto& c = GetParam();
    if (c.bytes) test::writeFile(sessionPath(), *c.bytes);
    auto m = make();
    m->restoreSessionOrOpenHome();
    ASSERT_EQ(m->tabs().size(), 1u);
    EXPECT_EQ(m->activeTab(), m->tabs()[0].get());
    EXPECT_EQ(page(*m->tabs()[0]).loads, std::vector<std::string>{kHome});

    queue_.runAll();
    m->session()->flush();
    // The file is rewritten with only the home tab, after any unreadable original was set aside.
    EXPECT_EQ(test::readFile(sessionPath()),
              std::string(R"({"tabs":[{"url":")") + kHome + R"(","pinned":false}],"activeIndex":0})");
    std::vector<fs::path> aside;
    std::string prefix = sessionPath().filename().string() + ".corrupt-";
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        if (entry.path().filename().string().starts_with(prefix)) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), c.movedAside ? 1u : 0u);
    if (c.movedAside) {
        EXPECT_EQ(test::readFile(aside[0]), *c.bytes);
    }
}

// A missing file and a readable file with no tabs both open the home tab without setting anything
// aside; every other case is unreadable and is kept under a ".corrupt-" name.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionDecodeFailure,
    ::testing::Values(
        BrokenCase{"missing", std::nullopt, false},
        BrokenCase{"empty tab list", R"({"tabs":[],"activeIndex":0})", false},
        BrokenCase{"not JSON", "{\"tabs\": [", true}, BrokenCase{"empty file", "", true},
        BrokenCase{"no activeIndex", R"({"tabs":[{"url":"https://a.test/","pinned":false}]})", true},
        BrokenCase{"no pinned", R"({"tabs":[{"url":"https://a.test/"}],"activeIndex":0})", true},
        BrokenCase{"no url", R"({"tabs":[{"pinned":true}],"activeIndex":0})", true},
        BrokenCase{"pinned not boolean",
                   R"({"tabs":[{"url":"https://a.test/","pinned":"yes"}],"activeIndex":0})", true},
        BrokenCase{"url not string", R"({"tabs":[{"url":5,"pinned":false}],"activeIndex":0})", true},
        BrokenCase{"fractional index",
                   R"({"tabs":[{"url":"https://a.test/","pinned":false}],"activeIndex":0.5})", true},
        BrokenCase{"tabs not array", R"({"tabs":{},"activeIndex":0})", true},
        BrokenCase{"top level array", R"([{"url":"https://a.test/","pinned":false}])", true}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(TabManagerTest, ExtraKeysAndAnyKeyOrderAreRead) {
    test::writeFile(
        sessionPath(),
        R"({"version":9,"activeIndex":0,"tabs":[{"pinned":true,"title":"x","url":"https://a.test/"}]})");
    auto m = make();
    m->restoreSessionOrOpenHome();
    ASSERT_EQ(m->tabs().size(), 1u);
    EXPECT_TRUE(m->tabs()[0]->isPinned.get());
    EXPECT_EQ(m->tabs()[0]->title.get(), "x");
    EXPECT_EQ(page(*m->tabs()[0]).loads, std::vector<std::string>{"https://a.test/"});
}

TEST_F(TabManagerTest, ARestoredSessionBuildsOnlyTheActivePage) {
    test::writeFile(
        sessionPath(),
        R"({"tabs":[{"url":"https://a.test/","pinned":false,"title":"Saved A"},{"url":"https://b.test/","pinned":false},)"
        R"({"url":"https://c.test/","pinned":false,"title":7},{"url":"https://d.test/","pinned":false,"title":""}],"activeIndex":1})");
    HistoryService history(dir_ / "history.json");
    auto m = make(Profile::defaultProfile(), &history);
    m->restoreSessionOrOpenHome();
    queue_.runAll();
    ASSERT_EQ(m->tabs().size(), 4u);
    // All four pages are made released, the active one included, before that one is loaded.
    EXPECT_EQ(factory_.releasedMade, 4);
    std::vector<std::string> titles;
    for (const auto& t : m->tabs()) titles.push_back(t->title.get());
    // A missing title, a non-string title (7) and an empty title all fall back to the host name.
    EXPECT_EQ(titles, (std::vector<std::string>{"Saved A", "b.test", "c.test", "d.test"}));
    for (std::size_t i : {0u, 2u, 3u}) {
        EXPECT_TRUE(page(*m->tabs()[i]).isReleased()) << i;
        EXPECT_TRUE(page(*m->tabs()[i]).loads.empty()) << i;
        EXPECT_TRUE(m->tabs()[i]->isSuspended.get()) << i;
    }
    EXPECT_EQ(page(*m->tabs()[1]).loads, std::vector<std::string>{"https://b.test/"});
    EXPECT_TRUE(history.entries().empty()) << "bringing a session back visits nothing";

    // Placeholders are saved as they were read, titles included; a bad title was dropped.
    EXPECT_EQ(
        sessionBytes(*m),
        R"({"tabs":[{"url":"https://a.test/","pinned":false,"title":"Saved A"},{"url":"https://b.test/","pinned":false},)"
        R"({"url":"https://c.test/","pinned":false},{"url":"https://d.test/","pinned":false}],"activeIndex":1})");

    m->selectTab(0);
    EXPECT_EQ(page(*m->tabs()[0]).loads, std::vector<std::string>{"https://a.test/"});
    EXPECT_FALSE(m->tabs()[0]->isSuspended.get());
    // Showing a placeholder loads it, yet it records no visit.
    EXPECT_TRUE(history.entries().empty());
}

TEST_F(TabManagerTest, ASecondWindowStartsAfreshAndTheFileKeepsBothUntilItIsClosed) {
    test::writeFile(sessionPath(), R"({"tabs":[{"url":"https://a.test/","pinned":false},{"url":"https://b.test/","pinned":false}],"activeIndex":1})");
    auto first = make();
    first->restoreSessionOrOpenHome();
    queue_.runAll();
    auto second = make();
    second->restoreSessionOrOpenHome();
    queue_.runAll();
    ASSERT_EQ(first->tabs().size(), 2u);
    EXPECT_EQ(first->activeTab(), first->tabs()[1].get());
    ASSERT_EQ(second->tabs().size(), 1u);
    // The second window finds no unclaimed window in the file and opens the home page.
    EXPECT_EQ(page(*second->tabs()[0]).loads, std::vector<std::string>{kHome});

    open(*second, {"https://c.test/"});
    // Both windows share the file: the second window's tabs go under otherWindows.
    EXPECT_EQ(
        sessionBytes(*first),
        R"({"tabs":[{"url":"https://a.test/","pinned":false},{"url":"https://b.test/","pinned":false}],"activeIndex":1,)"
        R"("otherWindows":[{"tabs":[{"url":"https://search.test/","pinned":false},{"url":"https://c.test/","pinned":false}],"activeIndex":0}]})");

    // After the second window leaves, the next save from the first writes only its own tabs.
    second->leaveSession();
    first->saveSession();
    EXPECT_EQ(
        sessionBytes(*first),
        R"({"tabs":[{"url":"https://a.test/","pinned":false},{"url":"https://b.test/","pinned":false}],"activeIndex":1})");
}

TEST_F(TabManagerTest, EveryWindowOfAFileIsBroughtBackByTheWindowsThatOpenFirst) {
    test::writeFile(
        sessionPath(),
        R"({"tabs":[{"url":"https://a.test/","pinned":false}],"activeIndex":0,"otherWindows":[)"
        R"({"tabs":[],"activeIndex":0},{"tabs":[{"url":"https://b.test/","pinned":true},{"url":"https://c.test/","pinned":false}],"activeIndex":1}]})");
    auto first = make();
    // The first window has claimed its own, and the window with an empty tab list is not counted,
    // so one remains.
    EXPECT_EQ(first->session()->unclaimedWindows(), 1u) << "the window without tabs is not brought back";
    auto second = make();
    auto third = make();
    for (auto* m : {first.get(), second.get(), third.get()}) m->restoreSessionOrOpenHome();
    ASSERT_EQ(first->tabs().size(), 1u);
    EXPECT_EQ(page(*first->tabs()[0]).loads, std::vector<std::string>{"https://a.test/"});
    ASSERT_EQ(second->tabs().size(), 2u);
    EXPECT_TRUE(second->tabs()[0]->isPinned.get());
    EXPECT_EQ(second->activeTab(), second->tabs()[1].get());
    ASSERT_EQ(third->tabs().size(), 1u);
    // Nothing is left for the third window, so it opens the home page.
    EXPECT_EQ(page(*third->tabs()[0]).loads, std::vector<std::string>{kHome});
}

}  // namespace
}  // namespace nuvex
