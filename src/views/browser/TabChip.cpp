/*
 * Builds one tab chip and keeps it in step with its Tab. The constructor lays out an icon, title
 * and close button in a box inside an overlay that also carries a bottom marker. It then adds
 * hover, primary-click and secondary-click controllers and subscribes to the tab's title, loading,
 * pinned and suspended values. refresh_ is the one place that turns those values, plus the chip's
 * own active_ and hovering_ flags, into visibility, size, CSS classes, opacity, accessible names
 * and the context menu. Select, close and pin leave the chip only through the Actions callbacks,
 * each skipped when empty.
 */
#include "views/browser/TabChip.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>

#include "browser/Tab.h"
#include "views/Accessible.h"
#include "views/MaxWidthBin.h"
#include "views/TextTrim.h"

namespace nuvex {

namespace {

// Opacity of a suspended tab that is not the active one; refresh_ uses 1.0 in every other case.
constexpr double kSuspendedOpacity = 0.6;

}  // namespace

TabChip::TabChip(Tab& tab, Actions actions) : tab_(tab), actions_(std::move(actions)) {
    accessible::setRole(*this, GTK_ACCESSIBLE_ROLE_TAB);
    add_css_class("nuvex-tab-chip");
    set_valign(Gtk::Align::CENTER);
    set_hexpand(false);

    icon_.set_size_request(14, 14);
    icon_.set_valign(Gtk::Align::CENTER);

    title_.add_css_class("nuvex-tab-title");
    title_.set_single_line_mode(true);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_xalign(0);
    title_.set_hexpand(true);
    // A one-character maximum keeps the label's natural width small, so a long title ellipsizes
    // inside the space hexpand gives it instead of widening the chip.
    title_.set_max_width_chars(1);

    close_.add_css_class("nuvex-close");
    // With an empty Actions::close the button does nothing; the "close" menu action checks the
    // same way.
    close_.signal_clicked().connect([this] {
        if (actions_.close) actions_.close();
    });

    content_.set_margin_start(12);
    content_.set_margin_end(12);
    content_.append(icon_);
    content_.append(title_);
    content_.append(close_);
    overlay_.set_child(content_);

    marker_.add_css_class("nuvex-tab-marker");
    // A 2 px strip held to the bottom edge by END alignment; refresh_ shows it only while the chip
    // is active.
    marker_.set_size_request(-1, 2);
    marker_.set_valign(Gtk::Align::END);
    marker_.set_margin_start(8);
    marker_.set_margin_end(8);
    overlay_.add_overlay(marker_);

    // The chip owns this wrapper through the unique_ptr, and the destructor removes it from the
    // box explicitly.
    clamp_ = std::make_unique<MaxWidthBin>(overlay_, kWidth);
    clamp_->set_hexpand(true);
    append(*clamp_);

    auto hover = Gtk::EventControllerMotion::create();
    hover->signal_enter().connect([this](double, double) { setHovering(true); });
    hover->signal_leave().connect([this] { setHovering(false); });
    add_controller(hover);

    auto primary = Gtk::GestureClick::create();
    primary->set_button(GDK_BUTTON_PRIMARY);
    // Selection fires on release of the primary button, while the menu below opens on press of the
    // secondary one.
    primary->signal_released().connect([this](int, double, double) { clickPrimary(); });
    add_controller(primary);

    actionGroup_ = Gio::SimpleActionGroup::create();
    actionGroup_->add_action("toggle-pin", [this] {
        if (actions_.togglePin) actions_.togglePin();
    });
    actionGroup_->add_action("close", [this] {
        if (actions_.close) actions_.close();
    });
    // The "chip" prefix is what lets the menu entries "chip.toggle-pin" and "chip.close" reach
    // these actions; activateMenuAction takes the bare name.
    insert_action_group("chip", actionGroup_);
    menu_ = Gio::Menu::create();
    // The popover is parented to the chip here, and the destructor undoes this with unparent.
    popover_.set_parent(*this);
    popover_.set_has_arrow(false);

    auto secondary = Gtk::GestureClick::create();
    secondary->set_button(GDK_BUTTON_SECONDARY);
    // The model is set again on each press, and the menu points at a 1×1 rectangle at the press
    // position, truncated to int: a press at (37.8, 12.4) points at (37, 12).
    secondary->signal_pressed().connect([this](int, double x, double y) {
        popover_.set_menu_model(menu_);
        popover_.set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
        popover_.popup();
    });
    add_controller(secondary);

    titleConnection_ = tab_.title.changed().connect([this] { refresh_(); });
    loadingConnection_ = tab_.isLoading.changed().connect([this] { refresh_(); });
    pinnedConnection_ = tab_.isPinned.changed().connect([this] { refresh_(); });
    suspendedConnection_ = tab_.isSuspended.changed().connect([this] { refresh_(); });
    // The first refresh shows the tab's current state before any change signal fires, and it
    // builds the menu because menu_ starts with no items.
    refresh_();
}

TabChip::~TabChip() {
    // A chip that GTK is finalizing has already lost its children.
    if (!gobj()) return;
    popover_.unparent();
    remove(*clamp_);
}

void TabChip::setActive(bool active) {
    // An unchanged flag returns early, so repeated enter events or repeated activation cost no
    // refresh.
    if (active_ == active) return;
    active_ = active;
    refresh_();
}

void TabChip::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    refresh_();
}

void TabChip::activateMenuAction(const Glib::ustring& name) {
    // A name such as "close" runs the same lambda as the menu's "chip.close" entry.
    actionGroup_->activate_action(name);
}

void TabChip::clickPrimary() {
    if (actions_.select) actions_.select();
}

void TabChip::refresh_() {
    const bool pinned = tab_.isPinned.get();
    const bool loading = tab_.isLoading.get();

    icon_.setLoading(loading);

    // A page may set a title of any length: the chip, its tooltip and its name take its start.
    const std::string title = shownStart(tab_.title.get());
    title_.set_text(title);
    title_.set_visible(!pinned);
    // A pinned chip never shows the close button. An unpinned chip shows it when hovered or
    // active: hovered but inactive shows it, neither hides it.
    close_.set_visible(!pinned && (hovering_ || active_));
    set_tooltip_text(title);
    // An empty title leaves the label and tooltip blank but still gives the chip and its close
    // button the name "New tab".
    const std::string name = title.empty() ? std::string("New tab") : title;
    accessible::setName(*this, name);
    accessible::setSelected(*this, active_);
    close_.setName(accessible::actionOn("Close", name));

    // Pinned chips request 44×30 and others 120×30; the wrapper gets the same request as the chip.
    const int width = pinned ? kPinnedWidth : kWidth;
    set_size_request(width, kHeight);
    clamp_->set_size_request(width, kHeight);

    marker_.set_visible(active_);
    if (active_)
        add_css_class("nuvex-active");
    else
        remove_css_class("nuvex-active");
    if (hovering_)
        add_css_class("nuvex-hover");
    else
        remove_css_class("nuvex-hover");
    // A suspended inactive tab is drawn at 0.6; once it is active it is drawn at 1.0 even while
    // suspended.
    set_opacity(tab_.isSuspended.get() && !active_ ? kSuspendedOpacity : 1.0);

    // The menu is built anew only when what it offers changes: a menu whose model changes while it
    // is open rebuilds its entries under the pointer and the keyboard, and the pointer leaving the
    // chip for the menu changes the chip's look.
    if (menuShowsPinned_ != pinned || menu_->get_n_items() == 0) {
        menuShowsPinned_ = pinned;
        menu_->remove_all();
        menu_->append(pinned ? "Unpin Tab" : "Pin Tab", "chip.toggle-pin");
        menu_->append("Close Tab", "chip.close");
    }
}

}  // namespace nuvex
