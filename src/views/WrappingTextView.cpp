#include "views/WrappingTextView.h"

#include <pangomm/layout.h>

#include <algorithm>

namespace nuvex {

WrappingTextView::WrappingTextView() {
    set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    watchBuffer_();
    property_buffer().signal_changed().connect([this] { watchBuffer_(); });
}

// The height depends on the text, and GTK asks again only after a resize is queued; the view itself
// queues one only once it has laid the new text out, a frame too late.
void WrappingTextView::watchBuffer_() {
    bufferConnection_ = get_buffer()->signal_changed().connect([this] { queue_resize(); });
}

Gtk::SizeRequestMode WrappingTextView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void WrappingTextView::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                     int& minimumBaseline, int& naturalBaseline) const {
    Gtk::TextView::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    if (orientation != Gtk::Orientation::VERTICAL || forSize < 0) return;
    // gtkmm makes layouts only on a non-const widget; making one changes nothing of the view.
    auto* self = const_cast<WrappingTextView*>(this);
    const int width = std::max(1, forSize - get_left_margin() - get_right_margin());
    auto layout = self->create_pango_layout(get_buffer()->get_text());
    layout->set_width(width * PANGO_SCALE);
    layout->set_wrap(Pango::WrapMode::WORD_CHAR);
    int layoutWidth = 0, layoutHeight = 0;
    layout->get_pixel_size(layoutWidth, layoutHeight);
    // The view's own spacing: around the text, and around each of its paragraphs and wrapped lines.
    const int paragraphs = std::max(1, get_buffer()->get_line_count());
    const int wrapped = std::max(0, layout->get_line_count() - paragraphs);
    const int height = layoutHeight + get_top_margin() + get_bottom_margin() +
                       paragraphs * (get_pixels_above_lines() + get_pixels_below_lines()) +
                       wrapped * get_pixels_inside_wrap();
    minimum = natural = height;
    minimumBaseline = naturalBaseline = -1;
}

}  // namespace nuvex
