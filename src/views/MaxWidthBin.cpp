/*
 * Caps its one child's width at maxWidth_ and centres it. Measuring reports the child's own sizes
 * with the horizontal minimum and natural clamped to the cap, and asks for height at the capped
 * width; allocation then gives the child the width it was measured at.
 */
#include "views/MaxWidthBin.h"

#include <algorithm>

namespace nuvex {

MaxWidthBin::MaxWidthBin(Gtk::Widget& child, int maxWidth) : child_(child), maxWidth_(maxWidth) {
    child_.set_parent(*this);
    set_hexpand(true);
}

MaxWidthBin::~MaxWidthBin() {
    child_.unparent();
}

Gtk::SizeRequestMode MaxWidthBin::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void MaxWidthBin::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                int& minimumBaseline, int& naturalBaseline) const {
    // Height is asked for at the width the child will really get, so a wrapping child is not
    // measured too short.
    if (orientation == Gtk::Orientation::VERTICAL && forSize >= 0) forSize = std::min(forSize, maxWidth_);
    child_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = std::min(minimum, maxWidth_);
        natural = std::clamp(natural, minimum, maxWidth_);
    }
    minimumBaseline = naturalBaseline = -1;
}

void MaxWidthBin::size_allocate_vfunc(int width, int height, int) {
    int childMin = 0, childNat = 0, b1 = 0, b2 = 0;
    child_.measure(Gtk::Orientation::HORIZONTAL, -1, childMin, childNat, b1, b2);
    // Width 1000, cap 700, child minimum 300 gives 700 at x 150; a minimum of 800 wins over the
    // cap, giving 800 at x 100.
    const int childWidth = std::max(std::min(width, maxWidth_), std::min(childMin, width));
    Gtk::Allocation allocation((width - childWidth) / 2, 0, childWidth, height);
    child_.size_allocate(allocation, -1);
}

}  // namespace nuvex
