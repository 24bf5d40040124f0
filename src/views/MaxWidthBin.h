#pragma once

#include <gtkmm/widget.h>

namespace nuvex {

// Holds one child and never gives it more than `maxWidth` px, centring it in the space it gets.
// GTK has no max-width style property, and the start page's column needs one.
class MaxWidthBin : public Gtk::Widget {
public:
    MaxWidthBin(Gtk::Widget& child, int maxWidth);
    ~MaxWidthBin() override;

    int maxWidth() const { return maxWidth_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Widget& child_;
    int maxWidth_;
};

}  // namespace nuvex
