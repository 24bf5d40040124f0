#pragma once

#include <gtkmm/colorbutton.h>

#include <cstdint>
#include <functional>

namespace nuvex {

// A colour button showing one 0xRRGGBB palette word (no alpha) and reporting the colour the
// user picks as a palette word. Setting the colour from the model never reports a change; a pick
// whose channels are not numbers reports nothing.
class ColorWellBridge : public Gtk::ColorButton {
public:
    using OnChange = std::function<void(std::uint32_t rgb)>;

    ColorWellBridge(std::uint32_t hex, OnChange onChange);

    // Shows `hex` (its top byte ignored), every time, without comparing with what is shown.
    void setHex(std::uint32_t hex);

private:
    void picked_();

    OnChange onChange_;
};

}  // namespace nuvex
