/*
 * Turns a theme's background style into a fill plan with no toolkit: a colour, gradient ends, or
 * an image rectangle.
 */
#include "design/ThemeBackground.h"

#include <algorithm>

namespace nuvex {

BackgroundFill BackgroundFill::plan(const NuvexTheme& theme, Size2D area, std::optional<Size2D> imageSize) {
    BackgroundFill fill;
    fill.color = DisplayColor::fromRGB(theme.palette.background);
    switch (theme.background.kind) {
        case BackgroundStyle::Kind::solid:
            break;
        case BackgroundStyle::Kind::gradient:
            fill.kind = Kind::gradient;
            fill.top = DisplayColor::fromRGB(theme.background.colorA);
            fill.bottom = DisplayColor::fromRGB(theme.background.colorB);
            break;
        case BackgroundStyle::Kind::image:
            // A missing path, no decoded image, or a zero or negative dimension leaves the plain
            // palette colour. This guard also keeps the divisions below away from zero.
            if (!theme.background.imagePath || !imageSize || imageSize->width <= 0 || imageSize->height <= 0) break;
            {
                // Scale to cover: keep the aspect ratio and fill the whole area, centred.
                double scale = std::max(area.width / imageSize->width, area.height / imageSize->height);
                double width = imageSize->width * scale;
                double height = imageSize->height * scale;
                fill.kind = Kind::image;
                // Example: for an 800x600 area and a 400x400 image, scale = max(2, 1.5) = 2,
                // giving 800x800 at (0, -100), which overhangs by 100 at the top and bottom.
                fill.imageRect = {(area.width - width) / 2, (area.height - height) / 2, width, height};
            }
            break;
    }
    return fill;
}

}  // namespace nuvex
