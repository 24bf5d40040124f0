#include "views/InSightBin.h"

#include <gtk/gtk.h>

namespace nuvex {

InSightBin::InSightBin(Gtk::Box& items) : items_(items) {
    items_.set_parent(*this);
    // The scroll is made once a layout pass is over, from the frame clock's layout phase, so the
    // bin follows the clock of the window it is realized in.
    signal_realize().connect([this] { followClock_(gtk_widget_get_frame_clock(GTK_WIDGET(gobj()))); });
    signal_unrealize().connect([this] { followClock_(nullptr); });
}

InSightBin::~InSightBin() {
    followClock_(nullptr);
    setPending_(nullptr);
    items_.unparent();
}

void InSightBin::reveal(Gtk::Widget& item) {
    setPending_(item.gobj());
    placed_ = false;
    // Only the active item may have changed, which needs no new layout: ask for one, so that the
    // item is placed and shown in the next frame.
    queue_allocate();
}

Gtk::SizeRequestMode InSightBin::get_request_mode_vfunc() const {
    return items_.get_request_mode();
}

void InSightBin::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                               int& minimumBaseline, int& naturalBaseline) const {
    items_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

void InSightBin::size_allocate_vfunc(int width, int height, int baseline) {
    items_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
    if (!pending_) return;
    // The scrolled window moves the box only in an allocation of its own, which it does not redo
    // when asked from inside the one running now. So the scroll waits until this layout pass is
    // over, and another pass of the same frame moves the box before the frame is drawn.
    placed_ = true;
    if (clock_) gdk_frame_clock_request_phase(clock_, GDK_FRAME_CLOCK_PHASE_LAYOUT);
}

void InSightBin::setPending_(GtkWidget* item) {
    if (pending_ == item) return;
    if (pending_) g_object_remove_weak_pointer(G_OBJECT(pending_), reinterpret_cast<gpointer*>(&pending_));
    pending_ = item;
    if (pending_) g_object_add_weak_pointer(G_OBJECT(pending_), reinterpret_cast<gpointer*>(&pending_));
}

void InSightBin::followClock_(GdkFrameClock* clock) {
    if (clock == clock_) return;
    if (clock_ && layoutHandler_) g_signal_handler_disconnect(clock_, layoutHandler_);
    layoutHandler_ = 0;
    clock_ = clock;
    // Connected ahead of any layout pass: a handler connected while the clock's signal is being
    // emitted would wait for the next frame.
    if (clock_)
        layoutHandler_ = g_signal_connect_after(
            clock_, "layout", G_CALLBACK(+[](GdkFrameClock*, InSightBin* self) { self->afterLayout_(); }),
            this);
}

void InSightBin::afterLayout_() {
    if (!pending_ || !placed_) return;
    GtkWidget* item = pending_;
    setPending_(nullptr);
    placed_ = false;
    // An item removed since it was asked for is not there to show.
    if (gtk_widget_get_parent(item) != GTK_WIDGET(items_.gobj())) return;
    if (scrollTo_(item) && clock_) gdk_frame_clock_request_phase(clock_, GDK_FRAME_CLOCK_PHASE_LAYOUT);
}

bool InSightBin::scrollTo_(GtkWidget* item) {
    GtkWidget* scroller = gtk_widget_get_ancestor(GTK_WIDGET(gobj()), GTK_TYPE_SCROLLED_WINDOW);
    if (!scroller) return false;
    const bool across = items_.get_orientation() == Gtk::Orientation::HORIZONTAL;
    GtkAdjustment* adjustment = across ? gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller))
                                       : gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    graphene_rect_t bounds;
    if (!adjustment || !gtk_widget_compute_bounds(item, GTK_WIDGET(gobj()), &bounds)) return false;
    const double start = across ? bounds.origin.x : bounds.origin.y;
    const double end = start + (across ? bounds.size.width : bounds.size.height);
    // The box's own padding comes into sight with the first and the last item.
    const double padding = across ? items_.get_margin_start() : items_.get_margin_top();
    const double value = gtk_adjustment_get_value(adjustment);
    const double page = gtk_adjustment_get_page_size(adjustment);
    double wanted = value;
    if (start - padding < value)
        wanted = start - padding;
    else if (end + padding > value + page)
        wanted = end + padding - page;
    if (wanted == value) return false;
    // The adjustment keeps the value within the scrolled area.
    gtk_adjustment_set_value(adjustment, wanted);
    return true;
}

}  // namespace nuvex
