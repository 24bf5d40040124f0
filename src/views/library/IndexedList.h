#pragma once

#include <gtkmm/listview.h>
#include <gtkmm/noselection.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringlist.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>

namespace nuvex {

// A scrolling list over rows that live elsewhere, addressed by position. The list knows only how
// many rows there are; it builds row widgets for what is on screen and rebinds them as they scroll
// into view, so ten thousand rows cost no more than a screenful.
class IndexedList : public Gtk::ScrolledWindow {
public:
    using Make = std::function<Gtk::Widget*()>;
    using Bind = std::function<void(Gtk::Widget& row, std::size_t index)>;
    using Activate = std::function<void(std::size_t index)>;

    // `activate` runs when the keyboard activates a row (Return on the focused row).
    IndexedList(Make make, Bind bind, Activate activate);

    // Every row may have changed; there are now `count` of them.
    void reset(std::size_t count);
    std::size_t count() const { return items_->get_n_items(); }

    // The position a row widget shows now; none while it shows nothing.
    std::optional<std::size_t> indexOf(const Gtk::Widget& row) const;
    // The widget showing the row at `index`; null when it is not built (scrolled far away).
    Gtk::Widget* rowAt(std::size_t index) const;

    Gtk::ListView& listView() { return list_; }

private:
    Make make_;
    Bind bind_;
    Activate activate_;
    Glib::RefPtr<Gtk::StringList> items_;
    Glib::RefPtr<Gtk::SignalListItemFactory> factory_;
    Gtk::ListView list_;
    std::map<const Gtk::Widget*, std::size_t> bound_;
};

}  // namespace nuvex
