#pragma once

#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include <string>
#include <string_view>

namespace nuvex {

// A flat button showing one symbol, with its whole frame as hit area. It never takes keyboard
// focus on click: buttons sit next to text fields whose editing must survive the click.
class IconButton : public Gtk::Button {
public:
    // `frame` is the square hit area in px, `glyph` the symbol's size in px.
    explicit IconButton(std::string_view symbol, int frame = 28, int glyph = 14);

    void setSymbol(std::string_view symbol);
    const std::string& symbol() const { return symbol_; }

private:
    Gtk::Image image_;
    std::string symbol_;
};

}  // namespace nuvex
