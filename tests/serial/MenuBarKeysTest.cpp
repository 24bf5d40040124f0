// The window's menu bar used with real key presses, clicks and pointer moves through the X server.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/MainLoop.h"
#include "views/WindowFixture.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/StartPageView.h"
#include "views/browser/ToolbarView.h"

namespace nuvex {
namespace {

using test::runUntil;

class MenuBarKeysTest : public test::WindowFixture {
protected:
    static GtkWidget* menuBar(BrowserWindow& w) {
        std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* widget) -> GtkWidget* {
            if (GTK_IS_POPOVER_MENU_BAR(widget)) return widget;
            for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
                if (GtkWidget* found = find(c)) return found;
            }
            return nullptr;
        };
        return find(GTK_WIDGET(w.gobj()));
    }
    // The menu bar's items: File, Edit, Nuvex and Tabs.
    static std::vector<Gtk::Widget*> items(BrowserWindow& w) {
        std::vector<Gtk::Widget*> out;
        if (GtkWidget* bar = menuBar(w)) {
            for (GtkWidget* c = gtk_widget_get_first_child(bar); c; c = gtk_widget_get_next_sibling(c))
                out.push_back(Glib::wrap(c));
        }
        return out;
    }
    // The menu an item opens.
    static Gtk::Widget* menuOf(Gtk::Widget& item) {
        for (GtkWidget* c = gtk_widget_get_first_child(item.gobj()); c; c = gtk_widget_get_next_sibling(c)) {
            if (GTK_IS_POPOVER(c)) return Glib::wrap(c);
        }
        return nullptr;
    }
    // The index of the item whose menu is on screen, or -1.
    static int openMenu(BrowserWindow& w) {
        const auto all = items(w);
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (Gtk::Widget* menu = menuOf(*all[i]); menu && menu->get_mapped()) return static_cast<int>(i);
        }
        return -1;
    }
    // The entry of a menu that reads `title`.
    static Gtk::Widget* entry(Gtk::Widget& menu, const std::string& title) {
        std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* widget) -> GtkWidget* {
            if (g_str_equal(G_OBJECT_TYPE_NAME(widget), "GtkModelButton") && gtk_widget_get_mapped(widget)) {
                gchar* text = nullptr;
                g_object_get(widget, "text", &text, nullptr);
                const bool named = text && title == text;
                g_free(text);
                if (named) return widget;
            }
            for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
                if (GtkWidget* found = find(c)) return found;
            }
            return nullptr;
        };
        GtkWidget* found = find(menu.gobj());
        return found ? Glib::wrap(found) : nullptr;
    }
    static std::string focusName(BrowserWindow& w) {
        Gtk::Widget* focus = w.get_focus();
        return focus ? G_OBJECT_TYPE_NAME(focus->gobj()) : "nothing";
    }
    static OmniboxView& omnibox(BrowserWindow& w) { return w.view().toolbar()->omnibox(); }
    static void keys(BrowserWindow& w, const char* accelerator) {
        ASSERT_TRUE(test::pressKeys(w, accelerator));
    }
    static void type(BrowserWindow& w, const char* text) { ASSERT_TRUE(test::typeText(w, text)); }
    // Lets what the last input set going (a menu closing, the keyboard moving) finish, as the
    // frames a user waits for do.
    static void settle(BrowserWindow& w) {
        for (int i = 0; i < 3; ++i) test::waitForPaint(w);
        test::settleMainContext();
    }
    // Waits until the menu of item `index` is on screen and laid out.
    static bool menuShown(BrowserWindow& w, int index) {
        return runUntil([&] { return openMenu(w) == index && menuOf(*items(w)[index])->get_width() > 0; },
                        std::chrono::seconds(10));
    }
    // Whether keys still reach the window: Ctrl+L and letters land in the address field.
    static bool takesKeys(BrowserWindow& w) {
        if (!test::pressKeys(w, "<Control>l") || !test::typeText(w, "ok")) return false;
        const bool took = omnibox(w).isEditing() && omnibox(w).field().get_text() == "ok";
        test::pressKeys(w, "Escape");
        return took;
    }
    void navigate(Tab& tab, const std::string& url) {
        queue.runAll();
        pageOf(tab).commit(url, "");
        queue.runAll();
        test::settleMainContext();
    }
};

// File opened with F10 under a pointer resting on the bar, at the top edge of where the menu appears,
// then New Tab and Return: the window must go on taking keys. The point under the pointer, read in
// the menu's coordinates, lies on another item of the bar in the window's, which is what GTK reads
// when the menu is shown again.
TEST_F(MenuBarKeysTest, AMenuOpenedUnderTheRestingPointerLeavesTheWindowTakingKeys) {
    NUVEX_REQUIRE_KEYS();
    BrowserWindow& w = show();
    navigate(*w.view().tabManager().activeTab(), "https://page.test/a");
    const auto bar = items(w);
    ASSERT_EQ(bar.size(), 4u);
    keys(w, "F10");
    ASSERT_TRUE(menuShown(w, 0)) << "F10 opens File";
    Gtk::Widget& file = *menuOf(*bar[0]);
    // A point at the top of File's menu that, read in the window, lies on an item other than File.
    bool found = false;
    double x = 0, y = 0;
    for (std::size_t i = bar.size() - 1; i >= 1 && !found; --i) {
        graphene_rect_t r{};
        ASSERT_TRUE(gtk_widget_compute_bounds(bar[i]->gobj(), GTK_WIDGET(w.gobj()), &r));
        x = r.origin.x + r.size.width / 2;
        y = r.origin.y + 1;
        GtkWidget* under = gtk_widget_pick(file.gobj(), x, y, GTK_PICK_DEFAULT);
        found = under != nullptr;
    }
    ASSERT_TRUE(found) << "File's menu covers no point that lies on another item in the window";
    ASSERT_TRUE(test::movePointerTo(file, x, y));
    keys(w, "Escape");
    settle(w);

    const std::size_t tabsBefore = w.view().tabManager().tabs().size();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        keys(w, "F10");
        ASSERT_TRUE(menuShown(w, 0)) << "F10 opens File; the keyboard is on " << focusName(w);
        keys(w, "Return");  // New Tab
        settle(w);
        keys(w, "Return");
        settle(w);
        keys(w, "Escape");
        keys(w, "Escape");
        settle(w);
        ASSERT_TRUE(takesKeys(w)) << "the window stopped taking keys; the keyboard is on " << focusName(w)
                                  << ", the open menu is " << openMenu(w);
        ASSERT_EQ(openMenu(w), -1);
    }
    EXPECT_GE(w.view().tabManager().tabs().size(), tabsBefore + 4) << "each New Tab opened a tab";
}

// When a menu closes, the keyboard goes where the command sent it, or else back to where it was
// before the bar took it, whether the menu was opened with F10 or a click and closed with Escape, a
// click outside or a command: letters typed next land there and never reach the bar.
TEST_F(MenuBarKeysTest, WhenAMenuClosesTheKeyboardGoesWhereTheCommandSentItOrBackWhereItWas) {
    NUVEX_REQUIRE_KEYS();
    using Step = std::function<void(BrowserWindow&)>;
    struct Case {
        const char* name;
        Step before;  // where the keyboard is before the menu opens, with "ab" typed there
        Step open;
        Step close;
        bool newTab;  // the command opens a tab, whose start field takes what is typed
    };
    const Step inAddressField = [](BrowserWindow& w) {
        keys(w, "<Control>l");
        type(w, "ab");
    };
    const Step inStartField = [](BrowserWindow& w) {
        keys(w, "<Control>t");
        settle(w);
        ASSERT_NE(w.view().startPage(), nullptr);
        Gtk::Entry& field = w.view().startPage()->field();
        ASSERT_TRUE(test::clickWidget(field));
        ASSERT_TRUE(runUntil([&] { return w.get_focus() && w.get_focus()->is_ancestor(field); }))
            << "the keyboard is on " << focusName(w);
        type(w, "ab");
    };
    const Step f10 = [](BrowserWindow& w) { keys(w, "F10"); };
    const Step clickFile = [](BrowserWindow& w) { ASSERT_TRUE(test::clickWidget(*items(w)[0])); };
    const Step escape = [](BrowserWindow& w) { keys(w, "Escape"); };
    const Step clickOutside = [](BrowserWindow& w) {
        Gtk::Widget& content = *w.view().startPage();
        ASSERT_TRUE(test::clickAt(content, 12, content.get_height() - 12, 1));
    };
    const Step newTabByMouse = [](BrowserWindow& w) {
        Gtk::Widget* newTab = entry(*menuOf(*items(w)[0]), "New Tab");
        ASSERT_NE(newTab, nullptr);
        ASSERT_TRUE(test::clickWidget(*newTab));
    };
    const Step newTabByReturn = [](BrowserWindow& w) { keys(w, "Return"); };
    const Case cases[] = {
        {"address field, F10, Escape", inAddressField, f10, escape, false},
        {"address field, a click on File, Escape", inAddressField, clickFile, escape, false},
        {"start field, F10, Escape", inStartField, f10, escape, false},
        {"start field, a click on File, a click outside", inStartField, clickFile, clickOutside, false},
        {"File, New Tab with the mouse", inAddressField, clickFile, newTabByMouse, true},
        {"F10, Return on New Tab", inStartField, f10, newTabByReturn, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWindow& w = show();
        navigate(*w.view().tabManager().activeTab(), "https://page.test/a");
        c.before(w);
        Gtk::Entry* startField = w.view().startPage() ? &w.view().startPage()->field() : nullptr;
        const std::size_t tabs = w.view().tabManager().tabs().size();
        c.open(w);
        ASSERT_TRUE(menuShown(w, 0)) << "the keyboard is on " << focusName(w);
        c.close(w);
        ASSERT_TRUE(runUntil([&] { return openMenu(w) == -1; }, std::chrono::seconds(10)));
        settle(w);
        type(w, "cd");
        settle(w);
        EXPECT_EQ(openMenu(w), -1) << "no menu opened again";
        if (c.newTab) {
            ASSERT_EQ(w.view().tabManager().tabs().size(), tabs + 1);
            ASSERT_NE(w.view().startPage(), nullptr);
            EXPECT_EQ(std::string(w.view().startPage()->field().get_text()), "cd")
                << "the keyboard is on " << focusName(w);
        } else if (startField) {
            EXPECT_EQ(std::string(startField->get_text()), "abcd") << "the keyboard is on " << focusName(w);
        } else {
            EXPECT_TRUE(omnibox(w).isEditing()) << "the keyboard is on " << focusName(w);
            EXPECT_EQ(std::string(omnibox(w).field().get_text()), "abcd")
                << "the keyboard is on " << focusName(w);
        }
        w.close();
        test::settleMainContext();
    }
}

// With the pointer resting on the bar over the menu it opened, Right and Left move to the next and
// the previous menu, and that menu stays open.
TEST_F(MenuBarKeysTest, RightAndLeftWithThePointerRestingOnTheBarMoveAlongTheMenus) {
    NUVEX_REQUIRE_KEYS();
    BrowserWindow& w = show();
    navigate(*w.view().tabManager().activeTab(), "https://page.test/a");
    ASSERT_TRUE(test::clickWidget(*items(w)[0]));
    ASSERT_TRUE(menuShown(w, 0));
    const struct {
        const char* key;
        int menu;
    } moves[] = {{"Right", 1}, {"Right", 2}, {"Left", 1}, {"Right", 2}, {"Right", 3}};
    for (const auto& move : moves) {
        SCOPED_TRACE(std::string(move.key) + " to " + std::to_string(move.menu));
        keys(w, move.key);
        EXPECT_TRUE(menuShown(w, move.menu)) << "the open menu is " << openMenu(w);
        settle(w);
        EXPECT_EQ(openMenu(w), move.menu) << "the menu stays open";
    }
    keys(w, "Escape");
}

}  // namespace
}  // namespace nuvex
