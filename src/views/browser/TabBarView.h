#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <map>
#include <vector>

#include "util/ScopedConnection.h"
#include "util/Uuid.h"
#include "views/InSightBin.h"

namespace nuvex {

class TabChip;
class TabManager;

// The strip of tab chips across the top of a window, in the order of the tab list. Chips are
// kept per tab id, so a chip keeps its hover state when its tab moves. Whenever the active tab or
// the list changes, the strip scrolls so that the active chip is in sight. To a screen reader the
// strip is a page tab list and each chip a page tab, the active one selected.
class TabBarView : public Gtk::Box {
public:
    explicit TabBarView(TabManager& tabs);
    ~TabBarView() override;

    // The chips from left to right.
    std::vector<TabChip*> chips() const;

    static constexpr int kHeight = 36;

private:
    void sync_();

    TabManager& tabs_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 4};
    InSightBin inSight_{row_};
    std::map<Uuid, TabChip*> chips_;
    ScopedConnection listConnection_, activeConnection_;
};

}  // namespace nuvex
