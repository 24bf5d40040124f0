/*
 * Draws theme preview tiles with Cairo and wraps one in a clickable button. drawThemeSwatchTile
 * paints a tile from the theme's palette alone. ThemeSwatch keeps its own copy of the theme and
 * its selected flag, and the drawing area's draw function reads both on each redraw, so changing
 * the selection only needs a queued draw. The name label under the tile is coloured from the same
 * palette.
 */
#include "views/settings/ThemeSwatch.h"

#include <cmath>

#include "design/DisplayColor.h"
#include "views/Accessible.h"

namespace nuvex {

namespace {

void setColor(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t rgb) {
    const DisplayColor c = DisplayColor::fromRGB(rgb);
    cr->set_source_rgba(c.red, c.green, c.blue, c.opacity);
}

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
    // The radius is clamped to half the smaller side and to at least zero, so a short shape gets
    // fully round ends: a 22 × 8 bar asked for radius 10 is drawn with radius 4.
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    cr->begin_new_sub_path();
    // The four quarter arcs run clockwise on screen, where y grows downward, from the top-right
    // corner round to the top-left; close_path joins the last arc back to the first.
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

constexpr double kRadius = 10;
constexpr double kInset = 8;
constexpr double kDot = 10;
constexpr double kGap = 3;
constexpr double kBarWidth = 22;
constexpr double kBarHeight = 8;

}  // namespace

void drawThemeSwatchTile(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height,
                         const NuvexTheme& theme, bool selected) {
    if (width <= 0 || height <= 0) return;
    const NuvexPalette& p = theme.palette;
    cr->save();
    roundedRect(cr, 0, 0, width, height, kRadius);
    setColor(cr, p.background);
    cr->fill();

    // The marks sit in a row along the bottom-left corner, centred on the row's height.
    const double rowTop = height - kInset - kDot;
    // With the 54 px tile height, rowTop is 54 − 8 − 10 = 36 and the dots centre at y 41; the dots
    // start at x 8 and 21, and the bar starts at x 34.
    const double centreY = rowTop + kDot / 2;
    double x = kInset;
    for (std::uint32_t dot : {p.accent, p.accentIndigo}) {
        cr->begin_new_sub_path();
        cr->arc(x + kDot / 2, centreY, kDot / 2, 0, 2 * M_PI);
        setColor(cr, dot);
        cr->fill();
        x += kDot + kGap;
    }
    roundedRect(cr, x, centreY - kBarHeight / 2, kBarWidth, kBarHeight, 2);
    setColor(cr, p.surface);
    cr->fill();

    // The ring is drawn inside the edge: its path runs half a line width in from the border.
    const double line = selected ? 2.0 : 0.5;
    // When selected the line is 2, so the path is the rectangle at (1, 1) of width − 2 by height −
    // 2 with radius 9, and the stroke's outer edge meets the fill's edge.
    roundedRect(cr, line / 2, line / 2, width - line, height - line, kRadius - line / 2);
    setColor(cr, selected ? p.accent : p.border);
    cr->set_line_width(line);
    cr->stroke();
    cr->restore();
}

ThemeSwatch::ThemeSwatch(NuvexTheme theme, bool selected, std::function<void()> onTap)
    : theme_(std::move(theme)), selected_(selected), onTap_(std::move(onTap)) {
    add_css_class("nuvex-theme-swatch");
    tile_.set_content_height(kTileHeight);
    tile_.set_hexpand(true);
    tile_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        drawThemeSwatchTile(cr, w, h, theme_, selected_);
    });
    name_.set_text(theme_.name);
    accessible::setName(*this, theme_.name);
    name_.set_single_line_mode(true);
    name_.set_ellipsize(Pango::EllipsizeMode::END);
    // A one-character maximum together with hexpand lets the label shrink to the width the grid
    // gives it and ellipsize the rest, rather than widening the button to the whole name.
    name_.set_max_width_chars(1);
    name_.set_hexpand(true);
    name_.add_css_class("nuvex-swatch-name");
    // The name takes its own theme's secondary text colour, whatever the sheet's theme is; a
    // widget-local attribute avoids pasting a theme's values into the shared style sheet.
    const DisplayColor c = DisplayColor::fromRGB(theme_.palette.textSecondary);
    auto attrs = Pango::AttrList();
    // Pango takes 16-bit channels, so each 0–1 component is scaled by 65535 and rounded: 0.5
    // becomes 32768.
    auto colour = Pango::Attribute::create_attr_foreground(static_cast<guint16>(std::lround(c.red * 65535)),
                                                           static_cast<guint16>(std::lround(c.green * 65535)),
                                                           static_cast<guint16>(std::lround(c.blue * 65535)));
    attrs.insert(colour);
    name_.set_attributes(attrs);
    box_.append(tile_);
    box_.append(name_);
    set_child(box_);
    set_hexpand(true);
    set_focus_on_click(false);
    signal_clicked().connect([this] { onTap_(); });
}

void ThemeSwatch::setSelected(bool selected) {
    // An unchanged state returns early, so repeated calls queue no redraw.
    if (selected == selected_) return;
    selected_ = selected;
    tile_.queue_draw();
}

}  // namespace nuvex
