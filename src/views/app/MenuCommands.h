#pragma once

#include <giomm/menu.h>

#include <string>
#include <string_view>
#include <vector>

namespace nuvex {

// Every command of the menu bar, with its window action and its keys. The commands act on the
// focused browser window, so all but "New Private Window" and "Quit" are window actions ("win."):
// GTK resolves them against the active window, and with no browser window there is nothing to run.
enum class Command {
    newTab,
    newPrivateWindow,
    closeTab,
    findInPage,
    bookmarkPage,
    quickAIAsk,
    focusAddressBar,
    reloadPage,
    back,
    forward,
    toggleAISidebar,
    history,
    bookmarksManager,
    downloads,
    customize,
    showTab1,
    showTab2,
    showTab3,
    showTab4,
    showTab5,
    showTab6,
    showTab7,
    showTab8,
    showLastTab,
    quit,
};

struct MenuCommand {
    Command command;
    std::string title;
    // The action's name without its "win." or "app." prefix.
    std::string name;
    bool windowAction = true;
    // The first accelerator is the one menus show, so a key the desktop takes comes last.
    std::vector<std::string> accelerators;

    std::string detailedName() const { return (windowAction ? "win." : "app.") + name; }
};

class MenuCommands {
public:
    MenuCommands() = delete;

    static const std::vector<MenuCommand>& all();
    static const MenuCommand& of(Command command);
    // The index of a "Show Tab n" command (0 for "Show Tab 1"), or -1.
    static int tabIndex(Command command);

    // File, Edit, Nuvex and Tabs, in that order.
    static Glib::RefPtr<Gio::Menu> menuBar();
};

}  // namespace nuvex
