#pragma once

#include <gtkmm/widget.h>

#include <vector>

namespace nuvex {

// Lays its children out left to right at their natural widths and starts a new line when the next
// one would not fit, the way words wrap. A child is never shrunk or cut, so a row of buttons stays
// whole however narrow the space; hidden children take no room. Its width is what its parent gives
// it (at least its widest child): it never asks for the width of one long line.
class WrapBox : public Gtk::Widget {
public:
    WrapBox(int spacing, int lineSpacing);
    ~WrapBox() override;

    // The child stays owned by the caller.
    void append(Gtk::Widget& child);

    // The children's positions for a width, line by line: what allocation uses, for tests.
    struct Placement {
        Gtk::Widget* child;
        int line;
        int x;
        int width;
    };
    std::vector<Placement> place(int width) const;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    std::vector<int> lineHeights(const std::vector<Placement>& placements) const;

    int spacing_;
    int lineSpacing_;
    std::vector<Gtk::Widget*> children_;
};

}  // namespace nuvex
