/*
 * Tests for Tab, run over a FakePage and a ManualQueue. The FakePage records what the tab asks of
 * the engine (loads, reloads, releases, revivals, finds, scripts, back and forward) and emits the
 * engine's signals. The ManualQueue holds the hops that carry page state to the tab's observable
 * fields until runAll drains it. Each test builds a Tab, drives the page through setState, commit,
 * loadStarted and loadFinished, drains the queue where needed, then checks both the tab's fields
 * and what the page was asked to do. State set on the page stays invisible on the tab until the
 * queue runs. Effects of loadStarted and loadFinished are checked without draining.
 */
#include <gtest/gtest.h>

#include <functional>

#include "browser/DownloadManager.h"
#include "browser/Tab.h"
#include "support/ui/FakePage.h"

namespace nuvex {
namespace {

using test::FakePage;
using test::ManualQueue;

class TabTest : public ::testing::Test {
protected:
    // The tab takes ownership of the page, so page_ is taken as a raw observer before the move.
    // journal_ goes to the page, which appends entries such as "stop" and "destroyed".
    TabTest() {
        auto page = std::make_unique<FakePage>(&journal_);
        page_ = page.get();
        tab_ = std::make_unique<Tab>(Profile::defaultProfile(), std::move(page), test::endlessAI(), queue_,
                                     site_);
    }

    // Declared before tab_, so it outlives the tab: members are destroyed in reverse order, which
    // lets the page still write "destroyed" here when tab_ goes.
    std::vector<std::string> journal_;
    ManualQueue queue_;
    SearchSite site_{"https://search.test/"};
    FakePage* page_;
    std::unique_ptr<Tab> tab_;
};

TEST_F(TabTest, PageStateReachesTheTabOneTurnLater) {
    // The field order used throughout is url, title, progress, isLoading, canGoBack, canGoForward,
    // as the checks below bear out. Until the queue runs, the tab still shows its initial state:
    // no address and "New Tab".
    page_->setState({"https://example.com/a", "Example", 0.4, true, true, false});
    EXPECT_FALSE(tab_->url.get().has_value());
    EXPECT_EQ(tab_->title.get(), "New Tab");
    EXPECT_EQ(queue_.pending(), 1u);
    // A second change before the hop runs queues nothing more, so the pending count stays at 1.
    page_->setState({"https://example.com/a", "Example", 0.5, true, true, false});
    EXPECT_EQ(queue_.pending(), 1u);  // one hop carries every change made before it runs

    // The single hop reads the page's latest state, so progress is 0.5, not the 0.4 set first. The
    // secure flag follows the https scheme.
    queue_.runAll();
    EXPECT_EQ(tab_->url.get(), "https://example.com/a");
    EXPECT_EQ(tab_->title.get(), "Example");
    EXPECT_DOUBLE_EQ(tab_->estimatedProgress.get(), 0.5);
    EXPECT_TRUE(tab_->isLoading.get());
    EXPECT_TRUE(tab_->showsProgress.get());
    EXPECT_TRUE(tab_->canGoBack.get());
    EXPECT_FALSE(tab_->canGoForward.get());
    EXPECT_TRUE(tab_->hasSecureConnection.get());
}

struct MirrorCase {
    std::optional<std::string> url;
    std::string pageTitle;
    std::string title;
    bool secure;
};

class TabMirror : public TabTest, public ::testing::WithParamInterface<MirrorCase> {};

// Seeding with "Seed" first makes an expected "New Tab" prove the fallback, not the tab's
// untouched initial title.
TEST_P(TabMirror, TitleFallsBackToHostThenNewTab) {
    const auto& c = GetParam();
    page_->setState({"https://seed.test/", "Seed", 1, false, false, false});
    queue_.runAll();
    page_->setState({c.url, c.pageTitle, 1, false, false, false});
    queue_.runAll();
    EXPECT_EQ(tab_->title.get(), c.title);
    EXPECT_EQ(tab_->hasSecureConnection.get(), c.secure);
    EXPECT_EQ(tab_->url.get(), c.url);
}

INSTANTIATE_TEST_SUITE_P(Table, TabMirror,
                         ::testing::Values(MirrorCase{"https://example.com/x", "Page", "Page", true},
                                           MirrorCase{"HTTPS://Example.com/x", "", "Example.com", true},
                                           MirrorCase{"HtTpS://host.test", "", "host.test", true},
                                           MirrorCase{"http://plain.test/", "", "plain.test", false},
                                           MirrorCase{"file:///tmp/a.html", "", "New Tab", false},
                                           MirrorCase{"about:blank", "", "New Tab", false}));

// The engine shows no address when a first load is stopped before anything arrived, and once the
// page's web process has ended: the tab goes on standing for its page, and Reload loads it.
TEST_F(TabTest, AnEngineShowingNoAddressLeavesTheTabItsPage) {
    struct Case {
        const char* what;
        std::function<void(Tab&, FakePage&)> before;  // up to the moment the engine shows no address
        std::string url, title;
    };
    // Each case brings the tab up to the moment the engine shows no address, then checks which
    // address and title the tab keeps. A committed page keeps its title ("A"); an address never
    // shown falls back to its host.
    const std::vector<Case> cases{
        {"a first load stopped",
         [](Tab& tab, FakePage& page) {
             tab.load("https://slow.test/");
             page.setState({"https://slow.test/", "", 0.1, true, false, false});
         },
         "https://slow.test/", "slow.test"},
        {"a first load stopped before its address was shown",
         [](Tab& tab, FakePage&) { tab.load("https://slow.test/"); }, "https://slow.test/", "slow.test"},
        {"a window the page opened, stopped",
         [](Tab& tab, FakePage&) { tab.expect("https://popup.test/"); }, "https://popup.test/", "popup.test"},
        {"a page whose web process ended",
         [](Tab&, FakePage& page) { page.commit("https://a.test/", "A"); }, "https://a.test/", "A"},
        {"a page left for one that was stopped",
         [](Tab& tab, FakePage& page) {
             page.commit("https://a.test/", "A");
             tab.load("https://slow.test/");
         },
         "https://slow.test/", "slow.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own page and Tab. autoCommit is off, so a load the tab asks for
        // commits only when the test commits it. The shared queue_ is drained inside every case.
        auto owned = std::make_unique<FakePage>();
        FakePage& page = *owned;
        page.autoCommit = false;
        Tab tab(Profile::defaultProfile(), std::move(owned), test::endlessAI(), queue_, site_);
        c.before(tab, page);
        queue_.runAll();
        // An empty state is the engine showing no address at all.
        page.setState({});
        queue_.runAll();
        // value_or("none") turns a lost address into a readable mismatch, not a failed optional
        // comparison.
        EXPECT_EQ(tab.url.get().value_or("none"), c.url);
        EXPECT_EQ(tab.address().value_or("none"), c.url);
        EXPECT_EQ(tab.title.get(), c.title);
        EXPECT_FALSE(tab.showsStartPage());

        // A fresh view comes back to the page, or loads the address when it never had one.
        tab.reload();
        // With no address shown, Reload skips the engine's reload: the page is released once and
        // revived with the kept address.
        EXPECT_EQ(page.reloads, 0);
        EXPECT_EQ(page.releases, 1);
        ASSERT_EQ(page.revivals.size(), 1u);
        EXPECT_EQ(page.revivals[0], c.url);
        EXPECT_FALSE(tab.isSuspended.get());
        // Once the engine shows the address again, the next Reload is the engine's own, and no
        // second release happens.
        page.setState({c.url, "", 1, false, false, false});
        tab.reload();
        EXPECT_EQ(page.reloads, 1) << "with an address shown, Reload is the engine's own";
        EXPECT_EQ(page.releases, 1);
    }
}

// A load the tab asked for that is stopped (or fails) before anything arrives leaves the engine at
// the page before it: the tab stands for the address asked for until another load commits, and
// Reload asks for it again.
TEST_F(TabTest, AnAddressAskedForOverAPageStaysUntilALoadCommits) {
    struct Case {
        const char* what;
        std::string before, beforeTitle;
        std::function<void(Tab&)> ask;
    };
    const std::vector<Case> cases{
        {"typed into a new tab", "https://search.test/", "Search the web",
         [](Tab& tab) { tab.loadOmnibox("slow.test/x"); }},
        {"typed over a page", "https://a.test/", "A", [](Tab& tab) { tab.loadOmnibox("slow.test/x"); }},
        {"loaded over a page", "https://a.test/", "A", [](Tab& tab) { tab.load("https://slow.test/x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto owned = std::make_unique<FakePage>();
        FakePage& page = *owned;
        page.autoCommit = false;
        Tab tab(Profile::defaultProfile(), std::move(owned), test::endlessAI(), queue_, site_);
        page.commit(c.before, c.beforeTitle);
        queue_.runAll();
        c.ask(tab);
        // While loading, the engine names the new address but still carries the old page's title.
        page.loadStarted.emit();
        page.setState({"https://slow.test/x", c.beforeTitle, 0.1, true, false, false});
        queue_.runAll();
        EXPECT_EQ(tab.url.get().value_or("none"), "https://slow.test/x");

        // Stopped: the engine shows the page before again.
        page.setState({c.before, c.beforeTitle, 1, false, false, false});
        // A finish that failed and names no address; unlike the declined load further down, it has
        // no trailing flag.
        page.loadFinished.emit(LoadResult{false, std::nullopt, {}});
        queue_.runAll();
        EXPECT_EQ(tab.url.get().value_or("none"), "https://slow.test/x");
        EXPECT_EQ(tab.address().value_or("none"), "https://slow.test/x");
        EXPECT_EQ(tab.title.get(), "slow.test");
        EXPECT_FALSE(tab.showsStartPage());
        EXPECT_TRUE(tab.awaitsItsPage()) << "the page on screen is the one before";
        // Reload asks the engine to load the kept address again, since the engine is still on the
        // page before.
        tab.reload();
        EXPECT_EQ(page.loads.back(), "https://slow.test/x");
        EXPECT_EQ(page.reloads, 0);

        // Suspended meanwhile, the tab comes back to the address, not to the page before it.
        page.setState({c.before, c.beforeTitle, 1, false, false, false});
        queue_.runAll();
        tab.suspend();
        tab.unsuspendIfNeeded();
        EXPECT_TRUE(page.revivals.empty());
        EXPECT_EQ(page.loads.back(), "https://slow.test/x");
        page.setState({c.before, c.beforeTitle, 1, false, false, false});
        queue_.runAll();
        EXPECT_EQ(tab.url.get().value_or("none"), "https://slow.test/x");

        // Another page that commits is what the tab stands for; Reload is the engine's own again.
        page.commit("https://b.test/", "B");
        queue_.runAll();
        EXPECT_EQ(tab.url.get().value_or("none"), "https://b.test/");
        EXPECT_EQ(tab.title.get(), "B");
        EXPECT_FALSE(tab.awaitsItsPage());
        tab.reload();
        EXPECT_EQ(page.reloads, 1);

        // Back and Forward go elsewhere: the tab stands for the page the engine shows, or goes to.
        for (bool back : {true, false}) {
            // The tab again waits on slow.test/y while the engine stays on b.test.
            tab.load("https://slow.test/y");
            page.setState({"https://b.test/", "B", 1, false, false, false});
            queue_.runAll();
            ASSERT_EQ(tab.url.get().value_or("none"), "https://slow.test/y");
            // With both canGoBack and canGoForward false, the call goes to the engine but the tab
            // keeps standing for the address it waits on.
            back ? tab.goBack() : tab.goForward();  // nowhere to go
            queue_.runAll();
            EXPECT_EQ(tab.url.get().value_or("none"), "https://slow.test/y");
            page.setState({"https://b.test/", "B", 1, false, back, !back});
            back ? tab.goBack() : tab.goForward();
            queue_.runAll();
            // Counts run across the loop. The back pass makes two goBack calls (2); the forward
            // pass adds two goForward calls (2 + 2 = 4).
            EXPECT_EQ(page.backs + page.forwards, back ? 2 : 4) << "the engine is asked either way";
            EXPECT_EQ(tab.url.get().value_or("none"), "https://b.test/");
            EXPECT_EQ(tab.title.get(), "B");
        }
    }
}

// A load declined (it showed nothing new, and no download began) leaves the engine at the page
// before: a tab showing a page stands for it again. A tab whose engine shows no page (a first load)
// keeps the address asked for, as a stopped load does.
TEST_F(TabTest, ALoadDeclinedLeavesATabShowingAPageAtThatPage) {
    struct Case {
        const char* what;
        std::optional<std::string> before;  // the page the engine shows, if any
        std::string expected;
    };
    // The same typed load is declined once over a committed page and once as a first load, with no
    // page committed.
    for (const Case& c : {Case{"over a page", "https://a.test/", "https://a.test/"},
                          Case{"a first load", std::nullopt, "https://slow.test/x"}}) {
        SCOPED_TRACE(c.what);
        auto owned = std::make_unique<FakePage>();
        FakePage& page = *owned;
        page.autoCommit = false;
        Tab tab(Profile::defaultProfile(), std::move(owned), test::endlessAI(), queue_, site_);
        if (c.before) page.commit(*c.before, "A");
        queue_.runAll();
        tab.loadOmnibox("slow.test/x");
        page.loadStarted.emit();
        page.setState({"https://slow.test/x", c.before ? "A" : "", 0.1, true, false, false});
        queue_.runAll();
        ASSERT_EQ(tab.url.get().value_or("none"), "https://slow.test/x");

        page.setState({c.before, c.before ? "A" : "", 1, false, false, false});
        // This differs from the stopped finish above only by the trailing true, and this test
        // shows it is what makes the load a declined one.
        page.loadFinished.emit(LoadResult{false, std::nullopt, {}, true});
        queue_.runAll();
        EXPECT_EQ(tab.url.get().value_or("none"), c.expected);
        // Over a page, the tab returns to "A". On a first load, it keeps the asked address and
        // names it by its host.
        EXPECT_EQ(tab.title.get(), c.before ? "A" : "slow.test");
        // Unlike a stopped load, a declined one leaves the tab not waiting for its page in either
        // case.
        EXPECT_FALSE(tab.awaitsItsPage());
    }
}

// Whatever the home page behind it does (loads, fails, titles itself), a tab that stands there
// is a new tab: the window shows its start page, and its chip says so.
TEST_F(TabTest, AtTheHomePageATabIsANewTab) {
    struct Case {
        std::optional<std::string> url;
        std::string pageTitle;
        std::string title;
        bool startPage;
    };
    // Home-page addresses read as a new tab whatever their scheme, www prefix or page title, even
    // an error title. A query on the search site (?q=cats) is an ordinary page with its own title.
    const std::vector<Case> cases{
        {"https://search.test/", "Search the web", "New Tab", true},
        {"https://www.search.test", "This page couldn't be loaded", "New Tab", true},
        {"http://search.test/", "", "New Tab", true},
        {"https://search.test/?q=cats", "cats at Search", "cats at Search", false},
        {"https://elsewhere.test/", "Elsewhere", "Elsewhere", false},
    };
    // This is checked before any state arrives, on the fixture's fresh tab.
    EXPECT_TRUE(tab_->showsStartPage()) << "a tab that has loaded nothing yet";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.value_or("no address"));
        page_->setState({c.url, c.pageTitle, 1, false, false, false});
        queue_.runAll();
        EXPECT_EQ(tab_->title.get(), c.title);
        EXPECT_EQ(tab_->showsStartPage(), c.startPage);
        EXPECT_EQ(tab_->url.get(), c.url) << "the address is kept";
    }

    // Restored at the home page, a tab reads as new too.
    auto owned = std::make_unique<FakePage>();
    owned->released = true;
    owned->hadView = false;
    Tab restored(Profile::defaultProfile(), std::move(owned), test::endlessAI(), queue_, site_);
    restored.suspendAsPlaceholder("https://search.test/", "Search the web");
    EXPECT_EQ(restored.title.get(), "New Tab");
    EXPECT_TRUE(restored.showsStartPage());
}

struct FinishCase {
    std::optional<std::string> url;
    std::string pageTitle;
    bool ok;
    std::optional<std::pair<std::string, std::string>> recorded;
};

class TabFinish : public TabTest, public ::testing::WithParamInterface<FinishCase> {};

// Progress is shown from loadStarted to loadFinished, and both flip at once, without draining the
// queue. Only a successful finish with an address reports a visit, which also sets progress to
// 1.0.
TEST_P(TabFinish, OnlySuccessfulLoadsWithAnAddressAreVisits) {
    const auto& c = GetParam();
    std::vector<std::pair<std::string, std::string>> visits;
    tab_->onDidFinishNavigation = [&](const std::string& u, const std::string& t) {
        visits.emplace_back(u, t);
    };
    page_->loadStarted.emit();
    EXPECT_TRUE(tab_->showsProgress.get());
    page_->loadFinished.emit(LoadResult{c.ok, c.url, c.pageTitle});
    EXPECT_FALSE(tab_->showsProgress.get());
    if (c.recorded) {
        ASSERT_EQ(visits.size(), 1u);
        EXPECT_EQ(visits[0], *c.recorded);
        EXPECT_DOUBLE_EQ(tab_->estimatedProgress.get(), 1.0);
    } else {
        EXPECT_TRUE(visits.empty());
    }
}

// An empty title makes the visit's title the host ("a.test"). A data: address has no host, so the
// whole address becomes its title. A finish with no address, or a failure, records nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, TabFinish,
    ::testing::Values(FinishCase{"https://a.test/p", "A page", true, std::pair{"https://a.test/p", "A page"}},
                      FinishCase{"https://a.test/p", "", true, std::pair{"https://a.test/p", "a.test"}},
                      FinishCase{"data:text/html,x", "", true,
                                 std::pair{"data:text/html,x", "data:text/html,x"}},
                      FinishCase{std::nullopt, "", true, std::nullopt},
                      // The engine follows a failure with "finished" carrying the previous page.
                      FinishCase{"https://previous.test/", "Previous", false, std::nullopt}));

TEST_F(TabTest, EveryNavigationStartCancelsTheAIRun) {
    test::startEndlessRun(tab_->ai());
    ASSERT_TRUE(tab_->ai().isStreaming());
    page_->loadStarted.emit();
    EXPECT_FALSE(tab_->ai().isStreaming());
    EXPECT_FALSE(tab_->ai().hasTask());

    test::startEndlessRun(tab_->ai());
    tab_->load("https://a.test/");
    EXPECT_FALSE(tab_->ai().hasTask());
}

struct SelectionCase {
    json::Json body;
    double zoom;
    std::string text;
    SelectionRect rect;
};

class TabSelection : public TabTest, public ::testing::WithParamInterface<SelectionCase> {};

// A known selection ("before", 1x1 at 1,1) comes first, so cases that leave the selection alone
// are told apart from cases that clear it.
TEST_P(TabSelection, ParsesTheMessageBody) {
    const auto& c = GetParam();
    page_->zoomFactor = c.zoom;
    page_->selectionMessage.emit(json::Json{{"text", "before"}, {"x", 1}, {"y", 1}, {"w", 1}, {"h", 1}});
    page_->selectionMessage.emit(c.body);
    EXPECT_EQ(tab_->selectionText.get(), c.text);
    EXPECT_EQ(tab_->selectionRect.get(), c.rect);
}

// The rectangle is scaled by the page's zoom: {10,20,30,5} at zoom 2.0 gives {20,40,60,10}, and
// fractions are kept. A missing or non-numeric coordinate empties the rectangle but keeps the
// text. Empty or non-string text empties both.
INSTANTIATE_TEST_SUITE_P(
    Table, TabSelection,
    ::testing::Values(
        SelectionCase{
            {{"text", "abc"}, {"x", 10}, {"y", 20}, {"w", 30}, {"h", 5}}, 2.0, "abc", {20, 40, 60, 10}},
        SelectionCase{
            {{"text", "abc"}, {"x", 1.5}, {"y", 2}, {"w", 3}, {"h", 4}}, 1.0, "abc", {1.5, 2, 3, 4}},
        SelectionCase{{{"text", "abc"}, {"x", 10}, {"y", 20}, {"w", 30}}, 2.0, "abc", {}},
        SelectionCase{{{"text", "abc"}, {"x", "10"}, {"y", 20}, {"w", 30}, {"h", 5}}, 1.0, "abc", {}},
        SelectionCase{{{"text", ""}, {"x", 10}, {"y", 20}, {"w", 30}, {"h", 5}}, 1.0, "", {}},
        SelectionCase{{{"text", 42}, {"x", 10}, {"y", 20}, {"w", 30}, {"h", 5}}, 1.0, "", {}},
        // Bodies that are not objects change nothing.
        SelectionCase{json::Json("abc"), 1.0, "before", {1, 1, 1, 1}},
        SelectionCase{json::Json::array({"abc", 1}), 1.0, "before", {1, 1, 1, 1}},
        SelectionCase{json::Json(), 1.0, "before", {1, 1, 1, 1}}));

TEST_F(TabTest, FindWithEmptyQueryClearsTheSelectionAndReportsFalse) {
    std::vector<bool> results;
    // An empty query answers false at once, asks the engine for no find, and runs one script that
    // clears the page's selection.
    tab_->find("", FindDirection::forward, [&](bool found) { results.push_back(found); });
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_TRUE(page_->finds.empty());
    ASSERT_EQ(page_->scripts.size(), 1u);
    EXPECT_EQ(page_->scripts[0], "window.getSelection && window.getSelection().removeAllRanges(); null");

    // A real query passes its direction to the engine, and the callback fires only when the engine
    // answers through done.
    tab_->find("word", FindDirection::backward, [&](bool found) { results.push_back(found); });
    ASSERT_EQ(page_->finds.size(), 1u);
    EXPECT_EQ(page_->finds[0].direction, FindDirection::backward);
    page_->finds[0].done(true);
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
}

TEST_F(TabTest, AFindAnswerThatArrivesAfterTheTabNavigatedIsDropped) {
    std::vector<bool> results;
    tab_->find("word", FindDirection::forward, [&](bool found) { results.push_back(found); });
    tab_->find("other", FindDirection::forward, [&](bool found) { results.push_back(found); });
    ASSERT_EQ(page_->finds.size(), 2u);
    // The commit happens while both finds are pending, so both answers belong to the page that was
    // left.
    page_->commit("https://example.com/next", "Next");
    // Both answers come from the page that was left; neither may land on the new one.
    page_->finds[0].done(true);
    page_->finds[1].done(false);
    EXPECT_TRUE(results.empty());

    // After navigating, a fresh find is answered normally; it is the third recorded find,
    // finds[2].
    tab_->find("word", FindDirection::forward, [&](bool found) { results.push_back(found); });
    page_->finds[2].done(true);
    EXPECT_EQ(results, std::vector<bool>{true});
}

TEST_F(TabTest, SuspendedTabReleasesItsPageKeepsShowingItAndComesBackToIt) {
    tab_->suspend();  // no address yet: nothing to keep
    EXPECT_FALSE(tab_->isSuspended.get());
    EXPECT_EQ(page_->releases, 0);

    // Once a page is committed, suspend releases it without loading any document over it. The tab
    // goes on showing that page's address, title and secure state.
    page_->commit("https://a.test/doc", "Doc");
    queue_.runAll();
    tab_->suspend();
    queue_.runAll();
    EXPECT_TRUE(tab_->isSuspended.get());
    EXPECT_TRUE(page_->isReleased());
    EXPECT_EQ(page_->loads, std::vector<std::string>{}) << "no document replaces the page";
    EXPECT_EQ(tab_->suspendedURL(), "https://a.test/doc");
    EXPECT_EQ(tab_->url.get(), "https://a.test/doc");
    EXPECT_EQ(tab_->title.get(), "Doc");
    EXPECT_TRUE(tab_->hasSecureConnection.get());

    // Coming back revives the released page with its address rather than loading it anew. A second
    // call finds nothing to do and adds no revival.
    tab_->unsuspendIfNeeded();
    EXPECT_FALSE(tab_->isSuspended.get());
    EXPECT_FALSE(tab_->suspendedURL().has_value());
    EXPECT_FALSE(page_->isReleased());
    EXPECT_EQ(page_->revivals, std::vector<std::string>{"https://a.test/doc"});
    EXPECT_TRUE(page_->loads.empty()) << "the page came back, not a new load";
    tab_->unsuspendIfNeeded();
    EXPECT_EQ(page_->revivals.size(), 1u);
}

TEST_F(TabTest, SuspendingAndComingBackAreNoVisits) {
    std::vector<std::string> visits;
    tab_->onDidFinishNavigation = [&](const std::string& url, const std::string&) { visits.push_back(url); };
    page_->commit("https://a.test/", "A");
    queue_.runAll();
    tab_->suspend();
    tab_->unsuspendIfNeeded();  // the page reports its load again
    queue_.runAll();
    EXPECT_EQ(visits, std::vector<std::string>{"https://a.test/"});

    // Only that one load is quiet: the user's next navigations count, the same page included.
    page_->commit("https://a.test/", "A");
    tab_->load("https://b.test/");
    EXPECT_EQ(visits, (std::vector<std::string>{"https://a.test/", "https://a.test/", "https://b.test/"}));

    // A load the user starts while the page is coming back counts as well.
    tab_->suspend();
    // With autoCommit off, the revival never finishes. The user's load and its commit during that
    // time still count, which makes four visits.
    page_->autoCommit = false;
    tab_->unsuspendIfNeeded();
    tab_->load("https://b.test/");
    page_->commit("https://b.test/", "B");
    EXPECT_EQ(visits.size(), 4u);
}

TEST_F(TabTest, APlaceholderStandsForItsAddressUntilFirstResumed) {
    struct Case {
        std::optional<std::string> savedTitle;
        const char* address;
        const char* shown;
    };
    // The title is the saved one if non-empty, otherwise the host, with "New Tab" for a file:
    // address. The secure flag follows the https: prefix of the address.
    for (const Case& c : {Case{"Saved", "https://a.test/x", "Saved"}, Case{std::nullopt, "https://a.test/x", "a.test"},
                          Case{"", "http://b.test/", "b.test"}, Case{std::nullopt, "file:///tmp/x.html", "New Tab"}}) {
        auto owned = std::make_unique<FakePage>();
        FakePage& page = *owned;
        page.released = true;
        page.hadView = false;
        std::vector<std::string> visits;
        Tab tab(Profile::defaultProfile(), std::move(owned), test::endlessAI(), queue_, site_);
        tab.onDidFinishNavigation = [&](const std::string& url, const std::string&) { visits.push_back(url); };
        tab.suspendAsPlaceholder(c.address, c.savedTitle);
        EXPECT_TRUE(tab.isSuspended.get()) << c.shown;
        EXPECT_EQ(tab.url.get(), c.address);
        EXPECT_EQ(tab.title.get(), c.shown);
        EXPECT_EQ(tab.hasSecureConnection.get(), std::string(c.address).starts_with("https:"));
        queue_.runAll();

        // The page never had a view, so coming back loads the address instead of reviving it, and
        // that load is no visit.
        tab.unsuspendIfNeeded();
        queue_.runAll();
        EXPECT_EQ(page.loads, std::vector<std::string>{c.address});
        EXPECT_TRUE(visits.empty()) << "a restored tab shown again is no visit";
        EXPECT_FALSE(tab.isSuspended.get());
    }
}

// An address handed in to be opened waits as a placeholder too, but the user has never seen it:
// its first load is a visit, whatever wakes it; coming back to it later is none.
TEST_F(TabTest, AHandedInPlaceholdersFirstLoadIsAVisit) {
    auto owned = std::make_unique<FakePage>();
    FakePage& page = *owned;
    page.released = true;
    page.hadView = false;
    std::vector<std::string> visits;
    Tab tab(Profile::defaultProfile(), std::move(owned), test::endlessAI(), queue_, site_);
    tab.onDidFinishNavigation = [&](const std::string& url, const std::string&) { visits.push_back(url); };
    // handedIn differs from the default placeholder: its first load is reported as a visit.
    tab.suspendAsPlaceholder("https://a.test/x", std::nullopt, Tab::Placeholder::handedIn);
    EXPECT_EQ(tab.title.get(), "a.test");
    tab.unsuspendIfNeeded();
    queue_.runAll();
    EXPECT_EQ(page.loads, std::vector<std::string>{"https://a.test/x"});
    EXPECT_EQ(visits, std::vector<std::string>{"https://a.test/x"});

    // Once shown, the tab comes back through a revival, and that load is not counted.
    tab.suspend();
    tab.unsuspendIfNeeded();
    queue_.runAll();
    EXPECT_EQ(page.revivals.size(), 2u);
    EXPECT_EQ(visits.size(), 1u) << "coming back is no visit";
}

TEST_F(TabTest, TheKeptTitleIsThePagesOwn) {
    // Neither "New Tab" nor the host fallback ("a.test") is kept; only a title the page gave
    // itself is.
    EXPECT_EQ(tab_->keptTitle(), std::nullopt);  // "New Tab"
    page_->commit("https://a.test/", "");
    queue_.runAll();
    EXPECT_EQ(tab_->title.get(), "a.test");
    EXPECT_EQ(tab_->keptTitle(), std::nullopt);
    page_->commit("https://a.test/", "Real");
    queue_.runAll();
    EXPECT_EQ(tab_->keptTitle(), "Real");
    EXPECT_EQ(tab_->ownTitle(), "Real");

    // Back to another address, whose page has not arrived: the engine names the address and still
    // gives the title of the page it leaves, which stays in sight but is kept for neither.
    page_->setState({"https://b.test/", "Real", 0.1, true, true, false, false, false, true});
    queue_.runAll();
    EXPECT_EQ(tab_->url.get().value_or("none"), "https://b.test/");
    EXPECT_EQ(tab_->title.get(), "Real");
    EXPECT_EQ(tab_->keptTitle(), std::nullopt);
    EXPECT_EQ(tab_->ownTitle(), "b.test");
    // An address the tab was asked for is named by its host until its page arrives.
    page_->autoCommit = false;
    // The engine still reports the left page's title "Real", but a tab-requested address shows its
    // host.
    tab_->loadOmnibox("c.test");
    page_->setState({"https://c.test/", "Real", 0.1, true, true, false, false, false, true});
    queue_.runAll();
    EXPECT_EQ(tab_->title.get(), "c.test");
    EXPECT_EQ(tab_->keptTitle(), std::nullopt);
    EXPECT_EQ(tab_->ownTitle(), "c.test");

    // After a real commit, the page's own title is kept again, and suspending does not lose it.
    page_->commit("https://a.test/", "Real");
    queue_.runAll();
    tab_->suspend();
    EXPECT_EQ(tab_->keptTitle(), "Real");
}

TEST_F(TabTest, LoadOmniboxResumesAndLoadsTheResolvedAddress) {
    page_->commit("https://a.test/", "A");
    queue_.runAll();
    tab_->suspend();
    // Loading from the omnibox brings a suspended tab back. Text that is not an address is trimmed
    // and sent to the search site encoded: "  C++ tips " becomes q=C%2B%2B%20tips, with "+" as %2B
    // and the space as %20.
    tab_->loadOmnibox("  C++ tips ");
    EXPECT_FALSE(tab_->isSuspended.get());
    EXPECT_EQ(page_->loads.back(), "https://search.test/?q=C%2B%2B%20tips");
    tab_->loadOmnibox("example.org/x");
    EXPECT_EQ(page_->loads.back(), "https://example.org/x");
}

TEST_F(TabTest, CloseTearsDownBeforeThePageGoesAndCutsEveryHandler) {
    int closes = 0, visits = 0, finds = 0;
    tab_->onClose = [&] { ++closes; };
    tab_->onDidFinishNavigation = [&](const std::string&, const std::string&) { ++visits; };
    tab_->find("x", FindDirection::forward, [&](bool) { ++finds; });
    // A mirror hop queued before close must have no effect when the queue drains afterwards.
    page_->stateChanged.emit();  // a mirror hop is queued
    test::startEndlessRun(tab_->ai());
    // The page's stop hook records whether the AI task is still alive when stop runs. The expected
    // "AI stopped" shows the tab cancels the AI before stopping the page.
    page_->onStop = [&] { journal_.push_back(tab_->ai().hasTask() ? "AI still running" : "AI stopped"); };

    tab_->close();
    EXPECT_EQ(journal_, (std::vector<std::string>{"stop", "AI stopped"}));

    // Every signal after close is ignored: the commit reports no visit, the close request and
    // selection are dropped, and the pending find's answer never reaches its callback.
    page_->commit("https://late.test/", "Late");
    page_->closeRequest.emit();
    page_->selectionMessage.emit(json::Json{{"text", "late"}});
    page_->finds[0].done(true);
    EXPECT_FALSE(page_->createRequest);
    queue_.runAll();
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(finds, 0);
    EXPECT_EQ(tab_->selectionText.get(), "");
    EXPECT_FALSE(tab_->url.get().has_value());

    // Destroying the tab destroys the page it owns, which writes "destroyed" last into the
    // still-living journal_.
    tab_.reset();
    EXPECT_EQ(journal_.back(), "destroyed");
}

}  // namespace
}  // namespace nuvex
