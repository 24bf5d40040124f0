/*
 * Lays out children left to right and wraps them into lines like words. place walks the appended
 * children in order and skips any that are hidden or no longer parented here. It starts a new line
 * when the next child's natural width would pass the given width. lineHeights takes each line's
 * tallest child at its placed width. measure_vfunc adds these heights and the line spacing, and
 * size_allocate_vfunc runs the same placement again, so a child lands where it was measured. The
 * caller keeps ownership of the children, and the destructor only unparents them.
 */
#include "views/WrapBox.h"

#include <algorithm>

namespace nuvex {

namespace {

int naturalSize(const Gtk::Widget& child, Gtk::Orientation orientation, int forSize = -1) {
    int minimum = 0, natural = 0, b1 = 0, b2 = 0;
    child.measure(orientation, forSize, minimum, natural, b1, b2);
    // Taking the larger value means a child whose natural size is reported below its minimum still
    // gets its minimum.
    return std::max(minimum, natural);
}

}  // namespace

WrapBox::WrapBox(int spacing, int lineSpacing) : spacing_(spacing), lineSpacing_(lineSpacing) {}

WrapBox::~WrapBox() {
    while (Gtk::Widget* child = get_first_child()) child->unparent();
}

void WrapBox::append(Gtk::Widget& child) {
    child.set_parent(*this);
    children_.push_back(&child);
}

std::vector<WrapBox::Placement> WrapBox::place(int width) const {
    std::vector<Placement> out;
    int line = 0;
    int x = 0;
    for (Gtk::Widget* child : children_) {
        // A child that was unparented or moved elsewhere stays in children_ but is skipped by the
        // parent check.
        if (!child->get_visible() || child->get_parent() != this) continue;
        const int w = naturalSize(*child, Gtk::Orientation::HORIZONTAL);
        if (x > 0 && x + spacing_ + w > width) {
            ++line;
            x = 0;
        }
        const int at = x > 0 ? x + spacing_ : 0;
        out.push_back({child, line, at, w});
        x = at + w;
    }
    return out;
}

std::vector<int> WrapBox::lineHeights(const std::vector<Placement>& placements) const {
    std::vector<int> heights;
    for (const auto& p : placements) {
        if (static_cast<int>(heights.size()) <= p.line) heights.resize(p.line + 1, 0);
        heights[p.line] = std::max(heights[p.line], naturalSize(*p.child, Gtk::Orientation::VERTICAL, p.width));
    }
    return heights;
}

Gtk::SizeRequestMode WrapBox::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void WrapBox::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                            int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    minimum = natural = 0;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // The widest child, so none is ever cut. The box asks for no more: it takes the width its
        // parent gives and wraps to fit, rather than widen a fixed-width column.
        for (const auto& p : place(G_MAXINT / 2)) minimum = std::max(minimum, p.width);
        natural = minimum;
        return;
    }
    const auto heights = lineHeights(place(forSize < 0 ? G_MAXINT / 2 : forSize));
    for (int h : heights) natural += h;
    if (heights.size() > 1) natural += lineSpacing_ * static_cast<int>(heights.size() - 1);
    minimum = natural;
}

void WrapBox::size_allocate_vfunc(int width, int, int) {
    const auto placements = place(width);
    const auto heights = lineHeights(placements);
    std::vector<int> tops(heights.size(), 0);
    // Each line starts below the one before plus lineSpacing_. Example: heights 20 and 30 with
    // spacing 4 give tops 0 and 24.
    for (std::size_t i = 1; i < heights.size(); ++i) tops[i] = tops[i - 1] + heights[i - 1] + lineSpacing_;
    for (const auto& p : placements) {
        const int h = naturalSize(*p.child, Gtk::Orientation::VERTICAL, p.width);
        // Children of a line share its centre line.
        Gtk::Allocation allocation(p.x, tops[p.line] + (heights[p.line] - h) / 2, p.width, h);
        p.child->size_allocate(allocation, -1);
    }
}

}  // namespace nuvex
