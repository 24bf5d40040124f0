#pragma once

typedef struct _GtkWidget GtkWidget;

namespace nuvex {

// The widgets the engine keeps inside each web view of its own, and what the program needs of them.

// The engine keeps a text view of its own inside each web view, never drawn, through which it reads
// the editing meaning of a key press (Ctrl+Backspace, Ctrl+A). GTK would count it among the
// window's places for the keyboard: Tab past a page's last link would land there, out of sight,
// where letters go nowhere. And Ctrl+; in a page's field would open that view's emoji chooser,
// whose choice reaches no page: it opens none. The engine only forwards key presses to the view,
// which needs no focus, so editing keys in a page's fields work as before.
void keepKeyboardOffHelperWidgets(GtkWidget* view);

// Whether the engine's own question of a page ("leave this page?") is on screen in `view`: the
// engine shows it as a child widget of the view, which goes once the user has answered.
bool questionOnScreen(GtkWidget* view);

}  // namespace nuvex
