/*
 * Builds the toolbar row around the omnibox, with the progress strip and a hairline below it, and
 * keeps it in step with four sources. The current tab's navigation and progress values feed
 * refreshTab_, the window's reader and AI flags feed refreshWindow_, the download list feeds
 * refreshDownloads_, and theme changes feed applyLayout_. Back, forward and reload act on tab_
 * directly, reader flips window_.showReader, and the other buttons call optional Callbacks. setTab
 * points tab_ and the omnibox at another tab and reconnects the six tab subscriptions.
 */
#include "views/browser/ToolbarView.h"

#include "browser/DownloadManager.h"
#include "browser/Tab.h"
#include "design/ThemeEngine.h"

namespace nuvex {

namespace {

void setClass(Gtk::Widget& widget, const char* cssClass, bool on) {
    if (on)
        widget.add_css_class(cssClass);
    else
        widget.remove_css_class(cssClass);
}

}  // namespace

// callbacks_ is declared before omnibox_, so it is already moved in when the omnibox receives
// callbacks_.onSubmit.
ToolbarView::ToolbarView(Tab& tab, ThemeEngine& theme, DownloadManager& downloads, WindowBindings window,
                         Callbacks callbacks)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      tab_(&tab),
      theme_(theme),
      downloadManager_(downloads),
      window_(std::move(window)),
      callbacks_(std::move(callbacks)),
      omnibox_(tab, callbacks_.onSubmit, window_.askOmnibox, window_.omniboxFocusRequests),
      progress_(theme) {
    add_css_class("nuvex-toolbar");
    set_vexpand(false);

    // The row's 12 px side insets come from the style sheet's padding.
    row_.add_css_class("nuvex-toolbar-row");
    back_.setName("Back");
    forward_.setName("Forward");
    newTab_.setName("New tab");
    customize_.setName("Customize");

    // These lambdas read tab_ at click time, so after setTab they act on the new tab.
    back_.signal_clicked().connect([this] { tab_->goBack(); });
    forward_.signal_clicked().connect([this] { tab_->goForward(); });
    // One slot: stop while the page loads, reload otherwise.
    reload_.signal_clicked().connect([this] {
        if (tab_->isLoading.get())
            tab_->page().stop();
        else
            tab_->reload();
    });
    reader_.add_css_class("nuvex-reader");
    reader_.setTooltip("Reader mode");
    // Only the flag is flipped here; its change signal runs refreshWindow_, which swaps the icon
    // and the "nuvex-on" class.
    reader_.signal_clicked().connect([this] { window_.showReader.set(!window_.showReader.get()); });
    newTab_.signal_clicked().connect([this] {
        if (callbacks_.onNewTab) callbacks_.onNewTab();
    });
    downloads_.setTooltip("Downloads");
    downloads_.signal_clicked().connect([this] {
        if (callbacks_.onToggleDownloads) callbacks_.onToggleDownloads();
    });
    customize_.signal_clicked().connect([this] {
        if (callbacks_.onCustomize) callbacks_.onCustomize();
    });
    ai_.add_css_class("nuvex-ai-toggle");
    ai_.setTooltip("Toggle Nuvex AI sidebar");
    ai_.signal_clicked().connect([this] {
        if (callbacks_.onToggleAI) callbacks_.onToggleAI();
    });

    badge_.add_css_class("nuvex-badge");
    badge_.set_size_request(8, 8);
    badge_.set_halign(Gtk::Align::END);
    badge_.set_valign(Gtk::Align::START);
    badge_.set_margin_end(4);
    badge_.set_margin_top(4);
    // The badge takes no pointer input, so a click on the dot reaches the downloads button beneath
    // it.
    badge_.set_can_target(false);
    downloadsFrame_.set_child(downloads_);
    downloadsFrame_.add_overlay(badge_);
    downloadsFrame_.set_valign(Gtk::Align::CENTER);

    // Append order is the on-screen order: back, forward, reload, reader, omnibox, then new tab,
    // downloads, customize and AI.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&back_, &forward_, &reload_, &reader_})
        row_.append(*w);
    row_.append(omnibox_);
    for (Gtk::Widget* w :
         std::initializer_list<Gtk::Widget*>{&newTab_, &downloadsFrame_, &customize_, &ai_}) {
        row_.append(*w);
    }
    append(row_);
    append(progress_);
    hairline_.add_css_class("nuvex-hairline");
    hairline_.set_size_request(-1, 1);
    append(hairline_);

    readerConnection_ = window_.showReader.changed().connect([this] { refreshWindow_(); });
    aiConnection_ = window_.showAISidebar.changed().connect([this] { refreshWindow_(); });
    downloadsConnection_ = downloadManager_.itemsChanged().connect([this] { refreshDownloads_(); });
    themeConnection_ = theme_.signalChanged().connect([this] { applyLayout_(); });
    // setTab makes the tab connections and runs refreshTab_; the three calls after it give the
    // other sources their initial state.
    setTab(tab);
    refreshWindow_();
    refreshDownloads_();
    applyLayout_();
}

int ToolbarView::rowHeight(const ThemeEngine& theme) {
    // Compact density gives 38 px; every other density gives 44 px.
    return theme.layout().density == Density::compact ? 38 : 44;
}

void ToolbarView::setTab(Tab& tab) {
    tab_ = &tab;
    // Slots 0–3 hold these four flags and slots 4 and 5 the url and progress, filling all six
    // tabConnections_.
    Published<bool>* flags[] = {&tab.isLoading, &tab.canGoBack, &tab.canGoForward, &tab.showsProgress};
    for (std::size_t i = 0; i < 4; ++i)
        tabConnections_[i] = flags[i]->changed().connect([this] { refreshTab_(); });
    tabConnections_[4] = tab.url.changed().connect([this] { refreshTab_(); });
    tabConnections_[5] = tab.estimatedProgress.changed().connect([this] { refreshTab_(); });
    omnibox_.setTab(tab);
    refreshTab_();
}

void ToolbarView::refreshTab_() {
    const Tab& tab = *tab_;
    const bool hasURL = tab.url.get().has_value();
    back_.set_sensitive(tab.canGoBack.get());
    forward_.set_sensitive(tab.canGoForward.get());
    // While loading, the button is an always-enabled Stop; otherwise it is Reload, enabled only
    // when the tab has a URL.
    if (tab.isLoading.get()) {
        reload_.setSymbol("xmark");
        reload_.setName("Stop");
        reload_.set_sensitive(true);
    } else {
        reload_.setSymbol("arrow.clockwise");
        reload_.setName("Reload");
        reload_.set_sensitive(hasURL);
    }
    reader_.set_sensitive(hasURL);
    // A tab that shows progress passes its estimate, for example 0.4; otherwise nullopt goes to
    // the strip.
    progress_.setProgress(tab.showsProgress.get() ? std::optional<double>(tab.estimatedProgress.get())
                                                  : std::nullopt);
}

void ToolbarView::refreshWindow_() {
    const bool reader = window_.showReader.get();
    reader_.setSymbol(reader ? "doc.plaintext.fill" : "doc.plaintext");
    setClass(reader_, "nuvex-on", reader);
    setClass(ai_, "nuvex-on", window_.showAISidebar.get());
}

void ToolbarView::refreshDownloads_() {
    int running = 0;
    // Only items in progress count: two finished downloads and one running still show the badge,
    // while all finished hides it.
    for (const DownloadItem& item : downloadManager_.items()) {
        if (item.state == DownloadItem::State::inProgress) ++running;
    }
    badge_.set_visible(running > 0);
}

void ToolbarView::applyLayout_() {
    // A width of -1 leaves the width free and fixes only the row height.
    row_.set_size_request(-1, rowHeight(theme_));
}

}  // namespace nuvex
