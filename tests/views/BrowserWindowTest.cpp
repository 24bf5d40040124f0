/*
 * Drives whole browser windows built over the fixture's fake pages, with a real environment and a
 * real theme engine, and checks what each window shows and how it reacts. Tests build windows
 * through make or show, which keep them in the fixture's list so TearDown can close them, settle
 * the main context and flush the theme store. Changes reach the windows through the theme (layout,
 * selected theme), the window's WindowState flags, menu actions or commits on the fake pages, and
 * the shared queue is run before each check. WindowSlotsTest passes slot factories that return
 * named empty boxes and keep the callbacks the view hands them, so tests can call those callbacks
 * to close panels or open history entries.
 */
#include <gtest/gtest.h>

#include "TabsFixture.h"
#include "app/AppEnvironment.h"
#include "app/WindowState.h"
#include "design/ThemeEngine.h"
#include "features/BookmarksService.h"
#include "views/SheetWindow.h"
#include "views/ThemeStyle.h"
#include "views/app/BrowserWindow.h"
#include "views/app/MenuCommands.h"
#include "views/browser/BookmarksBarView.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/StartPageView.h"
#include "views/browser/TabBarView.h"
#include "views/browser/TabChip.h"
#include "views/browser/ToolbarView.h"
#include "views/browser/VerticalTabBarView.h"

namespace nuvex {
namespace {

// Browser windows over fake pages, with the real environment, theme engine and stores in a
// temporary data folder.
class BrowserWindowTest : public test::TabsFixture {
protected:
    // Windows are closed before the list releases them, and pending main-loop work then runs while
    // the fixture's theme, environment and pages still exist. The theme is flushed last so its
    // writes into the temporary folder finish.
    void TearDown() override {
        for (auto& w : windows) w->close();
        windows.clear();
        test::settleMainContext();
        theme.flush();
    }

    // Builds a window for `profile` without showing it. The returned reference stays valid until
    // TearDown or until a test clears `windows`. Every window shares the fixture's pages, queue,
    // site and data folder, the AI factory returns a fresh test::endlessAI() on each call, and
    // downloads go to a Downloads folder under the data home.
    BrowserWindow& make(const Profile& profile) {
        windows.push_back(std::make_unique<BrowserWindow>(
            profile, WindowServices{theme, env,
                                    TabServices{pages, queue, [] { return test::endlessAI(); }, dataHome(),
                                                site, dataHome() / "Downloads"}}));
        return *windows.back();
    }
    // Shows the window at 1200×800, then runs the queue and settles the main context, so session
    // restore and the first-turn focus hand-over are done before the test looks. A failed show is
    // only a non-fatal failure, and the window is still returned.
    BrowserWindow& show(const Profile& profile = Profile::defaultProfile()) {
        BrowserWindow& w = make(profile);
        EXPECT_TRUE(test::showAndSettle(w, 1200, 800));
        queue.runAll();
        test::settleMainContext();
        return w;
    }

    // Held by shared_ptr and handed to every window, so tests reach the same bookmarks store the
    // windows use.
    std::shared_ptr<AppEnvironment> env = std::make_shared<AppEnvironment>(dataHome());
    // Stored under the temporary data folder for the default profile. Tests change its layout and
    // selection to watch windows that are already shown follow along.
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    // Declared last, so any windows still here are destroyed before the theme and environment they
    // refer to.
    std::vector<std::unique_ptr<BrowserWindow>> windows;
};

// Whether `widget` (or a part of it, as an entry's text) is its window's focus widget; unlike
// has_focus() this holds also while another application has the keyboard.
bool holdsFocus(Gtk::Window& window, Gtk::Widget& widget) {
    Gtk::Widget* focus = window.get_focus();
    // is_ancestor(widget) also covers focus sitting inside `widget`, such as an entry's inner text
    // child.
    return focus && (focus == &widget || focus->is_ancestor(widget));
}

// Screenshots are for people to look at; one that could not be taken fails nothing.
void capture(BrowserWindow& w, const std::string& name) {
    test::captureWindow(w, name);
}

TEST_F(BrowserWindowTest, ARestoredSessionShowsItsWaitingTabsByTheirSavedTitles) {
    // Three tabs with the middle one active. The middle one has no saved title, so its chip is
    // expected to show its host, b.test.
    test::writeFile(SessionFile::fileFor(dataHome(), Profile::defaultProfile()),
              R"({"tabs":[{"url":"https://a.test/","pinned":false,"title":"Saved article"},)"
              R"({"url":"https://b.test/docs","pinned":false},{"url":"https://c.test/","pinned":false,"title":"Recipes"}],)"
              R"("activeIndex":1})");
    BrowserWindow& w = show();
    BrowserWindowView& v = w.view();
    ASSERT_EQ(v.tabManager().tabs().size(), 3u);
    ASSERT_NE(v.tabBar(), nullptr);
    std::vector<std::string> titles;
    std::vector<double> opacities;
    for (TabChip* chip : v.tabBar()->chips()) {
        titles.push_back(chip->titleLabel().get_text());
        opacities.push_back(chip->get_opacity());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Saved article", "b.test", "Recipes"}));
    // Only the active chip is fully opaque, and the two waiting tabs are dimmed.
    EXPECT_EQ(opacities[1], 1.0);
    EXPECT_LT(opacities[0], 1.0);
    EXPECT_LT(opacities[2], 1.0);
    EXPECT_EQ(pages.releasedMade, 3);
    // Only the active tab loaded its address. The waiting tab at index 0 has loaded nothing yet.
    EXPECT_TRUE(pageOf(*v.tabManager().tabs()[0]).loads.empty());
    EXPECT_EQ(pageOf(*v.tabManager().tabs()[1]).loads, std::vector<std::string>{"https://b.test/docs"});
    capture(w, "window-restored-session");
}

TEST_F(BrowserWindowTest, ANewWindowOpensHomeOnTheStartPageWithFocusOffTheAddressBar) {
    BrowserWindow& w = show();
    BrowserWindowView& v = w.view();
    ASSERT_EQ(v.tabManager().tabs().size(), 1u);
    EXPECT_NE(v.startPage(), nullptr);
    ASSERT_NE(v.toolbar(), nullptr);
    EXPECT_FALSE(v.toolbar()->omnibox().isEditing());
    // An ordinary window carries the fixed product title, while a private one shows "Private" (see
    // the scheme test).
    EXPECT_EQ(w.get_title(), "Kelvo Nuvex");
    int minWidth = 0, minHeight = 0;
    // The view asks for at least 900×600.
    v.get_size_request(minWidth, minHeight);
    EXPECT_EQ(minWidth, 900);
    EXPECT_EQ(minHeight, 600);
    // The window state's weak link resolves to this window's own tab manager.
    EXPECT_EQ(v.windowState().tabManager.lock().get(), &v.tabManager());
    // A normal profile records history, and the private-window test expects null here.
    EXPECT_NE(v.tabManager().history(), nullptr);
    capture(w, "window-light-top");
}

TEST_F(BrowserWindowTest, WithoutTabsThereIsNoToolbarButTheTabListStillOpensOne) {
    // With tabs on the left and the window never shown, there are no tabs, no toolbar and no
    // content. The vertical list's new-tab button is the only way in, and clicking it builds both
    // the toolbar and a start page.
    theme.updateLayout([](LayoutSettings& l) { l.tabPosition = TabPosition::left; });
    BrowserWindow& w = make(Profile::defaultProfile());  // never shown: no session restored
    BrowserWindowView& v = w.view();
    EXPECT_TRUE(v.tabManager().tabs().empty());
    EXPECT_EQ(v.toolbar(), nullptr);
    EXPECT_EQ(v.content(), nullptr);
    ASSERT_NE(v.verticalTabBar(), nullptr);
    test::click(v.verticalTabBar()->newTabButton());
    queue.runAll();
    ASSERT_EQ(v.tabManager().tabs().size(), 1u);
    EXPECT_NE(v.toolbar(), nullptr);
    EXPECT_NE(v.startPage(), nullptr);
}

TEST_F(BrowserWindowTest, AWindowDestroyedRightAfterItIsShownLeavesNoWorkBehindThatReachesIt) {
    BrowserWindow& w = make(Profile::defaultProfile());
    w.present();
    ASSERT_TRUE(w.get_mapped());
    // Gone in the same turn it was shown in: the focus hand-over it scheduled must not run on it.
    windows.clear();
    // Runs whatever the window scheduled when it was presented. Work that still reached the
    // destroyed window would crash here, so reaching SUCCEED is the check.
    test::settleMainContext();
    SUCCEED();
}

// A new window hands the keyboard to its content a turn after it appears. Someone quick (or a
// slow machine) may ask for the address bar before that turn: the hand-over must not take the
// field away from them again.
TEST_F(BrowserWindowTest, TheAddressBarAskedForAsTheWindowAppearsKeepsTheKeyboard) {
    struct Case {
        const char* name;
        Command command;
        // Expected value of omnibox.returnAsks() after the command: true only for Quick AI Ask.
        bool asks;
    };
    for (const Case& c : {Case{"Quick AI Ask", Command::quickAIAsk, true},
                          Case{"Focus Address Bar", Command::focusAddressBar, false}}) {
        SCOPED_TRACE(c.name);
        BrowserWindow& w = make(Profile::defaultProfile());
        w.set_default_size(1200, 800);
        w.present();
        ASSERT_TRUE(w.get_mapped());
        // The command runs right after present, before the hand-over scheduled for the next turn.
        // The settles and the queue run that follow let the hand-over happen, and the field must
        // still be editing and focused afterwards.
        w.perform(c.command);
        test::settleMainContext();
        queue.runAll();
        test::settleMainContext();
        OmniboxView& omnibox = w.view().toolbar()->omnibox();
        EXPECT_TRUE(omnibox.isEditing());
        EXPECT_TRUE(holdsFocus(w, omnibox.field()));
        EXPECT_EQ(omnibox.returnAsks(), c.asks);
        // Each case closes its own window so the next case starts from a fresh one. The list keeps
        // owning it until TearDown.
        w.close();
        test::settleMainContext();
    }
}

// Without anyone asking for the field, a new window hands the keyboard to what it shows: the start
// page's field, or the page (here a fake without a view, so nothing), never the address bar GTK
// would pick as the first focusable widget.
TEST_F(BrowserWindowTest, ANewWindowOnTheStartPageHandsTheKeyboardToItsField) {
    BrowserWindow& w = show();
    ASSERT_NE(w.view().startPage(), nullptr);
    EXPECT_TRUE(holdsFocus(w, w.view().startPage()->field()));
    EXPECT_FALSE(w.view().toolbar()->omnibox().isEditing());
}

TEST_F(BrowserWindowTest, ANewWindowOnAPageLeavesTheAddressBarAlone) {
    // A one-tab session on a web address, so the window opens on page content rather than on the
    // start page.
    test::writeFile(SessionFile::fileFor(dataHome(), Profile::defaultProfile()),
                    R"({"tabs":[{"url":"https://a.test/","pinned":false}],"activeIndex":0})");
    BrowserWindow& w = show();
    ASSERT_EQ(w.view().startPage(), nullptr);
    ASSERT_NE(w.view().toolbar(), nullptr);
    EXPECT_FALSE(w.view().toolbar()->omnibox().isEditing());
    // Neither the omnibox nor anything else inside the toolbar holds the window's focus.
    EXPECT_FALSE(holdsFocus(w, *w.view().toolbar()));
}

TEST_F(BrowserWindowTest, StartPageShowsForTheHomeAddressInEverySpelling) {
    BrowserWindow& w = show();
    BrowserWindowView& v = w.view();
    Tab& tab = *v.tabManager().activeTab();
    struct Case {
        std::string url;
        bool start;
    };
    for (const auto& c : std::vector<Case>{{"https://search.test", true},
                                           {"https://www.search.test/", true},
                                           {"https://search.test/?q=cats", false},
                                           {"https://elsewhere.test/", false},
                                           {"https://search.test/", true}}) {
        // Committing an address on the tab's fake page and then running the queue makes the view
        // pick its content again.
        pageOf(tab).commit(c.url, "");
        queue.runAll();
        // Exactly one of the start page and the web content is present for each address.
        EXPECT_EQ(v.startPage() != nullptr, c.start) << c.url;
        EXPECT_EQ(v.webContent() != nullptr, !c.start) << c.url;
    }
}

TEST_F(BrowserWindowTest, SubmittingFromTheStartPageLoadsIntoTheActiveTab) {
    BrowserWindow& w = show();
    BrowserWindowView& v = w.view();
    Tab& tab = *v.tabManager().activeTab();
    v.startPage()->field().set_text("  example.org  ");
    test::pressReturn(v.startPage()->field());
    queue.runAll();
    // The submit reuses the active tab instead of opening another.
    EXPECT_EQ(v.tabManager().tabs().size(), 1u);
    EXPECT_EQ(pageOf(tab).loads.back(), "https://example.org");
    EXPECT_EQ(v.startPage(), nullptr);
    // A new tab opens on the start page again.
    test::click(v.toolbar()->newTabButton());
    queue.runAll();
    EXPECT_EQ(v.tabManager().tabs().size(), 2u);
    EXPECT_NE(v.startPage(), nullptr);
}

TEST_F(BrowserWindowTest, PrivateWindowsAreDarkAndMainWindowsFollowTheTheme) {
    // Starting from the light theme, so the private window being dark is not just the theme's
    // doing.
    theme.select("nuvex-light");
    BrowserWindow& main = show();
    BrowserWindow& priv = show(Profile::privateProfile());
    EXPECT_EQ(main.scheme(), BrowserWindow::Scheme::light);
    EXPECT_EQ(priv.scheme(), BrowserWindow::Scheme::dark);
    EXPECT_TRUE(priv.has_css_class("nuvex-scheme-dark"));
    EXPECT_EQ(priv.get_title(), "Private");
    EXPECT_EQ(priv.view().tabManager().history(), nullptr) << "a private window records no history";
    // Switching the theme moves the main window to dark at once. Switching back leaves the private
    // window dark, because it does not follow the theme.
    theme.select("nuvex-dark");
    EXPECT_EQ(main.scheme(), BrowserWindow::Scheme::dark);
    capture(main, "window-dark");
    theme.select("nuvex-light");
    EXPECT_EQ(priv.scheme(), BrowserWindow::Scheme::dark);
    capture(priv, "window-private");
}

TEST_F(BrowserWindowTest, BookmarksBarFollowsTheLayoutButNeverShowsInPrivate) {
    theme.updateLayout([](LayoutSettings& l) { l.showBookmarksBar = true; });
    BrowserWindow& main = show();
    BrowserWindow& priv = show(Profile::privateProfile());
    EXPECT_NE(main.view().bookmarksBar(), nullptr);
    EXPECT_EQ(priv.view().bookmarksBar(), nullptr);
    // Toggling a bookmark in the shared store puts a chip on the open main window's bar straight
    // away.
    env->bookmarks().toggle("Docs", "https://docs.test/");
    ASSERT_EQ(main.view().bookmarksBar()->chips().size(), 1u);
    // Clicking the chip loads its address into the active tab.
    test::click(*main.view().bookmarksBar()->chips()[0]);
    queue.runAll();
    EXPECT_EQ(pageOf(*main.view().tabManager().activeTab()).loads.back(), "https://docs.test/");
    theme.updateLayout([](LayoutSettings& l) { l.showBookmarksBar = false; });
    // Turning the layout setting off removes the bar from the live window.
    EXPECT_EQ(main.view().bookmarksBar(), nullptr);
    // Writes the store's pending changes before the temporary folder goes away.
    env->bookmarks().flush();
}

TEST_F(BrowserWindowTest, TabPositionSwapsTheTabBarLive) {
    BrowserWindow& w = show();
    EXPECT_NE(w.view().tabBar(), nullptr);
    EXPECT_EQ(w.view().verticalTabBar(), nullptr);
    // Changing the tab position replaces the top bar with a vertical one in a window already
    // shown, and the new list's button still adds tabs. Moving the tabs back to the top restores
    // the top bar.
    theme.updateLayout([](LayoutSettings& l) { l.tabPosition = TabPosition::left; });
    EXPECT_EQ(w.view().tabBar(), nullptr);
    ASSERT_NE(w.view().verticalTabBar(), nullptr);
    test::click(w.view().verticalTabBar()->newTabButton());
    queue.runAll();
    EXPECT_EQ(w.view().tabManager().tabs().size(), 2u);
    capture(w, "window-left-tabs");
    theme.updateLayout([](LayoutSettings& l) { l.tabPosition = TabPosition::top; });
    EXPECT_NE(w.view().tabBar(), nullptr);
}

TEST_F(BrowserWindowTest, MenuCommandsActOnTheirOwnWindowOnly) {
    BrowserWindow& a = show();
    BrowserWindow& b = show(Profile::privateProfile());
    WindowState& ws = b.view().windowState();
    TabManager& tabsB = b.view().tabManager();

    // Two new tabs on window b give it three, while window a keeps its single tab.
    b.activate_action("win.new-tab");
    b.activate_action("win.new-tab");
    queue.runAll();
    EXPECT_EQ(tabsB.tabs().size(), 3u);
    EXPECT_EQ(a.view().tabManager().tabs().size(), 1u);

    // show-tab-N counts from 1. Asking for the fifth of three tabs keeps the third active.
    b.activate_action("win.show-tab-5");
    EXPECT_EQ(tabsB.activeTabID.get(), tabsB.tabs()[2]->id()) << "an index past the end changes nothing";
    b.activate_action("win.show-tab-1");
    EXPECT_EQ(tabsB.activeTabID.get(), tabsB.tabs()[0]->id());
    b.activate_action("win.show-last-tab");
    EXPECT_EQ(tabsB.activeTabID.get(), tabsB.tabs()[2]->id());

    struct Flag {
        const char* action;
        Published<bool>& flag;
        std::vector<bool> after;  // the flag after each of two presses
    };
    // Sheets (history, bookmarks manager, customize) only open on a press and stay open on the
    // second press. Downloads, find and the AI sidebar toggle instead.
    const std::vector<Flag> flags{
        {"win.history", ws.showHistory, {true, true}},
        {"win.bookmarks-manager", ws.showBookmarksManager, {true, true}},
        {"win.customize", ws.showCustomize, {true, true}},
        {"win.downloads", ws.showDownloads, {true, false}},
        {"win.find-in-page", ws.showFindBar, {true, false}},
        {"win.toggle-ai-sidebar", ws.showAISidebar, {true, false}},
    };
    for (const auto& f : flags) {
        for (bool expected : f.after) {
            b.activate_action(f.action);
            EXPECT_EQ(f.flag.get(), expected) << f.action;
        }
    }
    // Lowers the sheet flags the presses left raised before the focus checks.
    ws.showHistory.set(false);
    ws.showBookmarksManager.set(false);
    ws.showCustomize.set(false);

    // Focus requests are counted by a token. Each focus-address-bar or quick-ai-ask press adds
    // one, and quick AI ask leaves an open sidebar open.
    const int token = ws.omniboxFocusToken.get();
    b.activate_action("win.focus-address-bar");
    EXPECT_EQ(ws.omniboxFocusToken.get(), token + 1);
    ws.showAISidebar.set(true);
    b.activate_action("win.quick-ai-ask");
    EXPECT_TRUE(ws.showAISidebar.get());
    EXPECT_EQ(ws.omniboxFocusToken.get(), token + 2);
    // Settling first lets the omnibox act on the raised token before it is checked.
    test::settleMainContext();
    EXPECT_TRUE(b.view().toolbar()->omnibox().isEditing());

    // Closing a tab in b leaves two, and nothing done to b reached window a's flags or tabs.
    b.activate_action("win.close-tab");
    EXPECT_EQ(tabsB.tabs().size(), 2u);
    EXPECT_FALSE(a.view().windowState().showHistory.get());
    EXPECT_EQ(a.view().tabManager().tabs().size(), 1u);
}

TEST_F(BrowserWindowTest, BookmarkCommandTogglesTheActivePage) {
    BrowserWindow& w = show();
    Tab& tab = *w.view().tabManager().activeTab();
    // The last fake page made belongs to the window's only tab. Committing gives it the address
    // and title the bookmark should take.
    pages.pages.back()->commit("https://page.test/a", "Page A");
    queue.runAll();
    w.activate_action("win.bookmark-page");
    ASSERT_EQ(env->bookmarks().bookmarks().size(), 1u);
    EXPECT_EQ(env->bookmarks().bookmarks()[0].url, "https://page.test/a");
    EXPECT_EQ(env->bookmarks().bookmarks()[0].title, "Page A");
    // A second press removes the same bookmark again.
    w.activate_action("win.bookmark-page");
    EXPECT_TRUE(env->bookmarks().bookmarks().empty());
    (void)tab;
    env->bookmarks().flush();
}

}  // namespace
}  // namespace nuvex

namespace nuvex {
namespace {

// The later parts of the window, stood in for by labelled boxes, so the root view's placement of
// each slot can be checked.
class WindowSlotsTest : public BrowserWindowTest {
protected:
    // Managed boxes, so the container they are placed in owns them. Tests tell the slots apart by
    // get_name().
    static Gtk::Widget* labelled(const std::string& name) {
        auto* box = Gtk::make_managed<Gtk::Box>();
        box->set_name(name);
        return box;
    }

    // Builds a default-profile window with five slot factories replaced. Each factory stores the
    // close or open callback, or the tab it was given, in fixture fields, so tests can call those
    // callbacks as the real parts would. Unlike show(), it does not settle the main context after
    // running the queue.
    BrowserWindow& showWithSlots() {
        WindowSlots slots;
        slots.findBar = [this](BrowserWindowView&, Tab&, std::function<void()> close) {
            closeFind = std::move(close);
            return labelled("find");
        };
        slots.readerView = [](BrowserWindowView&, Tab&) { return labelled("reader"); };
        slots.aiSidebar = [this](BrowserWindowView&, Tab& tab) {
            sidebarTabs.push_back(&tab);
            return labelled("sidebar");
        };
        slots.downloadsPanel = [this](BrowserWindowView&, std::function<void()> close) {
            closeDownloads = std::move(close);
            return labelled("downloads");
        };
        slots.historySheet = [this](BrowserWindowView&, WindowSlots::TextAction open) {
            openFromHistory = std::move(open);
            return labelled("history");
        };
        windows.push_back(std::make_unique<BrowserWindow>(
            Profile::defaultProfile(),
            WindowServices{theme, env,
                           TabServices{pages, queue, [] { return test::endlessAI(); }, dataHome(), site,
                                       dataHome() / "Downloads"}},
            std::move(slots)));
        BrowserWindow& w = *windows.back();
        EXPECT_TRUE(test::showAndSettle(w, 1200, 800));
        queue.runAll();
        return w;
    }

    // Filled in only once the matching slot has been built. Calling one earlier calls an empty
    // std::function, which throws std::bad_function_call.
    std::function<void()> closeFind, closeDownloads;
    WindowSlots::TextAction openFromHistory;
    // Tabs handed to the AI sidebar factory, in the order the sidebar was built.
    std::vector<Tab*> sidebarTabs;
};

TEST_F(WindowSlotsTest, FlagsShowAndHideEachSlot) {
    BrowserWindow& w = showWithSlots();
    BrowserWindowView& v = w.view();
    WindowState& ws = v.windowState();

    EXPECT_EQ(v.findBar(), nullptr);
    ws.showFindBar.set(true);
    ASSERT_NE(v.findBar(), nullptr);
    EXPECT_EQ(v.findBar()->get_name(), "find");
    // The find bar's close callback lowers the flag, and the lowered flag removes the bar.
    closeFind();
    EXPECT_FALSE(ws.showFindBar.get());
    EXPECT_EQ(v.findBar(), nullptr);

    ws.showDownloads.set(true);
    ASSERT_NE(v.downloadsPanel(), nullptr);
    // The downloads panel is placed at the top right, with a top margin of 4 and an end margin of
    // 8.
    EXPECT_EQ(v.downloadsPanel()->get_halign(), Gtk::Align::END);
    EXPECT_EQ(v.downloadsPanel()->get_margin_top(), 4);
    EXPECT_EQ(v.downloadsPanel()->get_margin_end(), 8);
    closeDownloads();
    EXPECT_EQ(v.downloadsPanel(), nullptr);

    // The toolbar's AI button and the start page's "Ask AI" both open the panel for the active tab.
    test::click(v.toolbar()->aiButton());
    ASSERT_NE(v.aiSidebar(), nullptr);
    EXPECT_EQ(sidebarTabs.back(), v.tabManager().activeTab());
    test::click(v.toolbar()->aiButton());
    EXPECT_EQ(v.aiSidebar(), nullptr);
    // The start page's Ask button opens the panel but never closes it, unlike the toolbar button,
    // which toggles.
    v.startPage()->field().set_text("kept");
    test::click(v.startPage()->askButton());
    EXPECT_TRUE(ws.showAISidebar.get());
    EXPECT_NE(v.aiSidebar(), nullptr);
    test::click(v.startPage()->askButton());
    EXPECT_TRUE(ws.showAISidebar.get()) << "a panel already open stays open";
}

TEST_F(WindowSlotsTest, ReaderReplacesPagesButNeverTheStartPage) {
    BrowserWindow& w = showWithSlots();
    BrowserWindowView& v = w.view();
    // With reader mode on, home still shows the start page. An article address shows the reader
    // slot in place of the content, and turning reader mode off brings back the web content.
    v.windowState().showReader.set(true);
    EXPECT_NE(v.startPage(), nullptr) << "the start page stays in reader mode";
    v.openInActiveTab("https://article.test/");
    queue.runAll();
    ASSERT_NE(v.content(), nullptr);
    EXPECT_EQ(v.content()->get_name(), "reader");
    v.windowState().showReader.set(false);
    EXPECT_NE(v.webContent(), nullptr);
}

TEST_F(WindowSlotsTest, SheetsFollowTheirFlagsBothWays) {
    BrowserWindow& w = showWithSlots();
    BrowserWindowView& v = w.view();
    WindowState& ws = v.windowState();
    // Three sheets: index 1 is history and index 0 is the one raised by showCustomize.
    ASSERT_EQ(v.sheets().size(), 3u);
    SheetWindow& history = *v.sheets()[1];

    ws.showHistory.set(true);
    ASSERT_TRUE(history.isPresented());
    // The sheet opens as a modal window over its own browser window.
    EXPECT_TRUE(history.window()->get_modal());
    EXPECT_EQ(history.window()->get_transient_for(), &w);
    // Closing the sheet lowers the flag.
    history.window()->close();
    EXPECT_FALSE(ws.showHistory.get());
    EXPECT_FALSE(history.isPresented());

    // A sheet without content shows nothing, and its flag is left for its own part to handle.
    ws.showCustomize.set(true);
    // No customize slot was given, so its sheet stays hidden even with the flag up.
    EXPECT_FALSE(v.sheets()[0]->isPresented());
    ws.showCustomize.set(false);

    // History entries open in a new, selected tab; text that is no address opens the home page.
    ws.showHistory.set(true);
    openFromHistory("https://visited.test/page");
    openFromHistory("not an address");
    queue.runAll();
    // The start tab plus two tabs opened from history, with the last one opened selected.
    ASSERT_EQ(v.tabManager().tabs().size(), 3u);
    EXPECT_EQ(pageOf(*v.tabManager().tabs()[1]).loads.front(), "https://visited.test/page");
    EXPECT_EQ(pageOf(*v.tabManager().tabs()[2]).loads.front(), "https://search.test/");
    EXPECT_EQ(v.tabManager().activeTabID.get(), v.tabManager().tabs()[2]->id());
    ws.showHistory.set(false);
    // Lowering the flag closes the history sheet, and settling lets that finish before TearDown.
    test::settleMainContext();
}

TEST_F(WindowSlotsTest, StoredAddressesOpenByTheAddressBarsRulesSoScriptIsNeverLoaded) {
    BrowserWindow& w = showWithSlots();
    BrowserWindowView& v = w.view();
    const std::string home = "https://search.test/";
    const std::pair<const char*, std::string> cases[] = {
        {"javascript:alert(document.cookie)", home},
        {"  JavaScript:alert(1)", home},
        {"vbscript:msgbox(1)", home},
        {"javascript://example.org/%0Aalert(1)", home},
        {"example.org/page", "https://example.org/page"},
        {"https://visited.test/page", "https://visited.test/page"},
        {"about:blank", "about:blank"},
    };
    for (const auto& [text, loaded] : cases) {
        SCOPED_TRACE(text);
        const std::size_t before = v.tabManager().tabs().size();
        v.openInNewTab(text);
        queue.runAll();
        ASSERT_EQ(v.tabManager().tabs().size(), before + 1);
        Tab& opened = *v.tabManager().tabs().back();
        EXPECT_EQ(v.tabManager().activeTabID.get(), opened.id());
        ASSERT_FALSE(pageOf(opened).loads.empty());
        EXPECT_EQ(pageOf(opened).loads.front(), loaded);
        // No load of a case may contain "script:", not only the first one.
        for (const auto& load : pageOf(opened).loads) EXPECT_EQ(load.find("script:"), std::string::npos) << load;
    }
}

}  // namespace
}  // namespace nuvex
