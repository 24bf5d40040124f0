#pragma once

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/spinner.h>

namespace nuvex {

// The leading icon of a tab in either tab bar: the globe, or a small spinner while the tab loads.
// Its frame is 14 px wide; the bar sets its height and margins.
class TabLoadIcon : public Gtk::Box {
public:
    explicit TabLoadIcon(int spinnerSize);

    void setLoading(bool loading);
    bool showsSpinner() const { return spinner_.get_visible(); }

private:
    Gtk::Image globe_;
    Gtk::Spinner spinner_;
};

}  // namespace nuvex
