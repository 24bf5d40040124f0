#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>

#include "util/ScopedConnection.h"
#include "views/IconButton.h"
#include "views/browser/TabLoadIcon.h"

namespace nuvex {

class Tab;

// One row of the vertical tab list: globe or spinner, title, and a close button on the active
// or hovered row. Unlike a chip it has no menu, no tooltip and no dimming.
class VerticalTabRow : public Gtk::Box {
public:
    VerticalTabRow(Tab& tab, std::function<void()> onSelect, std::function<void()> onClose);

    Tab& tab() { return tab_; }
    void setActive(bool active);
    void setHovering(bool hovering);
    void clickPrimary();

    Gtk::Label& titleLabel() { return title_; }
    IconButton& closeButton() { return close_; }
    bool showsSpinner() const { return icon_.showsSpinner(); }

    static constexpr int kHeight = 30;

private:
    void refresh_();

    Tab& tab_;
    std::function<void()> onSelect_;
    std::function<void()> onClose_;
    bool active_ = false;
    bool hovering_ = false;
    TabLoadIcon icon_{9};
    Gtk::Label title_;
    IconButton close_{"xmark", 16, 9};
    ScopedConnection titleConnection_, loadingConnection_;
};

}  // namespace nuvex
