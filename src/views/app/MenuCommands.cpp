/*
 * Holds the one table of menu-bar commands and builds the menu bar from it. makeTable fills the
 * table on the first call to all, which keeps it in a function-local static for the rest of the
 * run. of looks a command up in that table, and menuBar places each command's title and detailed
 * action name into the File, Edit, Nuvex and Tabs sections. Each command's keys are carried in the
 * same entry as its title.
 */
#include "views/app/MenuCommands.h"

#include <giomm/menuitem.h>

#include <algorithm>
#include <stdexcept>

namespace nuvex {

namespace {

// Entries are written in the order the menus show them, but that order matters only to callers of
// all, since of searches by command.
std::vector<MenuCommand> makeTable() {
    std::vector<MenuCommand> t{
        {Command::newTab, "New Tab", "new-tab", true, {"<Control>t"}},
        {Command::newPrivateWindow, "New Private Window", "new-private-window", false, {"<Control><Shift>n"}},
        {Command::closeTab, "Close Tab", "close-tab", true, {"<Control>w"}},
        {Command::findInPage, "Find in Page…", "find-in-page", true, {"<Control>f"}},
        {Command::bookmarkPage, "Bookmark This Page", "bookmark-page", true, {"<Control>d"}},
        // Alt+Space opens the window menu on most desktops; Ctrl+Shift+Space always reaches us.
        {Command::quickAIAsk, "Quick AI Ask", "quick-ai-ask", true, {"<Control><Shift>space", "<Alt>space"}},
        {Command::focusAddressBar, "Focus Address Bar", "focus-address-bar", true, {"<Control>l"}},
        {Command::reloadPage, "Reload Page", "reload-page", true, {"<Control>r", "F5"}},
        {Command::back, "Back", "back", true, {"<Control>bracketleft", "<Alt>Left"}},
        {Command::forward, "Forward", "forward", true, {"<Control>bracketright", "<Alt>Right"}},
        {Command::toggleAISidebar, "Toggle AI Sidebar", "toggle-ai-sidebar", true, {"<Control><Shift>a"}},
        {Command::history, "History…", "history", true, {"<Control>y"}},
        {Command::bookmarksManager, "Bookmarks Manager…", "bookmarks-manager", true, {"<Control><Alt>b"}},
        {Command::downloads, "Downloads", "downloads", true, {"<Control><Shift>j"}},
        {Command::customize, "Customize…", "customize", true, {"<Control>comma"}},
    };
    // Must list showTab1 to showTab8 in enum order. Entry i gets the title "Show Tab i+1" and
    // Control plus that digit, so numbered[2] becomes "Show Tab 3", "show-tab-3", "<Control>3".
    const Command numbered[] = {Command::showTab1, Command::showTab2, Command::showTab3, Command::showTab4,
                                Command::showTab5, Command::showTab6, Command::showTab7, Command::showTab8};
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i + 1);
        t.push_back({numbered[i], "Show Tab " + n, "show-tab-" + n, true, {"<Control>" + n}});
    }
    // After the eight numbered keys, Control+9 goes to the last tab rather than a ninth one.
    t.push_back({Command::showLastTab, "Show Last Tab", "show-last-tab", true, {"<Control>9"}});
    // Quit is not a window action: its detailed name is "app.quit", like that of "New Private
    // Window".
    t.push_back({Command::quit, "Quit", "quit", false, {"<Control>q"}});
    return t;
}

// Adds one menu item that names its action by the detailed name, such as "win.new-tab", so GTK
// enables and runs the item through that action.
void add(const Glib::RefPtr<Gio::Menu>& section, Command command) {
    const MenuCommand& c = MenuCommands::of(command);
    section->append_item(Gio::MenuItem::create(c.title, c.detailedName()));
}

// Builds one menu section from the commands in the order given, one item per command.
Glib::RefPtr<Gio::Menu> section(std::initializer_list<Command> commands) {
    auto s = Gio::Menu::create();
    for (Command c : commands) add(s, c);
    return s;
}

}  // namespace

const std::vector<MenuCommand>& MenuCommands::all() {
    // Built on the first call and kept for the whole run; a function-local static is initialised
    // only once, even when several threads call.
    static const std::vector<MenuCommand> table = makeTable();
    return table;
}

const MenuCommand& MenuCommands::of(Command command) {
    const auto& table = all();
    // A linear search over the table's 25 entries; when two entries share a command, the first one
    // wins.
    auto it =
        std::find_if(table.begin(), table.end(), [&](const MenuCommand& c) { return c.command == command; });
    // Every enumerator has an entry, so this is reached only when a command is added to the enum
    // but not to makeTable.
    if (it == table.end()) throw std::logic_error("menu command missing from the table");
    return *it;
}

int MenuCommands::tabIndex(Command command) {
    // Relies on showTab1 to showTab8 being consecutive enumerators. showTab3 gives 2. showLastTab
    // gives 8 and newTab gives a negative offset, and both are answered with -1.
    const int offset = static_cast<int>(command) - static_cast<int>(Command::showTab1);
    return offset >= 0 && offset < 8 ? offset : -1;
}

Glib::RefPtr<Gio::Menu> MenuCommands::menuBar() {
    auto bar = Gio::Menu::create();

    auto file = Gio::Menu::create();
    // Each of the 25 commands appears in exactly one section of one submenu.
    file->append_section(section({Command::newTab, Command::newPrivateWindow, Command::closeTab}));
    file->append_section(section({Command::findInPage, Command::bookmarkPage}));
    file->append_section(section({Command::quit}));
    bar->append_submenu("File", file);

    auto edit = Gio::Menu::create();
    edit->append_section(section({Command::quickAIAsk}));
    bar->append_submenu("Edit", edit);

    auto nuvex = Gio::Menu::create();
    nuvex->append_section(
        section({Command::focusAddressBar, Command::reloadPage, Command::back, Command::forward}));
    nuvex->append_section(section({Command::toggleAISidebar, Command::history, Command::bookmarksManager,
                                   Command::downloads, Command::customize}));
    bar->append_submenu("Nuvex", nuvex);

    auto tabs = Gio::Menu::create();
    tabs->append_section(section({Command::showTab1, Command::showTab2, Command::showTab3, Command::showTab4,
                                  Command::showTab5, Command::showTab6, Command::showTab7, Command::showTab8,
                                  Command::showLastTab}));
    bar->append_submenu("Tabs", tabs);
    return bar;
}

}  // namespace nuvex
