#pragma once

#include <gtkmm/widget.h>

namespace nuvex::test {

// Plays a primary-button press and release at (x, y) in `widget`'s own coordinates through the
// click gestures attached to `widget`, as the pointer would reach them. Returns how many gestures
// it went through.
int pointerClickAt(Gtk::Widget& widget, double x, double y);

// The centre of `inner` in `outer`'s coordinates (an ancestor of it).
bool centreIn(Gtk::Widget& inner, Gtk::Widget& outer, double& x, double& y);

}  // namespace nuvex::test
