#pragma once

#include <gtkmm/popover.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <string>

namespace nuvex::test {

// Runs pending main-context work until nothing is left (or `maxIterations` is reached).
// Never sleeps: it only dispatches what is already due.
void settleMainContext(int maxIterations = 1000);

// Presents `window` and runs the main context until it is mapped and has a size.
// Returns false when that never happened within the iteration budget.
bool showAndSettle(Gtk::Window& window, int width = 1200, int height = 800);

// Runs the main context until the window that `widget` is drawn on (its own, or its menu's) has
// painted a frame since the call.
bool waitForPaint(Gtk::Widget& widget);

// Acts like a user: a click on a button, Return in a text field. GTK's own activate plays a
// press animation on a timer first, which a test must not wait for.
void click(Gtk::Widget& button);
void pressReturn(Gtk::Widget& field);

// Renders the window as it is now and writes a PNG to <build>/screenshots/<name>.png, for people
// to look at. Returns the file written, or an empty path when nothing could be drawn.
std::filesystem::path captureWindow(Gtk::Window& window, const std::string& name);
// The same for a popover (a menu), which draws on a surface of its own.
std::filesystem::path capturePopover(Gtk::Popover& popover, const std::string& name);

}  // namespace nuvex::test
