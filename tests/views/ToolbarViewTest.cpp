/*
 * Tests the toolbar over one selected tab from the tab fixture. Each test feeds a page state to
 * the tab's page through `report`, or clicks a button, and then reads the toolbar's sensitivity,
 * symbols, classes, badge and row height. Other tests check what the page counted or what the
 * recording callbacks received. The window bindings are real fields the tests set and read, such
 * as `showReader` and `showAISidebar`. Every callback appends to `calls`, `submitted` or `asked`,
 * so a test can compare the whole list in the order of its clicks. Density changes go through the
 * shared theme engine and show up in the toolbar with no extra step.
 */
#include <gtest/gtest.h>

#include "TabsFixture.h"
#include "browser/DownloadManager.h"
#include "design/ThemeEngine.h"
#include "views/browser/ToolbarView.h"

namespace nuvex {
namespace {

class ToolbarViewTest : public test::TabsFixture {
protected:
    void SetUp() override {
        TabsFixture::SetUp();
        tabs = makeTabs();
        tab = &tabs->newTab(std::nullopt, Select::yes);
        pageOf(*tab).autoCommit = false;
        // The bindings pass the fixture's own flags and signal, so a test can set `showAISidebar`
        // from outside and watch the button follow. The ask binding and each callback only push a
        // string onto a recording vector.
        toolbar = std::make_unique<ToolbarView>(
            *tab, theme, tabs->downloads(),
            ToolbarView::WindowBindings{showReader, showAISidebar, focusRequests,
                                        [this](const std::string& s) { asked.push_back(s); }},
            ToolbarView::Callbacks{.onSubmit = [this](const std::string& s) { submitted.push_back(s); },
                                   .onNewTab = [this] { calls.push_back("new tab"); },
                                   .onToggleAI = [this] { calls.push_back("ai"); },
                                   .onCustomize = [this] { calls.push_back("customize"); },
                                   .onToggleDownloads = [this] { calls.push_back("downloads"); }});
    }
    // Writes out any theme change a test made, such as a density switch, before the fixture goes
    // away.
    void TearDown() override { theme.flush(); }

    // Sets the page state and runs every queued task. The checks that follow read the toolbar at
    // once, so any queued update must be drained first or they would see the previous state.
    void report(PageState state) {
        pageOf(*tab).setState(std::move(state));
        queue.runAll();
    }

    // This is declared before `toolbar`, so the engine is built before the toolbar that is given
    // it and destroyed after it.
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    std::unique_ptr<TabManager> tabs;
    Tab* tab = nullptr;
    Published<bool> showReader, showAISidebar;
    sigc::signal<void()> focusRequests;
    std::vector<std::string> asked, submitted, calls;
    std::unique_ptr<ToolbarView> toolbar;
};

TEST_F(ToolbarViewTest, ButtonsEnableByThePageState) {
    struct Case {
        const char* name;
        PageState state;
        bool back, forward, reload, reader;
        const char* slot;
    };
    // Each state reads as address, title, progress, loading, can go back, can go forward. The last
    // case has the same state as "fresh tab", yet Reload stays on because the tab has already
    // shown a page. The expected values therefore depend on this order.
    const std::vector<Case> cases{
        {"fresh tab",
         {std::nullopt, "", 0, false, false, false},
         false,
         false,
         false,
         false,
         "arrow.clockwise"},
        {"loading before any address",
         {std::nullopt, "", 0.1, true, false, false},
         false,
         false,
         true,
         false,
         "xmark"},
        {"page",
         {"https://a.test/", "A", 1, false, false, false},
         false,
         false,
         true,
         true,
         "arrow.clockwise"},
        {"history both ways",
         {"https://a.test/", "A", 1, false, true, true},
         true,
         true,
         true,
         true,
         "arrow.clockwise"},
        {"loading", {"https://a.test/", "A", 0.3, true, true, false}, true, false, true, true, "xmark"},
        // The tab still stands for its page, and Reload loads it.
        {"stopped, the engine showing no address",
         {std::nullopt, "", 0, false, false, false},
         false,
         false,
         true,
         true,
         "arrow.clockwise"},
    };
    // All cases run on one tab in sequence, so each state follows the one before it rather than
    // starting fresh.
    for (const auto& c : cases) {
        report(c.state);
        EXPECT_EQ(toolbar->backButton().get_sensitive(), c.back) << c.name;
        EXPECT_EQ(toolbar->forwardButton().get_sensitive(), c.forward) << c.name;
        EXPECT_EQ(toolbar->reloadButton().get_sensitive(), c.reload) << c.name;
        EXPECT_EQ(toolbar->readerButton().get_sensitive(), c.reader) << c.name;
        EXPECT_EQ(toolbar->reloadButton().symbol(), c.slot) << c.name;
    }
}

TEST_F(ToolbarViewTest, NavigationButtonsDriveThePageAndTheSlotSwapsBetweenStopAndReload) {
    report({"https://a.test/", "A", 0.5, true, true, true});
    // At progress 0.5 and loading, the slot is the stop button, so the click counts one stop and
    // no reload.
    test::click(toolbar->reloadButton());
    EXPECT_EQ(pageOf(*tab).stops, 1);
    EXPECT_EQ(pageOf(*tab).reloads, 0);
    // Once loading ends, the same button turns back into Reload and sends reloads.
    report({"https://a.test/", "A", 1, false, true, true});
    EXPECT_EQ(toolbar->reloadButton().symbol(), "arrow.clockwise");
    test::click(toolbar->reloadButton());
    test::click(toolbar->backButton());
    test::click(toolbar->forwardButton());
    EXPECT_EQ(pageOf(*tab).reloads, 1);
    EXPECT_EQ(pageOf(*tab).backs, 1);
    EXPECT_EQ(pageOf(*tab).forwards, 1);
}

TEST_F(ToolbarViewTest, ReaderAndAIButtonsShowTheWindowFlags) {
    report({"https://a.test/", "A", 1, false, false, false});
    EXPECT_EQ(toolbar->readerButton().get_tooltip_text(), "Reader mode");
    // A click flips the window's `showReader` flag, and the button's symbol and `nuvex-on` class
    // follow the flag.
    test::click(toolbar->readerButton());
    EXPECT_TRUE(showReader.get());
    EXPECT_EQ(toolbar->readerButton().symbol(), "doc.plaintext.fill");
    EXPECT_TRUE(toolbar->readerButton().has_css_class("nuvex-on"));
    test::click(toolbar->readerButton());
    EXPECT_FALSE(showReader.get());
    EXPECT_EQ(toolbar->readerButton().symbol(), "doc.plaintext");

    EXPECT_FALSE(toolbar->aiButton().has_css_class("nuvex-on"));
    // Setting the flag from outside, with no click, is enough to mark the AI button on.
    showAISidebar.set(true);
    EXPECT_TRUE(toolbar->aiButton().has_css_class("nuvex-on"));
    EXPECT_EQ(toolbar->aiButton().get_tooltip_text(), "Toggle Nuvex AI sidebar");

    // Each of these buttons leaves focus where it was. Each one fires exactly one callback, in
    // click order.
    for (IconButton* b : {&toolbar->newTabButton(), &toolbar->downloadsButton(), &toolbar->customizeButton(),
                          &toolbar->aiButton()}) {
        test::click(*b);
        EXPECT_FALSE(b->get_focus_on_click());
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"new tab", "downloads", "customize", "ai"}));
    EXPECT_TRUE(toolbar->newTabButton().get_sensitive());
}

TEST_F(ToolbarViewTest, DownloadsBadgeCountsOnlyRunningDownloads) {
    EXPECT_FALSE(toolbar->downloadsBadge().get_visible());
    auto& downloads = tabs->downloads();
    // The two keys are built from the addresses of two distinct locals, so the manager tracks them
    // as separate downloads.
    int first = 0, second = 0;
    // Running counts go 1, then 2 after b begins, then 1 after a finishes (badge still shown),
    // then 0 after b fails (badge hidden).
    downloads.begin(DownloadKey{&first}, "a.zip", 10);
    EXPECT_TRUE(toolbar->downloadsBadge().get_visible());
    downloads.begin(DownloadKey{&second}, "b.zip", 10);
    downloads.finish(DownloadKey{&first});
    EXPECT_TRUE(toolbar->downloadsBadge().get_visible());
    downloads.fail(DownloadKey{&second});
    EXPECT_FALSE(toolbar->downloadsBadge().get_visible());
}

TEST_F(ToolbarViewTest, RowHeightFollowsDensityAndProgressNeverDrawsBelowTwoPercent) {
    // Compact gives a 38 high row and comfortable gives 44. Both take effect as soon as the layout
    // update returns.
    theme.updateLayout([](LayoutSettings& l) { l.density = Density::compact; });
    EXPECT_EQ(toolbar->row().property_height_request().get_value(), 38);
    theme.updateLayout([](LayoutSettings& l) { l.density = Density::comfortable; });
    EXPECT_EQ(toolbar->row().property_height_request().get_value(), 44);

    struct Case {
        PageState state;
        double fraction;
    };
    // Loading at 0.0 still draws 0.02, so a started load is visible. A finished load draws 0 even
    // though its progress reads 1.0.
    for (const auto& c : std::vector<Case>{{{"https://a.test/", "", 0.0, true}, 0.02},
                                           {{"https://a.test/", "", 0.5, true}, 0.5},
                                           {{"https://a.test/", "", 1.0, false}, 0.0}}) {
        report(c.state);
        EXPECT_DOUBLE_EQ(toolbar->progress().fillFraction(), c.fraction);
        // Off screen there is nothing to animate: the bar is drawn at its value at once.
        EXPECT_DOUBLE_EQ(toolbar->progress().drawnFraction(), c.fraction);
    }
}

TEST_F(ToolbarViewTest, AddressBarSubmitsAndAsksThroughTheWindow) {
    toolbar->omnibox().field().set_text("rust traits");
    // Return goes only to `onSubmit` and the ask button only to the window's ask binding. The
    // check that each list holds exactly one entry shows neither action triggers the other.
    test::pressReturn(toolbar->omnibox().field());
    toolbar->omnibox().field().set_text("why?");
    test::click(toolbar->omnibox().askButton());
    EXPECT_EQ(submitted, std::vector<std::string>{"rust traits"});
    EXPECT_EQ(asked, std::vector<std::string>{"why?"});
}

}  // namespace
}  // namespace nuvex
