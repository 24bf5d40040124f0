/*
 * Checks the MenuCommands tables: the menu bar's four menus and their item titles in order, that
 * every accelerator parses and is bound once, which commands need a window, and the exact keys,
 * tab indices and action names of chosen commands.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <set>
#include <string>
#include <vector>

#include "views/app/MenuCommands.h"

namespace nuvex {
namespace {

std::string label(const Glib::RefPtr<Gio::MenuModel>& menu, int index) {
    auto value = menu->get_item_attribute(index, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
    return Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
}

// Every item title of a menu, sections flattened.
std::vector<std::string> titles(const Glib::RefPtr<Gio::MenuModel>& menu) {
    std::vector<std::string> out;
    for (int i = 0; i < menu->get_n_items(); ++i) {
        // A section's items stand in for the section itself; submenu links are not followed, so
        // each call flattens one menu.
        if (auto section = menu->get_item_link(i, Gio::MenuModel::Link::SECTION)) {
            for (const auto& t : titles(section)) out.push_back(t);
        } else {
            out.push_back(label(menu, i));
        }
    }
    return out;
}

TEST(MenuCommandsTest, MenusHoldTheCommandsInOrder) {
    auto bar = MenuCommands::menuBar();
    // Asserted so that the loop's indexing of the four-entry tables stays in range.
    ASSERT_EQ(bar->get_n_items(), 4);
    const std::vector<std::string> menus{"File", "Edit", "Nuvex", "Tabs"};
    const std::vector<std::vector<std::string>> items{
        {"New Tab", "New Private Window", "Close Tab", "Find in Page…", "Bookmark This Page", "Quit"},
        {"Quick AI Ask"},
        {"Focus Address Bar", "Reload Page", "Back", "Forward", "Toggle AI Sidebar", "History…",
         "Bookmarks Manager…", "Downloads", "Customize…"},
        {"Show Tab 1", "Show Tab 2", "Show Tab 3", "Show Tab 4", "Show Tab 5", "Show Tab 6", "Show Tab 7",
         "Show Tab 8", "Show Last Tab"},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(label(bar, i), menus[i]);
        // Each top item's submenu is flattened and compared with its row of items.
        EXPECT_EQ(titles(bar->get_item_link(i, Gio::MenuModel::Link::SUBMENU)), items[i]) << menus[i];
    }
}

TEST(MenuCommandsTest, AcceleratorsParseAndNeverCollide) {
    // Keys are compared as (keyval, modifiers) pairs across all commands, so the same key on two
    // commands fails, as does one listed twice.
    std::set<std::pair<guint, int>> seen;
    for (const MenuCommand& c : MenuCommands::all()) {
        ASSERT_FALSE(c.accelerators.empty()) << c.title;
        for (const std::string& accel : c.accelerators) {
            guint key = 0;
            GdkModifierType mods{};
            ASSERT_TRUE(gtk_accelerator_parse(accel.c_str(), &key, &mods)) << accel;
            // insert reports false for a pair already in the set, which marks the duplicate.
            EXPECT_TRUE(seen.insert({key, static_cast<int>(mods)}).second) << accel << " is bound twice";
        }
        // Only opening a private window and quitting work without a focused browser window.
        EXPECT_EQ(c.windowAction, c.command != Command::newPrivateWindow && c.command != Command::quit)
            << c.title;
    }
}

TEST(MenuCommandsTest, KeysFollowLinuxConventions) {
    struct Case {
        Command command;
        std::vector<std::string> accelerators;
    };
    const std::vector<Case> cases{
        {Command::quickAIAsk, {"<Control><Shift>space", "<Alt>space"}},
        {Command::reloadPage, {"<Control>r", "F5"}},
        {Command::back, {"<Control>bracketleft", "<Alt>Left"}},
        {Command::forward, {"<Control>bracketright", "<Alt>Right"}},
        {Command::bookmarksManager, {"<Control><Alt>b"}},
        {Command::showTab8, {"<Control>8"}},
        {Command::showLastTab, {"<Control>9"}},
        {Command::quit, {"<Control>q"}},
    };
    for (const auto& c : cases) EXPECT_EQ(MenuCommands::of(c.command).accelerators, c.accelerators);
    // tabIndex is zero-based, so Show Tab 1 gives 0 and Show Tab 8 gives 7, while Show Last Tab
    // gives -1.
    EXPECT_EQ(MenuCommands::tabIndex(Command::showTab1), 0);
    EXPECT_EQ(MenuCommands::tabIndex(Command::showTab8), 7);
    EXPECT_EQ(MenuCommands::tabIndex(Command::showLastTab), -1);
    // Commands that work without a window are app. actions, and the others are win. actions.
    EXPECT_EQ(MenuCommands::of(Command::newPrivateWindow).detailedName(), "app.new-private-window");
    EXPECT_EQ(MenuCommands::of(Command::newTab).detailedName(), "win.new-tab");
    EXPECT_EQ(MenuCommands::of(Command::quit).detailedName(), "app.quit");
}

}  // namespace
}  // namespace nuvex
