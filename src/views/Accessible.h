#pragma once

#include <gtk/gtk.h>

#include <string>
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

// What a widget is to a screen reader ("page tab", "page tab list"). GTK fixes the role once the
// widget is first announced, so it is set where the widget is made, before anything names it.
void setRole(Gtk::Widget& widget, GtkAccessibleRole role);

// Whether a selectable item, such as a page tab, is the chosen one.
void setSelected(Gtk::Widget& widget, bool selected);

// The name of a control that acts on one item: "Delete “Maps of the world”", so that a listener
// going from button to button hears which row or tab each one acts on.
std::string actionOn(std::string_view action, std::string_view item);

// A tooltip that is the control's name too, for controls whose face has no text of its own.
void setTooltip(Gtk::Widget& widget, std::string_view text);

// Lets `control` be read out by whatever name `namer` has, now or later: for a control built
// inside another widget, such as the button inside a colour button, which the caller names.
void nameAfter(Gtk::Widget& control, Gtk::Widget& namer);

// A text field's prompt, shown while it is empty, which also names the field (without a trailing
// ellipsis, which a screen reader would read out).
void setPlaceholder(Gtk::Entry& field, std::string_view text);

}  // namespace nuvex::accessible
