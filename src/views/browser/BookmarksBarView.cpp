/*
 * Shows the bookmarks marked for the bar as a row of chips. The row is rebuilt from the bookmark
 * service once at construction and again whenever the service signals a change. Each chip
 * remembers only its bookmark's id; a click looks the bookmark up again and passes its address to
 * the open callback. When no bookmark is on the bar, the row shows the hint label instead.
 */
#include "views/browser/BookmarksBarView.h"

#include "features/BookmarksService.h"
#include "views/Accessible.h"
#include "views/Icons.h"
#include "views/TextTrim.h"

namespace nuvex {

namespace {

// The bar is 30 px tall in all: 29 px for the scroller and 1 px for the hairline under it.
constexpr int kBarHeight = 30;
constexpr int kHairline = 1;
// The widest title, in characters, that a chip shows before it ellipsizes at the end.
constexpr int kMaxTitleChars = 32;

}  // namespace

BookmarksBarView::BookmarksBarView(BookmarksService& bookmarks, Open onOpen)
    : Gtk::Box(Gtk::Orientation::VERTICAL), bookmarks_(bookmarks), onOpen_(std::move(onOpen)) {
    add_css_class("nuvex-bookmarks-bar");
    set_vexpand(false);

    // Scrolls sideways with the pointer, but shows no scroll bar and never grows taller.
    scroller_.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::EXTERNAL);
    scroller_.set_size_request(-1, kBarHeight - kHairline);
    scroller_.set_hexpand(true);
    row_.set_margin_start(12);
    row_.set_margin_end(12);
    row_.set_valign(Gtk::Align::CENTER);
    scroller_.set_child(row_);
    append(scroller_);

    hint_.add_css_class("nuvex-bookmarks-hint");
    hint_.set_xalign(0);

    hairline_.add_css_class("nuvex-hairline");
    hairline_.set_size_request(-1, kHairline);
    append(hairline_);

    // Every change rebuilds the whole row; no single chip is ever updated in place.
    connection_ = bookmarks_.signalChanged().connect([this] { rebuild_(); });
    rebuild_();
}

void BookmarksBarView::rebuild_() {
    // Removes exactly the chips the last rebuild added; clearing chips_ keeps chips() from listing
    // buttons that were removed.
    for (Gtk::Button* chip : chips_) row_.remove(*chip);
    chips_.clear();
    // The hint is removed only while it sits in the row, and it is put back below when no bookmark
    // is on the bar.
    if (hint_.get_parent()) row_.remove(hint_);

    // The store's own bookmarks, not a copy: their addresses can take a hundred megabytes.
    bool any = false;
    for (const Bookmark& bookmark : bookmarks_.bookmarks()) {
        if (!bookmark.onBar) continue;
        any = true;
        auto* chip = Gtk::make_managed<Gtk::Button>();
        chip->add_css_class("nuvex-bookmark-chip");
        chip->set_has_frame(false);
        chip->set_focus_on_click(false);
        chip->set_size_request(-1, 22);
        chip->set_valign(Gtk::Align::CENTER);
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        auto* globe = icons::makeImage("globe", 9);
        globe->add_css_class("nuvex-accent-glyph");
        content->append(*globe);
        // An untitled bookmark shows only the globe; its address still serves as the tooltip and
        // the accessible name.
        if (!bookmark.title.empty()) {
            auto* title = Gtk::make_managed<Gtk::Label>();
            title->set_text(shownStart(bookmark.title));
            title->set_single_line_mode(true);
            title->set_ellipsize(Pango::EllipsizeMode::END);
            title->set_max_width_chars(kMaxTitleChars);
            content->append(*title);
        }
        chip->set_child(*content);
        chip->set_tooltip_text(shownStart(bookmark.url));
        accessible::setName(*chip, shownStart(bookmark.title.empty() ? bookmark.url : bookmark.title));
        // The chip opens the whole address, looked up when it is clicked.
        chip->signal_clicked().connect([this, id = bookmark.id] { open_(id); });
        row_.append(*chip);
        chips_.push_back(chip);
    }
    if (!any) row_.append(hint_);
}

void BookmarksBarView::open_(const Uuid& id) {
    // If the bookmark was deleted since the last rebuild, no entry matches and the click does
    // nothing.
    for (const Bookmark& bookmark : bookmarks_.bookmarks()) {
        if (bookmark.id != id) continue;
        // A copy: opening may change the store, and with it the bookmark.
        const std::string url = bookmark.url;
        if (onOpen_) onOpen_(url);
        return;
    }
}

}  // namespace nuvex
