#pragma once

#include <string>
#include <string_view>

namespace Gtk {
class Widget;
class Window;
}

namespace nuvex::test {

// Real key presses and clicks for window tests. They go through the X server's XTEST extension,
// so they arrive as a user's do: through GDK's event queue, the focused widget's key handling,
// gestures, shortcuts and menu accelerators alike.

// Whether keys can be pressed here (an X11 display with XTEST); tests skip when not.
bool canPressKeys();

// Gives `window` the keyboard, presses the key of a GTK accelerator ("<Control>l", "Escape",
// "<Control><Shift>n") with its modifiers, releases them all and lets the window handle the
// events. Returns false when the keys could not be sent.
bool pressKeys(Gtk::Window& window, std::string_view accelerator);

// Types ASCII text into whatever has the keyboard in `window`, one key press per character.
bool typeText(Gtk::Window& window, std::string_view text);

// The pointer aims as a user does, at a widget as the screen shows it: the functions below first
// wait until `widget` is mapped and its window has drawn a frame since the call, so that a widget
// just shown or moved is where it now goes. They return false when it never shows.

// Moves the pointer to the middle of `widget`, as a user's mouse passes over it, without a click.
bool movePointerOver(Gtk::Widget& widget);

// Moves the pointer to (x, y) in `widget`'s own coordinates, without a click. The widget may be in a
// window or in a menu.
bool movePointerTo(Gtk::Widget& widget, double x, double y);

// Moves the pointer to the middle of `widget` and clicks the primary button there.
bool clickWidget(Gtk::Widget& widget);

// Moves the pointer to (x, y) in `widget`'s own coordinates (in a window or a menu) and clicks `button` there (1 primary,
// 3 secondary, which asks for a context menu).
bool clickAt(Gtk::Widget& widget, double x, double y, unsigned button);

}  // namespace nuvex::test
