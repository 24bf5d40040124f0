/*
 * Lays out the start page as one vertical column: a title, a search field with an "Ask AI" button,
 * and a grid of quick-link tiles, with the column optionally floating over a theme background.
 * Pressing Enter in the field trims its text and hands it to the navigate callback, then clears
 * the field. The button hands the same trimmed text to the ask callback and leaves the field as it
 * is. Each tile calls the navigate callback with its own address.
 */
#include "views/browser/StartPageView.h"

#include "views/Accessible.h"
#include "views/Icons.h"
#include "views/MaxWidthBin.h"
#include "views/TextTrim.h"
#include "views/shared/ThemeBackgroundView.h"

namespace nuvex {

namespace {

constexpr int kMaxContentWidth = 620;
// Tiles fill rows of three: tile index 4 goes to column 4 % 3 = 1 and row 4 / 3 = 1.
constexpr int kGridColumns = 3;

// Each spacer expands vertically, so equal spacers share the column's leftover height equally.
Gtk::Widget* makeSpacer() {
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_vexpand(true);
    return spacer;
}

}  // namespace

StartPageView::StartPageView(Navigate onNavigate, Navigate onAsk, std::vector<QuickLink> quickLinks,
                             ThemeEngine* theme)
    : onNavigate_(std::move(onNavigate)), onAsk_(std::move(onAsk)), quickLinks_(std::move(quickLinks)) {
    add_css_class("nuvex-start-page");
    set_hexpand(true);
    set_vexpand(true);

    column_.add_css_class("nuvex-start-column");
    column_.set_margin(32);
    column_.set_vexpand(true);
    column_.set_hexpand(true);
    // Without a theme the column is the overlay's main child; with one, the background is the main
    // child and the column is laid over it.
    if (theme) {
        background_ = std::make_unique<ThemeBackgroundView>(*theme);
        set_child(*background_);
        add_overlay(column_);
    } else {
        set_child(column_);
    }

    heroTitle_.add_css_class("nuvex-start-title");
    heroSubtitle_.add_css_class("nuvex-start-subtitle");
    hero_.append(heroTitle_);
    hero_.append(heroSubtitle_);
    hero_.set_halign(Gtk::Align::CENTER);

    askBox_.add_css_class("nuvex-start-askbox");
    // A width of -1 keeps the box's natural width; only the height is fixed at 52 px.
    askBox_.set_size_request(-1, 52);
    askBox_.append(*icons::makeImage("magnifyingglass", 16));
    field_.set_has_frame(false);
    field_.set_hexpand(true);
    accessible::setPlaceholder(field_, "Search, enter a URL, or ask AI…");
    field_.add_css_class("nuvex-start-field");
    field_.signal_activate().connect([this] { submit_(); });
    askBox_.append(field_);

    auto* askContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    askContent->append(*icons::makeImage("sparkles", 12));
    askContent->append(*Gtk::make_managed<Gtk::Label>("Ask AI"));
    askButton_.set_child(*askContent);
    askButton_.set_has_frame(false);
    askButton_.set_focus_on_click(false);
    askButton_.set_valign(Gtk::Align::CENTER);
    askButton_.add_css_class("nuvex-ask-button");
    accessible::setName(askButton_, "Ask AI");
    askButton_.signal_clicked().connect([this] {
        // The question goes with the button; the field keeps it too, so nothing typed is lost.
        if (onAsk_) onAsk_(trimWhitespaceAndNewlines(field_.get_text().raw()));
    });
    askBox_.append(askButton_);

    grid_.add_css_class("nuvex-quick-links");
    grid_.set_column_spacing(12);
    grid_.set_row_spacing(12);
    grid_.set_column_homogeneous(true);
    for (std::size_t i = 0; i < quickLinks_.size(); ++i) {
        const QuickLink& link = quickLinks_[i];
        auto* tile = Gtk::make_managed<Gtk::Button>();
        tile->add_css_class("nuvex-quick-link");
        tile->set_has_frame(false);
        // The small minimum width lets the homogeneous grid narrow the tiles, and long titles are
        // ellipsized at the end.
        tile->set_size_request(10, 40);
        tile->set_hexpand(true);
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* globe = icons::makeImage("globe", 14);
        globe->add_css_class("nuvex-accent-glyph");
        content->append(*globe);
        auto* title = Gtk::make_managed<Gtk::Label>();
        title->set_text(link.title);
        title->set_single_line_mode(true);
        title->set_ellipsize(Pango::EllipsizeMode::END);
        title->set_xalign(0);
        title->set_hexpand(true);
        content->append(*title);
        tile->set_child(*content);
        accessible::setName(*tile, link.title);
        // The handler captures its own copy of the address, so it does not read quickLinks_ when
        // clicked.
        tile->signal_clicked().connect([this, address = link.address] {
            if (onNavigate_) onNavigate_(address);
        });
        const int index = static_cast<int>(i);
        grid_.attach(*tile, index % kGridColumns, index / kGridColumns);
        tiles_.push_back(tile);
    }

    // Both clamps cap their child at 620 px, so the grid is no wider than the ask box.
    askClamp_ = std::make_unique<MaxWidthBin>(askBox_, kMaxContentWidth);
    gridClamp_ = std::make_unique<MaxWidthBin>(grid_, kMaxContentWidth);

    // One spacer above and two below: the free height splits a third above, two thirds below.
    column_.append(*makeSpacer());
    column_.append(hero_);
    column_.append(*askClamp_);
    column_.append(*gridClamp_);
    column_.append(*makeSpacer());
    column_.append(*makeSpacer());
}

StartPageView::~StartPageView() {
    // If the underlying GTK object is already gone, there is nothing left to detach.
    if (!gobj()) return;
    // The clamps hold members of this view: take them out of the column before they go.
    column_.remove(*askClamp_);
    column_.remove(*gridClamp_);
    // The column was added as an overlay only when a theme was given, which is exactly when
    // background_ is set.
    if (background_) remove_overlay(column_);
    unset_child();
}

const std::vector<QuickLink>& StartPageView::defaultQuickLinks() {
    static const std::vector<QuickLink> links{
        {"Wikipedia", "https://en.wikipedia.org"}, {"DuckDuckGo", "https://duckduckgo.com"},
        {"GitHub", "https://github.com"},          {"Hacker News", "https://news.ycombinator.com"},
        {"MDN", "https://developer.mozilla.org"},  {"arXiv", "https://arxiv.org"},
    };
    return links;
}

void StartPageView::submit_() {
    const std::string text = trimWhitespaceAndNewlines(field_.get_text().raw());
    // Blank or whitespace-only input does nothing and leaves the field untouched.
    if (text.empty()) return;
    if (onNavigate_) onNavigate_(text);
    // The field is cleared only after the navigate callback has run.
    field_.set_text("");
}

}  // namespace nuvex
