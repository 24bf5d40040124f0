#pragma once

#include "design/DisplayColor.h"

namespace nuvex {

// The shared drop shadow.
class KelvoShadow {
public:
    KelvoShadow() = delete;

    struct ShadowStyle {
        DisplayColor color;
        double radius = 0;
        double offsetX = 0;
        double offsetY = 0;

        friend bool operator==(const ShadowStyle&, const ShadowStyle&) = default;
    };

    // Black at 6 % opacity, blur radius 12, 2 px down.
    static const ShadowStyle& soft();
};

}  // namespace nuvex
