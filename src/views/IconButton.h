#pragma once

#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include <string>
#include <string_view>

namespace nuvex {

// A flat button showing one symbol, with its whole frame as hit area. It never takes keyboard
// focus on click: buttons sit next to text fields whose editing must survive the click. Having no
// text, it needs a name for assistive technology: `setName`, or a tooltip, which names it as well
// unless `setName` gave it a name of its own.
class IconButton : public Gtk::Button {
public:
    // `frame` is the square hit area in px, `glyph` the symbol's size in px.
    explicit IconButton(std::string_view symbol, int frame = 28, int glyph = 14);

    void setSymbol(std::string_view symbol);
    // The name a screen reader reads ("Back", "New tab").
    void setName(std::string_view name);
    // A tooltip that is the button's name too.
    void setTooltip(std::string_view text);
    const std::string& symbol() const { return symbol_; }

private:
    Gtk::Image image_;
    std::string symbol_;
    bool named_ = false;
};

}  // namespace nuvex
