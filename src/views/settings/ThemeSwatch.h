#pragma once

#include <cairomm/context.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <functional>

#include "design/NuvexTheme.h"

namespace nuvex {

// Draws the preview tile of a theme into a width × height area: the theme's background in a
// rounded rectangle, its accent and indigo dots and a chrome bar in the lower left corner, and a
// ring inside the edge, 2 px of accent when selected, else a 0.5 px hairline of its border colour.
// Every colour is the previewed theme's own, so a tile reads the same on any sheet.
void drawThemeSwatchTile(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height,
                         const NuvexTheme& theme, bool selected);

// One tile of the theme grid with the theme's name under it: a flat button, so the keyboard and
// assistive technology reach it too; a click calls `onTap`.
class ThemeSwatch : public Gtk::Button {
public:
    static constexpr int kTileHeight = 54;

    ThemeSwatch(NuvexTheme theme, bool selected, std::function<void()> onTap);

    const NuvexTheme& theme() const { return theme_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    Gtk::DrawingArea& tile() { return tile_; }
    Gtk::Label& nameLabel() { return name_; }

private:
    NuvexTheme theme_;
    bool selected_;
    std::function<void()> onTap_;
    Gtk::Box box_{Gtk::Orientation::VERTICAL, 4};
    Gtk::DrawingArea tile_;
    Gtk::Label name_;
};

}  // namespace nuvex
