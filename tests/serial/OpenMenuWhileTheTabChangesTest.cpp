// Every menu and popover of a window left open while the tab shown changes from outside the window:
// the program started again with an address, or a page's popup closing itself. Whatever the change
// takes away with it, the window goes on taking keys and clicks, through the X server.
#include <gtest/gtest.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/revealer.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "AppOverRealPagesTest.h"
#include "support/Process.h"
#include "support/ui/WindowCapture.h"
#include "views/SheetWindow.h"
#include "views/ai/AISidebarView.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/TabBarView.h"
#include "views/browser/TabChip.h"
#include "views/browser/ToolbarView.h"
#include "views/library/HistoryView.h"

namespace nuvex {
namespace {

using test::runUntil;

// A popover under `widget` that is on screen, or null.
GtkWidget* shownPopover(GtkWidget* widget) {
    if (GTK_IS_POPOVER(widget) && gtk_widget_get_mapped(widget)) return widget;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = shownPopover(c)) return found;
    return nullptr;
}

// How the tab shown changes without the user touching the window.
enum class Change { secondLaunch, popupClosesItself };

// A menu or popover of the window, and how a user opens it.
struct Menu {
    const char* name;
    // Opens it over the tab shown; the test then waits for a popover on screen.
    void (*open)(BrowserWindow& w);
    // Whether it is open, when it is not a popover of its own.
    bool (*shown)(BrowserWindow& w) = nullptr;
};

struct Row {
    Menu menu;
    Change change;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.menu.name << (row.change == Change::secondLaunch ? " / second launch" : " / popup closes");
}

AISidebarView* panelOf(BrowserWindow& w) {
    return dynamic_cast<AISidebarView*>(w.view().aiSidebar());
}

void openPanel(BrowserWindow& w) {
    if (!panelOf(w)) {
        ASSERT_TRUE(test::pressKeys(w, "<Control><Shift>a"));
    }
    // The panel slides in; it is clicked once it stands still.
    ASSERT_TRUE(runUntil([&] {
        auto* revealer = panelOf(w) ? dynamic_cast<Gtk::Revealer*>(panelOf(w)->get_parent()) : nullptr;
        return revealer && revealer->get_child_revealed() && panelOf(w)->get_width() > 0;
    }));
    test::waitForPaint(w);
}

TabChip* activeChip(BrowserWindow& w) {
    for (TabChip* chip : w.view().tabBar()->chips())
        if (chip->isActive()) return chip;
    return nullptr;
}

Gtk::Widget& pageView(BrowserWindow& w) {
    return *Glib::wrap(GTK_WIDGET(w.view().tabManager().activeTab()->page().webView()));
}

const Menu kMenus[] = {
    {"ModelPicker",
     [](BrowserWindow& w) {
         openPanel(w);
         ASSERT_TRUE(test::clickWidget(panelOf(w)->modelMenu()));
     }},
    {"TabMenu",
     [](BrowserWindow& w) {
         TabChip* chip = activeChip(w);
         ASSERT_NE(chip, nullptr);
         ASSERT_TRUE(test::clickAt(*chip, chip->get_width() / 2.0, chip->get_height() / 2.0, 3));
     }},
    {"PageMenu",
     [](BrowserWindow& w) {
         Gtk::Widget& page = pageView(w);
         ASSERT_TRUE(test::movePointerTo(page, 200, 300));
         ASSERT_TRUE(test::clickAt(page, 200, 300, 3));
     }},
    {"QuestionFieldMenu",
     [](BrowserWindow& w) {
         openPanel(w);
         Gtk::Entry& field = panelOf(w)->composer();
         ASSERT_TRUE(test::clickAt(field, 20, field.get_height() / 2.0, 3));
     }},
    {"AddressFieldMenu",
     [](BrowserWindow& w) {
         Gtk::Widget& field = w.view().toolbar()->omnibox().field();
         ASSERT_TRUE(test::clickAt(field, 40, field.get_height() / 2.0, 3));
     }},
    {"ClearHistoryMenu",
     [](BrowserWindow& w) {
         ASSERT_TRUE(test::pressKeys(w, "<Control>y"));
         SheetWindow& sheet = *w.view().sheets().at(1);
         ASSERT_TRUE(runUntil([&] { return sheet.window() && sheet.window()->get_mapped(); }));
         auto* history = dynamic_cast<HistoryView*>(sheet.window()->get_child());
         ASSERT_NE(history, nullptr);
         ASSERT_TRUE(runUntil([&] { return history->clearMenu().get_width() > 0; }));
         test::waitForPaint(*sheet.window());
         ASSERT_TRUE(test::clickWidget(history->clearMenu()));
     }},
    {"DownloadsPanel",
     [](BrowserWindow& w) {
         ASSERT_TRUE(test::pressKeys(w, "<Control><Shift>j"));
         ASSERT_TRUE(
             runUntil([&] { return w.view().downloadsPanel() && w.view().downloadsPanel()->get_mapped(); }));
     },
     [](BrowserWindow& w) {
         return w.view().downloadsPanel() && w.view().downloadsPanel()->get_width() > 0;
     }},
};

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const Menu& menu : kMenus)
        for (Change change : {Change::secondLaunch, Change::popupClosesItself}) out.push_back({menu, change});
    return out;
}

class OpenMenuWhileTheTabChangesTest : public test::AppOverRealPagesTest,
                                       public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        serveLoggingPages({"opener", "popup", "handed", "other"});
        AppOverRealPagesTest::SetUp();
    }

    // A popover of the window or of one of its sheets that is on screen, or null.
    static GtkWidget* anyShownPopover(BrowserWindow& w) {
        if (GtkWidget* found = shownPopover(GTK_WIDGET(w.gobj()))) return found;
        for (const auto& sheet : w.view().sheets())
            if (sheet->window())
                if (GtkWidget* found = shownPopover(GTK_WIDGET(sheet->window()->gobj()))) return found;
        return nullptr;
    }

    // The program started again on this data folder with `address`, as another program opening a
    // link starts it; it hands the address to this one over the session bus and ends.
    void launchAgainWith(const std::string& address) {
        test::StartedProcess second({NUVEX_EXECUTABLE, address}, test::launchEnvironment(home(), dataHome()),
                                    home(), home() / "second-out.txt", home() / "second-err.txt");
        ASSERT_TRUE(runUntil([&] { return second.poll().has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(second.poll(), 0) << test::readFile(home() / "second-err.txt");
    }

    // Keys reach the window (Ctrl+L and letters land in the address field) and so do clicks (the
    // toolbar's new-tab button opens a tab).
    void expectTheWindowTakesKeysAndClicks(BrowserWindow& w) {
        const std::size_t tabs = w.view().tabManager().tabs().size();
        ASSERT_TRUE(test::pressKeys(w, "<Control>l"));
        ASSERT_TRUE(test::typeText(w, "ok"));
        OmniboxView& omnibox = w.view().toolbar()->omnibox();
        EXPECT_TRUE(runUntil([&] { return omnibox.field().get_text() == "ok"; }, std::chrono::seconds(5)))
            << "keys no longer reach the window: the address field holds \"" << omnibox.field().get_text()
            << "\", the keyboard is on " << keyboardAt(w);
        ASSERT_TRUE(test::pressKeys(w, "Escape"));
        ASSERT_TRUE(test::clickWidget(w.view().toolbar()->newTabButton()));
        EXPECT_TRUE(runUntil([&] { return w.view().tabManager().tabs().size() == tabs + 1; },
                             std::chrono::seconds(5)))
            << "clicks no longer reach the window";
    }
};

TEST_P(OpenMenuWhileTheTabChangesTest, TheWindowStillTakesKeysAndClicks) {
    NUVEX_REQUIRE_KEYS();
    const Row& row = GetParam();
    if (row.change == Change::secondLaunch && !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    BrowserWindow& w = restore({"/opener"}, 0, Opened::asLaunched);
    TabManager& tabs = w.view().tabManager();
    Tab& opener = *tabs.activeTab();
    clickInto(w, opener);
    if (row.change == Change::popupClosesItself) {
        opener.page().runPageScript("window.open('" + server.url("/popup") + "')");
        ASSERT_TRUE(runUntil([&] { return tabs.tabs().size() == 2; }));
        ASSERT_TRUE(loaded(*tabs.activeTab(), "/popup"));
        clickInto(w, *tabs.activeTab());
    }
    Tab* before = tabs.activeTab();

    row.menu.open(w);
    ASSERT_TRUE(runUntil([&] {
        if (row.menu.shown) return row.menu.shown(w);
        GtkWidget* menu = anyShownPopover(w);
        return menu && gtk_widget_get_width(menu) > 0;
    })) << "the menu did not open";
    test::waitForPaint(w);

    if (row.change == Change::secondLaunch)
        launchAgainWith(server.url("/handed"));
    else
        before->page().runPageScript("window.close()");
    ASSERT_TRUE(runUntil([&] { return tabs.activeTab() != before; }));
    Tab& shown = *tabs.activeTab();
    ASSERT_TRUE(loaded(shown, row.change == Change::secondLaunch ? "/handed" : "/opener"));
    test::settleMainContext();

    // A menu still open goes with Escape, and then the sheet it was in.
    for (int i = 0; i < 2 && anyShownPopover(w); ++i) {
        ASSERT_TRUE(test::pressKeys(w, "Escape"));
        test::settleMainContext();
    }
    for (const auto& sheet : w.view().sheets()) {
        if (!sheet->window()) continue;
        ASSERT_TRUE(test::pressKeys(*sheet->window(), "Escape"));
        ASSERT_TRUE(runUntil([&] { return !sheet->isPresented(); }));
    }
    test::captureWindow(w, std::string("menu-open-as-the-tab-changes-") + row.menu.name);
    expectTheWindowTakesKeysAndClicks(w);
}

// A menu left open in another window of the program: a second launch brings the launched window
// to the front, and what the user types there reaches it, not the menu behind.
class AMenuOfAnotherWindow : public OpenMenuWhileTheTabChangesTest {};

TEST_F(AMenuOfAnotherWindow, TakesNoKeysOfTheWindowASecondLaunchBringsToTheFront) {
    NUVEX_REQUIRE_KEYS();
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    BrowserWindow& w = restore({"/opener"}, 0, Opened::asLaunched);
    BrowserWindow& other = app->openWindow(Profile::privateProfile());
    ASSERT_TRUE(test::showAndSettle(other, 900, 600));
    TabManager& otherTabs = other.view().tabManager();
    otherTabs.activeTab()->load(server.url("/other"));
    ASSERT_TRUE(loaded(*otherTabs.activeTab(), "/other"));
    TabChip& chip = *other.view().tabBar()->chips().at(0);
    test::waitForPaint(other);
    ASSERT_TRUE(test::clickAt(chip, chip.get_width() / 2.0, chip.get_height() / 2.0, 3));
    ASSERT_TRUE(runUntil([&] {
        GtkWidget* menu = shownPopover(GTK_WIDGET(other.gobj()));
        return menu && gtk_widget_get_width(menu) > 0;
    })) << "the tab's menu did not open";
    test::waitForPaint(other);

    launchAgainWith(server.url("/handed"));
    ASSERT_TRUE(loaded(*w.view().tabManager().activeTab(), "/handed"));
    test::settleMainContext();
    // Letters, and Space, which would choose the menu's first entry (Pin Tab).
    expectTheWindowTakesKeysAndClicks(w);
    ASSERT_TRUE(test::pressKeys(w, "<Control>l"));
    ASSERT_TRUE(test::pressKeys(w, "space"));
    test::settleMainContext();
    EXPECT_FALSE(otherTabs.activeTab()->isPinned.get()) << "a key typed at one window pinned a tab of another";
    EXPECT_EQ(otherTabs.tabs().size(), 1u);
    EXPECT_EQ(shownPopover(GTK_WIDGET(other.gobj())), nullptr) << "the other window's menu is still open";
}

INSTANTIATE_TEST_SUITE_P(Menus, OpenMenuWhileTheTabChangesTest, ::testing::ValuesIn(rows()),
                         [](const auto& info) {
                             return std::string(info.param.menu.name) +
                                    (info.param.change == Change::secondLaunch ? "SecondLaunch"
                                                                               : "PopupClosesItself");
                         });

}  // namespace
}  // namespace nuvex
