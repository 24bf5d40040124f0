#pragma once

#include <glib-object.h>

#include <functional>

#include "util/ScopedConnection.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkFrameClock GdkFrameClock;

namespace Gtk {
class Window;
}

namespace nuvex {

// Keeps a window's keyboard where the user or a command put it.
//
// GTK moves the keyboard on its own when what holds it goes away: a menu or popover that closes, a
// widget hidden, removed or rebuilt. It then gives it to the nearest ancestor that takes it, or else
// to the next focusable widget of the window: a tab's close button, where Space closes the tab, or a
// menu button, where Space opens the menu again, while letters go nowhere. GTK makes all those moves
// in the after-paint phase of the window's frame clock (maybe_unset_focus_and_default in
// gtkwindow.c), and only when no command has given the keyboard to a widget since; the keeper
// recognises those moves and, once GTK is done with the frame, puts one rule in their place:
//   - the keyboard goes where it was last put outside a menu: where the command just sent it, or
//     else back to what held it before the menu or popover took it;
//   - if that is gone, hidden or cannot take it, to the window's last resort (a browser window's
//     page shown).
// Menus and popovers are passing places: the keyboard visits them and is never left there. When a
// popover leaves the screen and the keyboard is left nowhere or on a widget no longer shown, the same
// rule applies once the frame is drawn.
class KeyboardKeeper {
public:
    struct Rules {
        // Where the keyboard goes when what last held it cannot take it back.
        std::function<void()> lastResort;
        // Passing places besides menus and popovers (a menu bar).
        std::function<bool(GtkWidget*)> passing;
        // Told of every move of the keyboard, with its new holder (null: nowhere); true when the
        // keyboard strayed there and goes back by the rule.
        std::function<bool(GtkWidget*)> strayed;
    };

    KeyboardKeeper(Gtk::Window& window, Rules rules);
    ~KeyboardKeeper();
    KeyboardKeeper(const KeyboardKeeper&) = delete;
    KeyboardKeeper& operator=(const KeyboardKeeper&) = delete;

    // Gives the keyboard back by the rule.
    void giveBack();
    // A popover of the window has left the screen.
    void popoverLeft();

    // The keeper of the window that `widget` is in, or null.
    static KeyboardKeeper* of(GtkWidget* widget);

private:
    void focusChanged_();
    // Whether GTK is moving the keyboard on its own, away from something that went.
    bool gtkMovesTheKeyboard_() const;
    bool passing_(GtkWidget* widget) const;
    void watchFrames_();
    void unwatchFrames_();
    void frameDone_();

    Gtk::Window& window_;
    Rules rules_;
    // What last held the keyboard outside the passing places, as put there by the user or a command.
    GWeakRef held_;
    bool givingBack_ = false;
    // GTK moved the keyboard on its own during this frame; it goes back once GTK is done.
    bool owed_ = false;
    GdkFrameClock* clock_ = nullptr;
    gulong afterPaint_ = 0;
    ScopedConnection focusConnection_, realizeConnection_, unrealizeConnection_;
    ScopedConnection check_;
};

}  // namespace nuvex
