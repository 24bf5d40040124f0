#pragma once

#include <cstdint>

namespace nuvex {

// An sRGB colour with channels from 0 to 1, ready for a painter or a CSS rule.
struct DisplayColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    // 0xRRGGBB; the top byte is ignored, so 0x01FFFFFF is white.
    static constexpr DisplayColor fromRGB(std::uint32_t value) {
        return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1.0};
    }

    friend bool operator==(const DisplayColor&, const DisplayColor&) = default;
};

}  // namespace nuvex
