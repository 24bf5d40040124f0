#pragma once

#include <gtkmm/box.h>
#include <gtkmm/widget.h>

namespace nuvex {

// Holds the box of items that a scrolled window shows, and brings one item into sight on request.
// `reveal` asks for it; the next layout, which places every item where it will be drawn, scrolls
// the window the least distance that shows the item whole. So an item added just now, which has
// no place yet, is shown as soon as it has one, and a scroll the user makes later is left alone.
// (GTK lays a box out through its layout manager, past any allocation hook of a subclass: hence a
// bin around the box, whose own allocation follows the box's.)
class InSightBin : public Gtk::Widget {
public:
    explicit InSightBin(Gtk::Box& items);
    ~InSightBin() override;

    // Brings `item`, a child of the box, into sight at the next layout.
    void reveal(Gtk::Widget& item);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void followClock_(GdkFrameClock* clock);
    void afterLayout_();
    // Whether the window had to scroll.
    bool scrollTo_(GtkWidget* item);
    void setPending_(GtkWidget* item);

    Gtk::Box& items_;
    // Weak: an item removed and destroyed before the layout leaves it null.
    GtkWidget* pending_ = nullptr;
    bool placed_ = false;  // the pending item has been laid out
    GdkFrameClock* clock_ = nullptr;
    gulong layoutHandler_ = 0;
};

}  // namespace nuvex
