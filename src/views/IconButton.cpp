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
}

void IconButton::setSymbol(std::string_view symbol) {
    symbol_ = std::string(symbol);
    icons::setImage(image_, symbol);
}

}  // namespace nuvex

namespace nuvex {

void IconButton::setName(std::string_view name) {
    accessible::setName(*this, name);
}

void IconButton::setTooltip(std::string_view text) {
    set_tooltip_text(std::string(text));
    setName(text);
}

}  // namespace nuvex
