#include "views/settings/ColorWellBridge.h"

#include "design/DisplayColor.h"
#include "viewmodels/CustomizationController.h"
#include "views/Accessible.h"

namespace nuvex {

ColorWellBridge::ColorWellBridge(std::uint32_t hex, OnChange onChange) : onChange_(std::move(onChange)) {
    set_use_alpha(false);
    add_css_class("nuvex-color-well");
    setHex(hex);
    // "color-set" comes only from the user's pick in the dialog; set_rgba below never emits it.
    signal_color_set().connect([this] { picked_(); });
    // The click lands on a plain button GTK builds inside the colour button; a screen reader
    // reaches that button, so it takes the name the sheet gives the well.
    if (Gtk::Widget* inner = get_first_child()) accessible::nameAfter(*inner, *this);
}

void ColorWellBridge::setHex(std::uint32_t hex) {
    const DisplayColor c = DisplayColor::fromRGB(hex);
    set_rgba(Gdk::RGBA(c.red, c.green, c.blue, 1.0));
}

void ColorWellBridge::picked_() {
    // GDK colours are sRGB already; channels may still lie outside 0…1 or be NaN.
    const Gdk::RGBA rgba = get_rgba();
    auto packed = customize::packColor(rgba.get_red(), rgba.get_green(), rgba.get_blue());
    if (packed && onChange_) onChange_(*packed);
}

}  // namespace nuvex
