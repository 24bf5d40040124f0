#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <string>
#include <vector>

#include "util/ScopedConnection.h"
#include "util/Uuid.h"

namespace nuvex {

class BookmarksService;

// The strip under the toolbar with one chip per bookmark marked for the bar. It follows the
// bookmark store live and only ever reports a click, with the address exactly as stored.
class BookmarksBarView : public Gtk::Box {
public:
    using Open = std::function<void(const std::string&)>;

    BookmarksBarView(BookmarksService& bookmarks, Open onOpen);

    static constexpr const char* kHint = "Bookmark a page (Ctrl+D) to add it here";

    const std::vector<Gtk::Button*>& chips() const { return chips_; }
    Gtk::Label& hint() { return hint_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }

private:
    void rebuild_();
    void open_(const Uuid& id);

    BookmarksService& bookmarks_;
    Open onOpen_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label hint_{kHint};
    Gtk::Box hairline_;
    std::vector<Gtk::Button*> chips_;
    ScopedConnection connection_;
};

}  // namespace nuvex
