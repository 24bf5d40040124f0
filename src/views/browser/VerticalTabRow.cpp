/*
 * Shows one tab as a row of icon, title and close button. refresh_ turns the tab's title and
 * loading values and the row's own active_ and hovering_ flags into the spinner, text, accessible
 * name and selected state, close visibility and CSS classes. Title and loading changes, setActive
 * and setHovering all lead to refresh_. Select and close go to the two callbacks given at
 * construction, each skipped when empty.
 */
#include "views/browser/VerticalTabRow.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>

#include "browser/Tab.h"
#include "views/Accessible.h"
#include "views/TextTrim.h"

namespace nuvex {

VerticalTabRow::VerticalTabRow(Tab& tab, std::function<void()> onSelect, std::function<void()> onClose)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8),
      tab_(tab),
      onSelect_(std::move(onSelect)),
      onClose_(std::move(onClose)) {
    accessible::setRole(*this, GTK_ACCESSIBLE_ROLE_TAB);
    add_css_class("nuvex-vtab-row");
    set_size_request(-1, kHeight);
    set_hexpand(true);

    icon_.set_margin_start(8);
    append(icon_);

    title_.add_css_class("nuvex-tab-title");
    title_.set_single_line_mode(true);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_xalign(0);
    title_.set_hexpand(true);
    // The one-character maximum lets a long title ellipsize within the row's width instead of
    // widening it.
    title_.set_max_width_chars(1);
    append(title_);

    close_.add_css_class("nuvex-close");
    close_.set_margin_end(8);
    close_.signal_clicked().connect([this] {
        if (onClose_) onClose_();
    });
    append(close_);

    auto hover = Gtk::EventControllerMotion::create();
    hover->signal_enter().connect([this](double, double) { setHovering(true); });
    hover->signal_leave().connect([this] { setHovering(false); });
    add_controller(hover);
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    // Selection fires when the primary button is released, not when it is pressed.
    click->signal_released().connect([this](int, double, double) { clickPrimary(); });
    add_controller(click);

    titleConnection_ = tab_.title.changed().connect([this] { refresh_(); });
    loadingConnection_ = tab_.isLoading.changed().connect([this] { refresh_(); });
    // The first refresh shows the tab's current title and loading state before any change signal.
    refresh_();
}

void VerticalTabRow::setActive(bool active) {
    // An unchanged flag returns early and skips the refresh.
    if (active_ == active) return;
    active_ = active;
    refresh_();
}

void VerticalTabRow::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    refresh_();
}

void VerticalTabRow::clickPrimary() {
    if (onSelect_) onSelect_();
}

void VerticalTabRow::refresh_() {
    const bool loading = tab_.isLoading.get();
    icon_.setLoading(loading);
    // A page may set a title of any length: the row and its name take its start.
    const std::string title = shownStart(tab_.title.get());
    title_.set_text(title);
    // An empty title gives the row and its close button the name "New tab" while the label stays
    // blank.
    const std::string name = title.empty() ? std::string("New tab") : title;
    accessible::setName(*this, name);
    accessible::setSelected(*this, active_);
    close_.setName(accessible::actionOn("Close", name));
    // Unlike a chip there is no pinned case: the close button shows whenever the row is hovered or
    // active.
    close_.set_visible(hovering_ || active_);
    if (active_)
        add_css_class("nuvex-active");
    else
        remove_css_class("nuvex-active");
    if (hovering_)
        add_css_class("nuvex-hover");
    else
        remove_css_class("nuvex-hover");
}

}  // namespace nuvex
