#pragma once

#include <string_view>

namespace Gtk {
class Entry;
class Widget;
}  // namespace Gtk

namespace nuvex::accessible {

// Gives a control the name assistive technology reads for it. GTK 4.8 names a control only from
// its own label text: an icon-only button, a button whose face is a box of icon and label, a menu
// button, a text field or a switch would otherwise be read out by its class name
// ("gtkmm__GtkButton"), and a tooltip or a placeholder is not read as a name at all. So every
// control is named where it is made, here or through the helpers below.
void setName(Gtk::Widget& widget, std::string_view name);

// A tooltip that is the control's name too, for controls whose face has no text of its own.
void setTooltip(Gtk::Widget& widget, std::string_view text);

// Lets `control` be read out by whatever name `namer` has, now or later: for a control built
// inside another widget, such as the button inside a colour button, which the caller names.
void nameAfter(Gtk::Widget& control, Gtk::Widget& namer);

// A text field's prompt, shown while it is empty, which also names the field (without a trailing
// ellipsis, which a screen reader would read out).
void setPlaceholder(Gtk::Entry& field, std::string_view text);

}  // namespace nuvex::accessible
