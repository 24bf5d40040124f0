#include "views/IconButton.h"

#include "views/Accessible.h"
#include "views/Icons.h"

namespace nuvex {

IconButton::IconButton(std::string_view symbol, int frame, int glyph) {
    add_css_class("nuvex-icon-button");
    set_has_frame(false);
    set_focus_on_click(false);
    set_size_request(frame, frame);
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::CENTER);
    image_.set_pixel_size(glyph);
    set_child(image_);
    setSymbol(symbol);
    // Having no text, the button is known to a screen reader only by the name it is given. A
    // tooltip set straight on it says what it does, so it names the button too, unless a name of
    // its own was given.
    property_tooltip_text().signal_changed().connect([this] {
        if (!named_) accessible::setName(*this, get_tooltip_text().raw());
    });
}

void IconButton::setSymbol(std::string_view symbol) {
    symbol_ = std::string(symbol);
    icons::setImage(image_, symbol);
}

}  // namespace nuvex

namespace nuvex {

void IconButton::setName(std::string_view name) {
    named_ = true;
    accessible::setName(*this, name);
}

void IconButton::setTooltip(std::string_view text) {
    accessible::setTooltip(*this, text);
}

}  // namespace nuvex
