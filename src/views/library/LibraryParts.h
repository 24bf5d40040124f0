#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <functional>
#include <string_view>
#include <vector>

namespace nuvex::library {

// The pieces both library sheets are made of.

// A symbol beside a title in the title font.
Gtk::Box* makeTitle(std::string_view symbol, const char* text);
// The rounded search box: a magnifying glass and `field`, 180 px wide.
Gtk::Box* makeSearchBox(Gtk::Entry& field, const char* placeholder);
// Styles `label` as one left-aligned line that ends in an ellipsis when it does not fit.
void oneLine(Gtk::Label& label, const char* cssClass);
// A one-pixel line in the border colour.
Gtk::Box* makeDivider();

// Makes the whole of `area` a click target, except the widgets in `exclusions` (the row's own
// buttons): a click that lands on one of them, or inside it, does not reach `clicked`.
void onClick(Gtk::Widget& area, std::vector<Gtk::Widget*> exclusions, std::function<void()> clicked);

}  // namespace nuvex::library
