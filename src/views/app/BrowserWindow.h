#pragma once

#include <gdk/gdk.h>
#include <gtkmm/applicationwindow.h>

#include <memory>
#include <vector>

#include "views/KeyboardKeeper.h"
#include "views/app/MenuCommands.h"
#include "views/browser/BrowserWindowView.h"

namespace nuvex {

// One browser window, normal or private: its root view, the window actions behind the menu
// commands, and the colour scheme (private windows are always dark, normal ones follow the theme).
class BrowserWindow : public Gtk::ApplicationWindow {
public:
    enum class Scheme { light, dark };

    BrowserWindow(const Profile& profile, WindowServices services,
                  WindowSlots slots = WindowSlots::standard());
    ~BrowserWindow() override;

    BrowserWindowView& view() { return *view_; }
    Scheme scheme() const { return scheme_; }

    // Runs one menu command on this window, as its accelerator or menu item does.
    void perform(Command command);

private:
    void applyScheme_();
    // Whether the keyboard has just strayed into the menu bar, with no menu of it open.
    bool strayedIntoMenuBar_(GtkWidget* focus);
    void adoptMenuBar_();
    void followPointerAlongMenuBar_(GdkEvent* event, double x, double y);

    std::unique_ptr<BrowserWindowView> view_;
    Scheme scheme_ = Scheme::light;
    ScopedConnection themeConnection_;
    // Gives the keyboard back when a menu or popover closes, or when what held it goes away.
    std::unique_ptr<KeyboardKeeper> keyboard_;
    // Whether the keyboard is in the menu bar or one of its menus now.
    bool focusInMenuBar_ = false;
    // The menu bar whose items this window drives (GTK makes it when the window is realized), and
    // where the pointer last moved over it.
    GtkWidget* menuBar_ = nullptr;
    double pointerX_ = -1, pointerY_ = -1;
    std::vector<ScopedConnection> menuConnections_;
};

}  // namespace nuvex
