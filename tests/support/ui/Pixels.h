#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace Gtk {
class Widget;
}

namespace nuvex::test {

// The colours of a captured PNG, for tests that check what a window really draws.
class Pixels {
public:
    // None when the file cannot be read as an image.
    static std::optional<Pixels> load(const std::filesystem::path& png);

    int width() const { return width_; }
    int height() const { return height_; }
    // 0xRRGGBB of the pixel at (x, y).
    std::uint32_t at(int x, int y) const;
    // The same at a point of `widget`, in its own coordinates, inside the captured window.
    std::uint32_t at(Gtk::Widget& widget, double x, double y) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace nuvex::test
