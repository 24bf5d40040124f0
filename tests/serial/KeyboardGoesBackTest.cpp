// Where the keyboard goes when a menu or popover closes, or when what held it goes away, in the
// whole application over real pages, with real key presses and clicks through the X server. After
// each road the user types on: the letters reach the page (or the field that held them), and Space
// never closes a tab.
#include <gtest/gtest.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/revealer.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <ostream>
#include <string>

#include "AppOverRealPagesTest.h"
#include "browser/TabManager.h"
#include "support/ui/WindowCapture.h"
#include "views/SheetWindow.h"
#include "views/ai/AISidebarView.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/TabBarView.h"
#include "views/browser/TabChip.h"
#include "views/library/HistoryView.h"
#include "views/settings/CustomizationView.h"

namespace nuvex {
namespace {

using test::runUntil;

// Searches depth-first, checking the widget itself before its children in sibling order, and
// returns the first popover that is both mapped and given a nonzero width. A popover that is
// mapped but not yet sized does not count, so a menu only counts as open once it has been laid
// out.
GtkWidget* shownPopover(GtkWidget* widget) {
    if (GTK_IS_POPOVER(widget) && gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0)
        return widget;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = shownPopover(c)) return found;
    return nullptr;
}

// The entry of an open menu that reads `title`, or with `title` empty the first plain entry.
GtkWidget* menuEntry(GtkWidget* menu, const std::string& title) {
    // Only mapped GtkModelButton widgets are candidates; they are matched by type name and read
    // through their "text" property.
    if (g_str_equal(G_OBJECT_TYPE_NAME(menu), "GtkModelButton") && gtk_widget_get_mapped(menu)) {
        gchar* text = nullptr;
        // g_object_get hands back a newly allocated copy of the string, which is why it is freed
        // right after being copied into `read`.
        g_object_get(menu, "text", &text, nullptr);
        const std::string read = text ? text : "";
        g_free(text);
        // With `title` empty, unlabeled entries and the one reading "All models" are skipped. For
        // entries "All models" then "Fast", the button of "Fast" is returned. Otherwise the text
        // must equal `title` exactly.
        if (title.empty() ? (!read.empty() && read != "All models") : read == title) return menu;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(menu); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = menuEntry(c, title)) return found;
    return nullptr;
}

// The using-declarations make the fixture's protected helpers public, so the free Road functions
// and Steps can call them through a fixture reference.
class KeyboardGoesBackTest : public test::AppOverRealPagesTest {
public:
    // What the roads below use of the fixture.
    using AppOverRealPagesTest::clickInto;
    using AppOverRealPagesTest::keyboardAt;
    using AppOverRealPagesTest::loaded;
    // Gives the roads a full address on the fixture's server for a path such as "/popup".
    std::string url(const std::string& path) { return server.url(path); }

protected:
    // Registers the three page paths and only then runs the fixture's own set-up.
    void SetUp() override {
        serveLoggingPages({"one", "two", "popup"});
        AppOverRealPagesTest::SetUp();
    }
};

// Who should have the keyboard when the road ends.
enum class Holder { page, questionField, historySearch };

// One parameter of the road test. `name` becomes the test name, the printed parameter and part of
// the capture's file name.
struct Road {
    const char* name;
    // Runs the road from a window of two tabs, the first shown, with the keyboard in its page.
    void (*run)(KeyboardGoesBackTest& t, BrowserWindow& w);
    // Picks the branch of the switch in the test body that checks where the typed letters went.
    Holder holder;
};

// GoogleTest uses this overload to print the parameter in failure messages instead of dumping its
// bytes.
void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

// What the roads share.
struct Steps {
    static std::string keyboardAt(Gtk::Window& w) { return KeyboardGoesBackTest::keyboardAt(w); }
    // An ASSERT inside a void helper returns only from the helper. The test body therefore checks
    // HasFatalFailure after the road runs.
    static void waitForMenu(Gtk::Window& w) {
        ASSERT_TRUE(runUntil([&] { return shownPopover(GTK_WIDGET(w.gobj())) != nullptr; }))
            << "no menu opened; the keyboard is on " << keyboardAt(w);
        test::waitForPaint(w);
    }
    // After the popover is gone, three paints and a settle of the main context give any focus
    // change that follows the close time to happen before the test types.
    static void waitForNoMenu(Gtk::Window& w) {
        ASSERT_TRUE(runUntil([&] { return shownPopover(GTK_WIDGET(w.gobj())) == nullptr; }));
        for (int i = 0; i < 3; ++i) test::waitForPaint(w);
        test::settleMainContext();
    }
    static void chooseEntry(Gtk::Window& w, const std::string& title) {
        // Looks only inside the first shown popover that shownPopover finds in the window.
        GtkWidget* entry = menuEntry(shownPopover(GTK_WIDGET(w.gobj())), title);
        ASSERT_NE(entry, nullptr) << "no entry \"" << title << "\"";
        ASSERT_TRUE(test::clickWidget(*Glib::wrap(entry)));
    }
    // chips().at throws std::out_of_range for an index past the last chip.
    static TabChip& chip(BrowserWindow& w, std::size_t index) {
        return *w.view().tabBar()->chips().at(index);
    }
    static void openTabMenu(BrowserWindow& w, std::size_t index) {
        TabChip& c = chip(w, index);
        // Button 3 at the chip's center is a right click, which opens the tab's menu.
        ASSERT_TRUE(test::clickAt(c, c.get_width() / 2.0, c.get_height() / 2.0, 3));
        waitForMenu(w);
    }
    static Gtk::Widget& page(BrowserWindow& w) {
        return *Glib::wrap(GTK_WIDGET(w.view().tabManager().activeTab()->page().webView()));
    }
    // Clicks with button 1 at (300, 300) in the active tab's web view.
    static void clickOnPage(BrowserWindow& w) { ASSERT_TRUE(test::clickAt(page(w), 300, 300, 1)); }
    static AISidebarView* panel(BrowserWindow& w) {
        // Null whenever the sidebar is absent or is not an AISidebarView.
        // PanelClosedWhileTypingAQuestion waits on this becoming null.
        return dynamic_cast<AISidebarView*>(w.view().aiSidebar());
    }
    static void openPanel(BrowserWindow& w) {
        // The same keys close the panel again in PanelClosedWhileTypingAQuestion.
        ASSERT_TRUE(test::pressKeys(w, "<Control><Shift>a"));
        // The panel slides in; it is clicked once it stands still.
        ASSERT_TRUE(runUntil([&] {
            // The panel's parent is expected to be a Gtk::Revealer. Its child counts as fully
            // revealed only once the slide has ended, and the panel must also have a width.
            auto* revealer = panel(w) ? dynamic_cast<Gtk::Revealer*>(panel(w)->get_parent()) : nullptr;
            return revealer && revealer->get_child_revealed() && panel(w)->get_width() > 0;
        }));
        test::waitForPaint(w);
    }
    static void typeInQuestionField(BrowserWindow& w) {
        openPanel(w);
        Gtk::Entry& field = panel(w)->composer();
        ASSERT_TRUE(test::clickWidget(field));
        // The focus widget must lie within the entry, not be the entry itself, before the test
        // types.
        ASSERT_TRUE(runUntil([&] { return w.get_focus() && w.get_focus()->is_ancestor(field); }))
            << keyboardAt(w);
        // These letters are why the questionField check expects "abcd" after "cd" is typed.
        ASSERT_TRUE(test::typeText(w, "ab"));
    }
    static void openModelPicker(BrowserWindow& w) {
        openPanel(w);
        ASSERT_TRUE(test::clickWidget(panel(w)->modelMenu()));
        waitForMenu(w);
    }
    // Uses EXPECT rather than ASSERT because GoogleTest's ASSERT macros can only be used in
    // functions returning void. This one returns the view. It leaves "ab" in the search field and
    // the clear menu open for the road to close.
    static HistoryView& openHistoryAndType(BrowserWindow& w) {
        EXPECT_TRUE(test::pressKeys(w, "<Control>y"));
        // The history sheet is index 1 of the window's sheets. The customization sheet is index 0,
        // as in switchTabsLeftAndMaybeTop.
        SheetWindow& sheet = *w.view().sheets().at(1);
        EXPECT_TRUE(runUntil([&] { return sheet.window() && sheet.window()->get_mapped(); }));
        auto& history = dynamic_cast<HistoryView&>(*sheet.window()->get_child());
        EXPECT_TRUE(runUntil([&] { return history.searchField().get_width() > 0; }));
        test::waitForPaint(*sheet.window());
        EXPECT_TRUE(test::clickWidget(history.searchField()));
        EXPECT_TRUE(runUntil([&] {
            return sheet.window()->get_focus() &&
                   sheet.window()->get_focus()->is_ancestor(history.searchField());
        }));
        EXPECT_TRUE(test::typeText(*sheet.window(), "ab"));
        EXPECT_TRUE(test::clickWidget(history.clearMenu()));
        waitForMenu(*sheet.window());
        return history;
    }
    // Assumes openHistoryAndType already presented this sheet, so window() is dereferenced without
    // a check.
    static Gtk::Window& historySheet(BrowserWindow& w) { return *w.view().sheets().at(1)->window(); }
    // Clicks a control of a sheet's scrolled content, scrolled into sight first, as a user scrolls
    // down to it.
    static void clickInSheet(Gtk::Widget& control) {
        // Finds the nearest ScrolledWindow ancestor and measures the control against that
        // scroller's child, which is the scrolled content.
        auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(
            Glib::wrap(gtk_widget_get_ancestor(control.gobj(), GTK_TYPE_SCROLLED_WINDOW)));
        ASSERT_NE(scroller, nullptr);
        graphene_rect_t bounds{};
        ASSERT_TRUE(gtk_widget_compute_bounds(control.gobj(), scroller->get_child()->gobj(), &bounds));
        // Scrolls so the control sits 40 px below the top of the view. For a control at y = 900 in
        // the content, the adjustment is set to 860; GtkAdjustment clamps values outside its
        // range.
        scroller->get_vadjustment()->set_value(bounds.origin.y - 40);
        test::waitForPaint(*dynamic_cast<Gtk::Window*>(control.get_root()));
        ASSERT_TRUE(test::clickWidget(control));
    }
    // Ctrl+comma presents the customization sheet. Choosing tabs on the left must create the
    // vertical tab bar, and choosing top afterwards must bring back the horizontal one. Escape
    // then closes the sheet, and focus is given time to settle in the browser window.
    static void switchTabsLeftAndMaybeTop(BrowserWindow& w, bool thenTop) {
        ASSERT_TRUE(test::pressKeys(w, "<Control>comma"));
        SheetWindow& sheet = *w.view().sheets().at(0);
        ASSERT_TRUE(runUntil([&] { return sheet.window() && sheet.window()->get_mapped(); }));
        auto& customize = dynamic_cast<CustomizationView&>(*sheet.window()->get_child());
        ASSERT_TRUE(runUntil([&] { return customize.tabsLeft().get_width() > 0; }));
        test::waitForPaint(*sheet.window());
        clickInSheet(customize.tabsLeft());
        ASSERT_TRUE(runUntil([&] { return w.view().verticalTabBar() != nullptr; }));
        test::waitForPaint(w);
        if (thenTop) {
            clickInSheet(customize.tabsTop());
            ASSERT_TRUE(runUntil([&] { return w.view().tabBar() != nullptr; }));
            test::waitForPaint(w);
        }
        ASSERT_TRUE(test::pressKeys(*sheet.window(), "Escape"));
        ASSERT_TRUE(runUntil([&] { return !sheet.isPresented(); }));
        for (int i = 0; i < 3; ++i) test::waitForPaint(w);
        test::settleMainContext();
    }
};

// Every road starts as Road::run describes and ends with any menu it opened closed again. The
// holder says where typing must land afterwards.
const Road kRoads[] = {
    {"TabMenuEscape",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         // Chip 1 is the second tab, which is in the background, so the shown page is not the tab
         // whose menu is used.
         Steps::openTabMenu(w, 1);
         ASSERT_TRUE(test::pressKeys(w, "Escape"));
         Steps::waitForNoMenu(w);
     },
     Holder::page},
    {"TabMenuClickOnThePage",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         Steps::openTabMenu(w, 1);
         Steps::clickOnPage(w);
         Steps::waitForNoMenu(w);
     },
     Holder::page},
    {"TabMenuPinTab",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         Steps::openTabMenu(w, 1);
         Steps::chooseEntry(w, "Pin Tab");
         Steps::waitForNoMenu(w);
         // Waits until the first tab in order is pinned.
         ASSERT_TRUE(runUntil([&] { return w.view().tabManager().tabs().front()->isPinned.get(); }));
     },
     Holder::page},
    {"TabMenuCloseTabOfABackgroundTab",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         Steps::openTabMenu(w, 1);
         // The menu entry is chosen by keyboard. The tab count of 1 afterwards confirms the
         // background tab was closed.
         ASSERT_TRUE(test::pressKeys(w, "Down"));
         ASSERT_TRUE(test::pressKeys(w, "Return"));
         Steps::waitForNoMenu(w);
         ASSERT_EQ(w.view().tabManager().tabs().size(), 1u);
     },
     Holder::page},
    {"APopupTabWhoseMenuIsOpenClosesItself",
     [](KeyboardGoesBackTest& t, BrowserWindow& w) {
         TabManager& tabs = w.view().tabManager();
         Tab& opener = *tabs.activeTab();
         // The page's window.open adds a third tab, which becomes active. The wait below also
         // checks that the opener is no longer active.
         opener.page().runPageScript("window.open('" + t.url("/popup") + "')");
         ASSERT_TRUE(runUntil([&] { return tabs.tabs().size() == 3 && tabs.activeTab() != &opener; }));
         Tab& popup = *tabs.activeTab();
         ASSERT_TRUE(runUntil([&] { return popup.title.get() == "popup" && !popup.isLoading.get(); }));
         // Puts the keyboard into the popup's page, so the tab that later closes itself holds the
         // keyboard.
         KeyboardGoesBackTest::clickInto(w, popup);
         // Chip 2 is the popup's chip. Its menu is open when the page closes its own tab.
         Steps::openTabMenu(w, 2);
         popup.page().runPageScript("window.close()");
         ASSERT_TRUE(runUntil([&] { return tabs.tabs().size() == 2; }));
         Steps::waitForNoMenu(w);
     },
     Holder::page},
    {"CustomizeTabsLeftThenTop",
     [](KeyboardGoesBackTest&, BrowserWindow& w) { Steps::switchTabsLeftAndMaybeTop(w, true); },
     Holder::page},
    {"CustomizeTabsLeft",
     [](KeyboardGoesBackTest&, BrowserWindow& w) { Steps::switchTabsLeftAndMaybeTop(w, false); },
     Holder::page},
    {"ModelPickerEscape",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         Steps::openModelPicker(w);
         ASSERT_TRUE(test::pressKeys(w, "Escape"));
         Steps::waitForNoMenu(w);
     },
     Holder::page},
    {"ModelPickerChoice",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         Steps::openModelPicker(w);
         // An empty title picks the first labeled entry other than "All models".
         Steps::chooseEntry(w, "");
         Steps::waitForNoMenu(w);
     },
     Holder::page},
    {"ModelPickerClickOutside",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         Steps::openModelPicker(w);
         Steps::clickOnPage(w);
         Steps::waitForNoMenu(w);
     },
     Holder::page},
    {"ClearHistoryMenuEscape",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         Steps::openHistoryAndType(w);
         ASSERT_TRUE(test::pressKeys(Steps::historySheet(w), "Escape"));
         Steps::waitForNoMenu(Steps::historySheet(w));
     },
     Holder::historySearch},
    {"ClearHistoryMenuChoice",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         Steps::openHistoryAndType(w);
         Steps::chooseEntry(Steps::historySheet(w), "Clear last hour");
         Steps::waitForNoMenu(Steps::historySheet(w));
     },
     Holder::historySearch},
    {"ClearHistoryMenuClickOutside",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         HistoryView& history = Steps::openHistoryAndType(w);
         // Clicks 20 px above the bottom edge of the history view, away from the clear menu.
         ASSERT_TRUE(test::clickAt(history, history.get_width() / 2.0, history.get_height() - 20.0, 1));
         Steps::waitForNoMenu(Steps::historySheet(w));
     },
     Holder::historySearch},
    {"PageMenuFromShiftF10ClosedWithEscape",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         // Shift+F10 and, in the next road, the Menu key both open the page's menu from the
         // keyboard.
         ASSERT_TRUE(test::pressKeys(w, "<Shift>F10"));
         Steps::waitForMenu(w);
         ASSERT_TRUE(test::pressKeys(w, "Escape"));
         Steps::waitForNoMenu(w);
     },
     Holder::page},
    {"PageMenuFromTheMenuKeyClosedWithEscape",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         ASSERT_TRUE(test::pressKeys(w, "Menu"));
         Steps::waitForMenu(w);
         ASSERT_TRUE(test::pressKeys(w, "Escape"));
         Steps::waitForNoMenu(w);
     },
     Holder::page},
    {"PanelClosedWhileTypingAQuestion",
     [](KeyboardGoesBackTest&, BrowserWindow& w) {
         Steps::typeInQuestionField(w);
         // The same shortcut that opened the panel closes it while its field holds the keyboard.
         ASSERT_TRUE(test::pressKeys(w, "<Control><Shift>a"));
         ASSERT_TRUE(runUntil([&] { return Steps::panel(w) == nullptr; }));
         for (int i = 0; i < 3; ++i) test::waitForPaint(w);
     },
     Holder::page},
    {"CtrlTwoFromTheQuestionField",
     [](KeyboardGoesBackTest& t, BrowserWindow& w) {
         Steps::typeInQuestionField(w);
         ASSERT_TRUE(test::pressKeys(w, "<Control>2"));
         // Ctrl+2 switches to the second tab. The questionField check then expects the panel's
         // field to still take the letters.
         ASSERT_TRUE(t.loaded(*w.view().tabManager().tabs().at(1), "/two"));
         for (int i = 0; i < 3; ++i) test::waitForPaint(w);
     },
     Holder::questionField},
};

// Combines the fixture with a Road parameter, one test instance per entry of kRoads.
class KeyboardGoesBackRoadTest : public KeyboardGoesBackTest, public ::testing::WithParamInterface<Road> {};

TEST_P(KeyboardGoesBackRoadTest, LettersReachWhatHeldTheKeyboardAndSpaceClosesNoTab) {
    NUVEX_REQUIRE_KEYS();
    const Road& road = GetParam();
    // Two tabs with the first shown, and the keyboard clicked into its page: the starting state
    // Road::run expects.
    BrowserWindow& w = restore({"/one", "/two"});
    TabManager& tabs = w.view().tabManager();
    clickInto(w, *tabs.activeTab());

    road.run(*this, w);
    // Stops here when an ASSERT inside the road's helpers failed, since that only returned from
    // the helper.
    if (HasFatalFailure()) return;
    test::captureWindow(w, std::string("keyboard-goes-back-") + road.name);
    // The count is taken after the road, because TabMenuCloseTabOfABackgroundTab leaves one tab.
    // Space is then checked against this count.
    const std::size_t tabsAfter = tabs.tabs().size();
    switch (road.holder) {
        case Holder::page:
            expectKeysReachThePage(w, *tabs.activeTab(), "cd");
            break;
        case Holder::questionField: {
            Gtk::Entry& field = Steps::panel(w)->composer();
            // "cd" follows the "ab" typed during the road, so "abcd" shows that both reached the
            // same field.
            type(w, "cd");
            EXPECT_EQ(std::string(field.get_text()), "abcd") << "the keyboard is on " << keyboardAt(w);
            keys(w, "space");
            EXPECT_EQ(std::string(field.get_text()), "abcd ") << "the keyboard is on " << keyboardAt(w);
            break;
        }
        case Holder::historySearch: {
            Gtk::Window& sheet = Steps::historySheet(w);
            auto& history = dynamic_cast<HistoryView&>(*sheet.get_child());
            // Types into the history sheet's own window, where its search field lives, not into
            // the browser window.
            ASSERT_TRUE(test::typeText(sheet, "cd"));
            EXPECT_EQ(std::string(history.searchField().get_text()), "abcd")
                << "the keyboard is on " << keyboardAt(sheet);
            ASSERT_TRUE(test::pressKeys(sheet, "space"));
            EXPECT_EQ(std::string(history.searchField().get_text()), "abcd ")
                << "the keyboard is on " << keyboardAt(sheet);
            break;
        }
    }
    // Lets a tab close that Space may have set off be processed before the count is compared.
    test::settleMainContext();
    EXPECT_EQ(tabs.tabs().size(), tabsAfter) << "Space closed a tab";
}

// Each test is named after its road, so road names must stay unique and use only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Roads, KeyboardGoesBackRoadTest, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });

// The engine's own widgets inside a web view, never drawn, are no place for the keyboard.
class KeyboardAroundThePageTest : public KeyboardGoesBackTest {
protected:
    // The field is fixed at left 10, top 10 and 300 px wide. The page counts its clicks in
    // window.clicks.
    void SetUp() override {
        // A field at the page's top left, and a link after it: the page's last stop for Tab.
        server.route("/field", {200, "text/html; charset=utf-8",
                                "<!doctype html><title>field</title><script>window.clicks = 0;"
                                "addEventListener('click', () => { ++window.clicks; });</script>"
                                "<input id=f style='position:fixed; left:10px; top:10px; width:300px'>"
                                "<p style='margin-top:60px'><a href='#end'>The end</a></p>"});
        // The /field route is added before the fixture's own set-up runs.
        KeyboardGoesBackTest::SetUp();
    }
    // evaluate yields the result in JSON form, so a string comes back quoted, as in "\"ab\""
    // below.
    static std::string fieldValue(Tab& tab) { return evaluate(tab, "document.getElementById('f').value"); }
    static bool insideThePage(BrowserWindow& w, Gtk::Widget* widget) {
        auto* view = GTK_WIDGET(w.view().tabManager().activeTab()->page().webView());
        // True only for a widget below the web view, never for the web view itself or for null.
        return widget && widget->gobj() != view && gtk_widget_is_ancestor(widget->gobj(), view);
    }
};

TEST_F(KeyboardAroundThePageTest, TabPastThePagesLastLinkLandsOnAWidgetInSight) {
    NUVEX_REQUIRE_KEYS();
    BrowserWindow& w = restore({"/field", "/two"});
    Tab& tab = *w.view().tabManager().activeTab();
    clickInto(w, tab);
    // The loop below runs while the web view itself holds the keyboard, for at most six Tab
    // presses.
    Gtk::Widget* view = Glib::wrap(GTK_WIDGET(tab.page().webView()));
    // The field, the link, then out of the page.
    for (int i = 0; i < 6 && w.get_focus() == view; ++i) {
        // Each press is followed by a paint and a settle, so the focus check sees where the press
        // moved the keyboard.
        keys(w, "Tab");
        test::waitForPaint(w);
        test::settleMainContext();
    }
    Gtk::Widget* holder = w.get_focus();
    ASSERT_NE(holder, view) << "Tab never left the page";
    ASSERT_NE(holder, nullptr) << "the keyboard is nowhere";
    // Leaving the page must not put the keyboard on a widget within the web view.
    EXPECT_FALSE(insideThePage(w, holder)) << "the keyboard is on " << keyboardAt(w) << " inside the page";
    // The keyboard must land on a widget that is mapped and has a width, not one that is never
    // drawn.
    EXPECT_TRUE(holder->get_mapped() && holder->get_width() > 0)
        << "the keyboard is on " << keyboardAt(w) << ", which is not drawn";
}

TEST_F(KeyboardAroundThePageTest, CtrlSemicolonInAPageFieldLeavesTheKeyboardInTheField) {
    NUVEX_REQUIRE_KEYS();
    BrowserWindow& w = restore({"/field", "/two"});
    Tab& tab = *w.view().tabManager().activeTab();
    Gtk::Widget& view = *Glib::wrap(GTK_WIDGET(tab.page().webView()));
    // (100, 20) lies inside the fixed field, which spans x 10 to 310 from y 10.
    ASSERT_TRUE(test::movePointerTo(view, 100, 20));
    ASSERT_TRUE(test::clickAt(view, 100, 20, 1));
    // document.activeElement.id comes back JSON-quoted, so the field's id reads as "\"f\"".
    ASSERT_TRUE(runUntil([&] { return evaluate(tab, "document.activeElement.id") == "\"f\""; }));
    type(w, "ab");
    ASSERT_TRUE(runUntil([&] { return fieldValue(tab) == "\"ab\""; })) << fieldValue(tab);
    // Ctrl+semicolon must open no popover in the window while a page field holds the keyboard.
    keys(w, "<Control>semicolon");
    for (int i = 0; i < 3; ++i) test::waitForPaint(w);
    test::settleMainContext();
    EXPECT_EQ(shownPopover(GTK_WIDGET(w.gobj())), nullptr) << "an emoji chooser opened whose choice reaches no page";
    // Escape, with paints and a settle after it, must leave the keyboard in the field, so "cd"
    // follows "ab".
    keys(w, "Escape");
    for (int i = 0; i < 3; ++i) test::waitForPaint(w);
    test::settleMainContext();
    type(w, "cd");
    // Up to five seconds are allowed for the typed letters to reach the field.
    EXPECT_TRUE(runUntil([&] { return fieldValue(tab) == "\"abcd\""; }, std::chrono::seconds(5)))
        << "the field holds " << fieldValue(tab) << "; the keyboard is on " << keyboardAt(w);
    // The window's focus must not sit on a widget inside the web view.
    EXPECT_FALSE(insideThePage(w, w.get_focus())) << "the keyboard is on " << keyboardAt(w) << " inside the page";
}

}  // namespace
}  // namespace nuvex
