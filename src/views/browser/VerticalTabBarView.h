#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <map>
#include <vector>

#include "util/ScopedConnection.h"
#include "util/Uuid.h"
#include "views/IconButton.h"
#include "views/InSightBin.h"

namespace nuvex {

class TabManager;
class ThemeEngine;
class VerticalTabRow;

// The tab list down the leading side of a window: a header with the product name and a
// new-tab button over a scrolling list of rows. Spacing follows the layout's density. Whenever the
// active tab or the list changes, the list scrolls so that the active row is in sight. To a screen
// reader the list is a page tab list and each row a page tab, the active one selected.
class VerticalTabBarView : public Gtk::Box {
public:
    VerticalTabBarView(TabManager& tabs, ThemeEngine& theme, std::function<void()> onNewTab);
    ~VerticalTabBarView() override;

    std::vector<VerticalTabRow*> rows() const;
    IconButton& newTabButton() { return newTab_; }
    Gtk::Box& list() { return list_; }
    Gtk::Box& column() { return column_; }
    Gtk::Label& headerTitle() { return headerTitle_; }

    static constexpr int kWidth = 220;
    // Row and section spacing: 4 px when compact, 8 px when comfortable.
    static int spacing(const ThemeEngine& theme);

private:
    void sync_();
    void applyLayout_();

    TabManager& tabs_;
    ThemeEngine& theme_;
    std::function<void()> onNewTab_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL};
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label headerTitle_{"Kelvo Nuvex"};
    IconButton newTab_{"plus", 22, 11};
    Gtk::ScrolledWindow scroller_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL};
    InSightBin inSight_{list_};
    Gtk::Box trailingEdge_;
    std::map<Uuid, VerticalTabRow*> rows_;
    ScopedConnection listConnection_, activeConnection_, themeConnection_;
};

}  // namespace nuvex
