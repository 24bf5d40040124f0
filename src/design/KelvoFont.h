#pragma once

namespace nuvex {

// A design-token font: the system font at a size in CSS px, with a CSS font weight.
struct FontToken {
    double size = 0;
    int weight = 400;

    friend bool operator==(const FontToken&, const FontToken&) = default;
};

// The shared text sizes, so every view sets titles, controls and captions alike. They are not
// scaled by the layout's UI scale.
class KelvoFont {
public:
    KelvoFont() = delete;

    static const FontToken& title();    // 20, semibold
    static const FontToken& control();  // 12.5, medium
    static const FontToken& caption();  // 11, regular
};

}  // namespace nuvex
