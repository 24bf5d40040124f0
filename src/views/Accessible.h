#pragma once

#include <string_view>

namespace Gtk {
class Widget;
}

namespace nuvex::accessible {

// Gives a control the name assistive technology reads for it. An icon-only button has none of its
// own (a screen reader would say only "button"), and a tooltip is read as a description, not a
// name, so every icon button, chip and toggle is named here, after its tooltip or label.
void setName(Gtk::Widget& widget, std::string_view name);

}  // namespace nuvex::accessible
