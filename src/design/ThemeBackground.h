#pragma once

#include <optional>

#include "design/DisplayColor.h"
#include "design/NuvexTheme.h"

namespace nuvex {

struct Size2D {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size2D&, const Size2D&) = default;
};

struct Rect2D {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Rect2D&, const Rect2D&) = default;
};

// What a theme's window background paints into an area, worked out without any toolkit so a
// painter only has to carry it out.
struct BackgroundFill {
    enum class Kind { color, gradient, image };

    Kind kind = Kind::color;
    DisplayColor color;   // color: the whole area
    DisplayColor top;     // gradient: colour at the top edge
    DisplayColor bottom;  // gradient: colour at the bottom edge
    Rect2D imageRect;     // image: where the image goes; it may overhang the area, which is clipped

    friend bool operator==(const BackgroundFill&, const BackgroundFill&) = default;

    // `imageSize` is the size of the theme's decoded image, or nothing when it could not be
    // loaded; an image style without a usable image falls back to the palette's background.
    static BackgroundFill plan(const NuvexTheme& theme, Size2D area, std::optional<Size2D> imageSize);
};

}  // namespace nuvex
