#pragma once

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popovermenu.h>

#include <functional>
#include <memory>

#include "util/ScopedConnection.h"
#include "views/IconButton.h"
#include "views/browser/TabLoadIcon.h"

namespace nuvex {

class MaxWidthBin;
class Tab;

// One tab of the horizontal tab strip: globe or spinner, title and close button, or only the
// icon for a pinned tab. A click selects, the context menu pins and closes.
class TabChip : public Gtk::Box {
public:
    struct Actions {
        std::function<void()> select;
        std::function<void()> close;
        std::function<void()> togglePin;
    };

    TabChip(Tab& tab, Actions actions);
    ~TabChip() override;

    Tab& tab() { return tab_; }
    void setActive(bool active);
    bool isActive() const { return active_; }
    void setHovering(bool hovering);

    // What a user sees and reaches; tests read these.
    Gtk::Label& titleLabel() { return title_; }
    IconButton& closeButton() { return close_; }
    Gtk::Widget& activeMarker() { return marker_; }
    bool showsSpinner() const { return icon_.showsSpinner(); }
    Glib::RefPtr<Gio::Menu> contextMenu() const { return menu_; }
    // Runs an entry of the context menu: "toggle-pin" or "close".
    void activateMenuAction(const Glib::ustring& name);
    // What a primary click on the chip does.
    void clickPrimary();

    static constexpr int kWidth = 120;
    static constexpr int kPinnedWidth = 44;
    static constexpr int kHeight = 30;

private:
    void refresh_();

    Tab& tab_;
    Actions actions_;
    bool active_ = false;
    bool hovering_ = false;
    bool menuShowsPinned_ = false;

    Gtk::Overlay overlay_;
    Gtk::Box content_{Gtk::Orientation::HORIZONTAL, 8};
    TabLoadIcon icon_{10};
    Gtk::Label title_;
    Gtk::Box spacer_;
    IconButton close_{"xmark", 16, 9};
    Gtk::Box marker_;
    std::unique_ptr<MaxWidthBin> clamp_;
    Glib::RefPtr<Gio::Menu> menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> actionGroup_;
    Gtk::PopoverMenu popover_;
    ScopedConnection titleConnection_, loadingConnection_, pinnedConnection_, suspendedConnection_;
};

}  // namespace nuvex
