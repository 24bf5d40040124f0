#pragma once

#include <gtkmm/drawingarea.h>

#include "util/ScopedConnection.h"

namespace nuvex {

class ThemeEngine;

// Fills its area with the active theme's background: the palette colour, the theme's gradient,
// or its image scaled to cover (the colour when the image cannot be used). Full-page views put
// it behind their content.
class ThemeBackgroundView : public Gtk::DrawingArea {
public:
    explicit ThemeBackgroundView(ThemeEngine& theme);

private:
    ThemeEngine& theme_;
    ScopedConnection connection_;
};

}  // namespace nuvex
