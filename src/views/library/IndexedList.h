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
// many rows there are; it builds row widgets around what is on screen and rebinds them as they
// scroll into view, so ten thousand rows cost no more than a few screenfuls.
//
// GTK 4.8's list view builds a widget for up to 200 rows around what it shows, all in the frame
// after its rows change: a sheet of a thousand favorites would spend that whole frame building
// them. So the list view is told of a screenful of rows at once and of the others a few per frame
// after, at the end of the list, where nobody is looking yet.
class IndexedList : public Gtk::ScrolledWindow {
public:
    using Make = std::function<Gtk::Widget*()>;
    using Bind = std::function<void(Gtk::Widget& row, std::size_t index)>;
    using Activate = std::function<void(std::size_t index)>;

    // `activate` runs when the keyboard activates a row (Return on the focused row).
    IndexedList(Make make, Bind bind, Activate activate);
    ~IndexedList() override;

    // Rows told to the list view at once; then kRowsPerFrame in each frame until it holds
    // kRowsBuiltAtMost, the most it builds widgets for, and then all the others together.
    static constexpr std::size_t kFirstRows = 40;
    static constexpr std::size_t kRowsPerFrame = 20;
    static constexpr std::size_t kRowsBuiltAtMost = 200;

    // Every row may have changed; there are now `count` of them.
    void reset(std::size_t count);
    std::size_t count() const { return count_; }
    // Whether the list view has been told of every row yet.
    bool settled() const { return items_->get_n_items() == count_; }

    // The position a row widget shows now; none while it shows nothing.
    std::optional<std::size_t> indexOf(const Gtk::Widget& row) const;
    // The widget showing the row at `index`; null when it is not built (scrolled far away).
    Gtk::Widget* rowAt(std::size_t index) const;

    Gtk::ListView& listView() { return list_; }

private:
    // Tells the list view of the next rows; whether more are left.
    bool feed_();

    Make make_;
    Bind bind_;
    Activate activate_;
    Glib::RefPtr<Gtk::StringList> items_;
    Glib::RefPtr<Gtk::SignalListItemFactory> factory_;
    Gtk::ListView list_;
    std::map<const Gtk::Widget*, std::size_t> bound_;
    std::size_t count_ = 0;
    guint feeding_ = 0;
};

}  // namespace nuvex
