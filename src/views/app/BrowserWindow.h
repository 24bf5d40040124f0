#pragma once

#include <gdk/gdk.h>
#include <glib-object.h>
#include <gtkmm/applicationwindow.h>

#include <memory>
#include <vector>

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
    void keepKeyboardOffHoveredMenuBar_();
    void adoptMenuBar_();
    void followPointerAlongMenuBar_(GdkEvent* event, double x, double y);
    void returnKeyboardAfterMenu_();
    // Gives the keyboard back to what held it before the menu bar took it; false when that is gone.
    bool giveKeyboardBack_();

    std::unique_ptr<BrowserWindowView> view_;
    Scheme scheme_ = Scheme::light;
    ScopedConnection themeConnection_;
    ScopedConnection focusConnection_;
    // The last widget outside the menu bar that had the keyboard (none is a null reference), and
    // whether the keyboard is in the menu bar or one of its menus now.
    GWeakRef focusOutsideMenuBar_;
    bool focusInMenuBar_ = false;
    // The menu bar whose items this window drives (GTK makes it when the window is realized), and
    // where the pointer last moved over it.
    GtkWidget* menuBar_ = nullptr;
    double pointerX_ = -1, pointerY_ = -1;
    std::vector<ScopedConnection> menuConnections_;
    ScopedConnection keyboardReturn_;
};

}  // namespace nuvex
