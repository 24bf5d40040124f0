#pragma once

#include <gtkmm/textview.h>

#include "util/ScopedConnection.h"

namespace nuvex {

// A text view that wraps its text and is exactly as tall as that text at the width it is offered.
//
// A plain GtkTextView answers a height from the layout of its last allocation, whatever width it is
// asked about: one shown for the first time, or grown by appended text, opens at the height of its
// text wrapped to a sliver (hundreds of pixels for one line) and shrinks only once the view has
// been laid out again. This one lays its text out at the offered width instead. Meant for short
// texts such as a summary: long texts belong in a view that scrolls.
class WrappingTextView : public Gtk::TextView {
public:
    WrappingTextView();

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;

private:
    void watchBuffer_();

    ScopedConnection bufferConnection_;
};

}  // namespace nuvex
