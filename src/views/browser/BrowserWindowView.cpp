#include "views/browser/BrowserWindowView.h"

#include <gtkmm/window.h>

#include "app/AppEnvironment.h"
#include "app/WindowState.h"
#include "browser/DownloadManager.h"
#include "browser/OmniIntent.h"
#include "design/ThemeEngine.h"
#include "platform/WebViewHost.h"
#include "util/SaveMonitor.h"
#include "views/SheetWindow.h"
#include "views/ai/AISidebarBindings.h"
#include "views/browser/BookmarksBarView.h"
#include "views/browser/SaveNoticeView.h"
#include "views/browser/StartPageView.h"
#include "views/browser/TabBarView.h"
#include "views/browser/ToolbarView.h"
#include "views/browser/VerticalTabBarView.h"

namespace nuvex {

namespace {

FlagBinding bind(Published<bool>& flag) {
    return FlagBinding{[&flag] { return flag.get(); }, [&flag](bool v) { flag.set(v); }, &flag.changed()};
}

void toggle(Published<bool>& flag) {
    flag.set(!flag.get());
}

void clear(Gtk::Box& holder) {
    while (Gtk::Widget* child = holder.get_first_child()) holder.remove(*child);
}

}  // namespace

BrowserWindowView::BrowserWindowView(Profile profile, WindowServices services, WindowSlots slots)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      profile_(std::move(profile)),
      services_(std::move(services)),
      slots_(std::move(slots)),
      windowState_(std::make_unique<WindowState>()),
      tabManager_(std::make_shared<TabManager>(profile_, nullptr, services_.tabs)),
      webHost_(std::make_unique<WebViewHost>()) {
    add_css_class("nuvex-window-root");
    set_size_request(kMinWidth, kMinHeight);
    layout_.set_hexpand(true);
    layout_.set_vexpand(true);
    append(layout_);

    column_.set_hexpand(true);
    column_.set_vexpand(true);
    column_.append(toolbarHolder_);
    column_.append(bookmarksHolder_);
    column_.append(findBarHolder_);
    column_.append(columnOverlay_);
    saveNotice_ = std::make_unique<SaveNoticeView>(SaveMonitor::shared(), windowState_->notice);
    column_.append(*saveNotice_);
    columnOverlay_.set_vexpand(true);
    columnOverlay_.set_child(contentRow_);
    contentHolder_.set_hexpand(true);
    contentHolder_.set_vexpand(true);
    contentRow_.append(contentHolder_);
    // The web content never leaves the window, so that no tab's web view is unrealized while the
    // window lives: it is hidden while other content is shown.
    webOverlay_.set_hexpand(true);
    webOverlay_.set_vexpand(true);
    webOverlay_.set_visible(false);
    contentHolder_.append(webOverlay_);
    sidebarRevealer_.set_transition_type(Gtk::RevealerTransitionType::SLIDE_LEFT);
    sidebarRevealer_.set_transition_duration(150);
    contentRow_.append(sidebarRevealer_);
    webHost_->set_hexpand(true);
    webHost_->set_vexpand(true);
    webOverlay_.set_child(*webHost_);

    WindowState& ws = *windowState_;
    flagConnections_.emplace_back(ws.showReader.changed().connect([this] { refreshContent_(); }));
    flagConnections_.emplace_back(ws.showFindBar.changed().connect([this] { refreshFindBar_(); }));
    flagConnections_.emplace_back(ws.showAISidebar.changed().connect([this] { refreshSidebar_(); }));
    flagConnections_.emplace_back(ws.showDownloads.changed().connect([this] { refreshDownloads_(); }));
    tabsConnection_ = tabManager_->tabsChanged().connect([this] { activeTabChanged_(); });
    activeConnection_ = tabManager_->activeTabID.changed().connect([this] { activeTabChanged_(); });
    themeConnection_ = services_.theme.signalChanged().connect([this] {
        applyTabPosition_();
        refreshBookmarksBar_();
    });

    applyTabPosition_();
    activeTabChanged_();
}

BrowserWindowView::~BrowserWindowView() {
    // Sheets and slot widgets refer to this view; they go first.
    sheets_.clear();
    flagConnections_.clear();
    questionConnection_.disconnect();
    if (!gobj()) return;  // GTK already destroyed the widgets
    tabsConnection_.disconnect();
    activeConnection_.disconnect();
    tabURLConnection_.disconnect();
    clear(contentHolder_);
    clear(findBarHolder_);
    clear(toolbarHolder_);
    clear(bookmarksHolder_);
    column_.remove(*saveNotice_);
    sidebarRevealer_.unset_child();
    if (downloadsPanel_) columnOverlay_.remove_overlay(*downloadsPanel_);
    if (selectionToolbar_) webOverlay_.remove_overlay(*selectionToolbar_);
    webOverlay_.unset_child();
    while (Gtk::Widget* child = layout_.get_first_child()) layout_.remove(*child);
}

void BrowserWindowView::appear() {
    WindowState& ws = *windowState_;
    ws.tabManager = tabManager_;
    ws.env = services_.env;
    if (!tabManager_->history()) {
        if (!profile_.isPrivate) tabManager_->setHistory(&services_.env->history());
        // Addresses waiting for the window open once history records them.
        tabManager_->restoreSessionOrOpenHome(std::exchange(openWhenShown_, {}));
    }
    appeared_ = true;
    makeSheets_();
}

void BrowserWindowView::openWhenShown(const std::vector<std::string>& addresses) {
    std::vector<std::string> loadable;
    for (const auto& address : addresses) {
        // A "javascript:" address handed in never runs in a page.
        const OmniIntent intent = OmniIntent::resolve(address);
        if (intent.kind() == OmniIntent::Kind::navigate) loadable.push_back(intent.payload());
    }
    if (appeared_)
        tabManager_->openAddresses(loadable);
    else
        openWhenShown_.insert(openWhenShown_.end(), loadable.begin(), loadable.end());
}

void BrowserWindowView::newTab() {
    tabManager_->newTab(std::nullopt, Select::yes);
}

void BrowserWindowView::openInActiveTab(const std::string& text) {
    Tab* tab = tabManager_->activeTab();
    if (!tab) tab = &tabManager_->newTab(std::nullopt, Select::yes);
    tab->loadOmnibox(text);
}

void BrowserWindowView::openInNewTab(const std::string& text) {
    // A stored address is classified as if typed into the address bar, and only what the bar would
    // open as an address is loaded: a saved "javascript:" link never runs in a page. Anything else
    // opens the home page, as a new tab without an address does.
    const OmniIntent intent = OmniIntent::resolve(text);
    std::optional<std::string> address;
    if (intent.kind() == OmniIntent::Kind::navigate) address = intent.payload();
    tabManager_->newTab(address, Select::yes);
}

WebViewHost* BrowserWindowView::webContent() const {
    return shown_ == Shown::web ? webHost_.get() : nullptr;
}

void BrowserWindowView::focusContent() {
    // A tab whose page has no view yet (restored, suspended) builds it once shown; the view takes
    // the keyboard then.
    if (shown_ == Shown::web) {
        webHost_->focusPage();
        return;
    }
    if (startPage_) {
        startPage_->field().grab_focus();
        return;
    }
    if (shown_ == Shown::reader && content_ && content_->grab_focus()) return;
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) window->unset_focus();
}

void BrowserWindowView::applyTabPosition_() {
    const bool left = services_.theme.layout().tabPosition == TabPosition::left;
    if ((left && verticalTabBar_) || (!left && tabBar_)) return;
    while (Gtk::Widget* child = layout_.get_first_child()) layout_.remove(*child);
    tabBar_ = nullptr;
    verticalTabBar_ = nullptr;
    if (left) {
        layout_.set_orientation(Gtk::Orientation::HORIZONTAL);
        verticalTabBar_ =
            Gtk::make_managed<VerticalTabBarView>(*tabManager_, services_.theme, [this] { newTab(); });
        layout_.append(*verticalTabBar_);
    } else {
        layout_.set_orientation(Gtk::Orientation::VERTICAL);
        tabBar_ = Gtk::make_managed<TabBarView>(*tabManager_);
        layout_.append(*tabBar_);
    }
    layout_.append(column_);
}

void BrowserWindowView::activeTabChanged_() {
    Tab* tab = tabManager_->activeTab();
    if (tab == shownTab_) return;
    shownTab_ = tab;
    // What the window said about the page it showed goes with that page.
    windowState_->notice.set(std::nullopt);
    tabURLConnection_.disconnect();
    // A switch ends an edit of the address; the keyboard then goes to the new tab's content.
    const bool wasEditing = toolbar_ && toolbar_->omnibox().isEditing();
    if (tab) {
        tabURLConnection_ = tab->url.changed().connect([this] {
            windowState_->notice.set(std::nullopt);
            refreshContent_();
        });
        if (toolbar_) {
            toolbar_->setTab(*tab);
        } else {
            WindowState& ws = *windowState_;
            toolbar_ = std::make_unique<ToolbarView>(
                *tab, services_.theme, tabManager_->downloads(),
                ToolbarView::WindowBindings{
                    ws.showReader, ws.showAISidebar, ws.omniboxFocusToken.changed(),
                    [this](const std::string& text) { windowState_->askOmnibox(text); }},
                ToolbarView::Callbacks{
                    .onSubmit = [this](const std::string& text) { openInActiveTab(text); },
                    .onNewTab = [this] { newTab(); },
                    .onToggleAI = [this] { toggle(windowState_->showAISidebar); },
                    .onCustomize = [this] { windowState_->showCustomize.set(true); },
                    .onToggleDownloads = [this] { toggle(windowState_->showDownloads); },
                });
            toolbar_->omnibox().setResignFocus([this] { focusContent(); });
            // A question about a tab without a page cannot be answered; it stays in the field.
            toolbar_->omnibox().setCanAnswer([this] {
                return shownTab_ && AISidebarBindings::showsReadablePage(*shownTab_, tabManager_->homeURL());
            });
            questionConnection_ = ws.omniboxQuestionToken.changed().connect([this] {
                if (toolbar_) toolbar_->omnibox().focusForQuestion();
            });
            toolbarHolder_.append(*toolbar_);
        }
    }
    shown_ = Shown::none;  // the content is rebuilt for the new tab
    refreshChrome_();
    refreshContent_();
    refreshFindBar_();
    refreshSidebar_();
    refreshDownloads_();
    if (wasEditing) focusContent();
}

void BrowserWindowView::refreshChrome_() {
    const bool hasTab = shownTab_ != nullptr;
    toolbarHolder_.set_visible(hasTab);
    refreshBookmarksBar_();
}

void BrowserWindowView::refreshBookmarksBar_() {
    const bool wanted = shownTab_ && services_.theme.layout().showBookmarksBar && !profile_.isPrivate;
    if (wanted && !bookmarksBar_) {
        bookmarksBar_ = std::make_unique<BookmarksBarView>(
            services_.env->bookmarks(), [this](const std::string& url) { openInActiveTab(url); });
        bookmarksHolder_.append(*bookmarksBar_);
    } else if (!wanted && bookmarksBar_) {
        bookmarksHolder_.remove(*bookmarksBar_);
        bookmarksBar_.reset();
    }
}

void BrowserWindowView::refreshContent_() {
    Shown wanted = Shown::none;
    if (shownTab_) {
        if (shownTab_->showsStartPage())
            wanted = Shown::startPage;
        else if (windowState_->showReader.get() && slots_.readerView)
            wanted = Shown::reader;
        else
            wanted = Shown::web;
    }
    if (wanted == shown_) return;
    shown_ = wanted;
    // GTK keeps a removed focus widget as the window's focus, and keys sent there never reach the
    // window's shortcuts: the keyboard moves to the new content instead.
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    const bool focusInContent = (focus && content_ && (focus == content_ || focus->is_ancestor(*content_))) ||
                                (window && webHost_->awaitsKeyboard());
    if (focusInContent) window->unset_focus();
    if (content_ && content_ != &webOverlay_) contentHolder_.remove(*content_);
    content_ = nullptr;
    startPage_ = nullptr;
    if (selectionToolbar_) {
        webOverlay_.remove_overlay(*selectionToolbar_);
        selectionToolbar_ = nullptr;
    }
    switch (wanted) {
        case Shown::none:
            break;
        case Shown::startPage:
            // A private window keeps its own dark look; a normal one shows the theme's background.
            startPage_ = Gtk::make_managed<StartPageView>(
                [this](const std::string& text) { openInActiveTab(text); },
                [this](const std::string& question) {
                    // The panel takes the question into its field and asks it when the tab has a
                    // page; with nothing typed the panel only opens.
                    if (question.empty())
                        windowState_->showAISidebar.set(true);
                    else
                        windowState_->draftQuestion(question);
                },
                StartPageView::defaultQuickLinks(),
                profile_.isPrivate ? nullptr : &services_.theme);
            content_ = startPage_;
            break;
        case Shown::reader:
            content_ = slots_.readerView(*this, *shownTab_);
            break;
        case Shown::web:
            webHost_->show(*shownTab_);
            if (slots_.selectionToolbar) {
                selectionToolbar_ = slots_.selectionToolbar(*this, *shownTab_);
                if (selectionToolbar_) webOverlay_.add_overlay(*selectionToolbar_);
            }
            content_ = &webOverlay_;
            break;
    }
    if (content_ && content_ != &webOverlay_) {
        content_->set_hexpand(true);
        content_->set_vexpand(true);
        contentHolder_.append(*content_);
    }
    // The views behind other content are hidden too, so that none of them can take the keyboard.
    if (wanted != Shown::web) webHost_->showNone();
    webOverlay_.set_visible(wanted == Shown::web);
    if (focusInContent) focusContent();
}

void BrowserWindowView::refreshFindBar_() {
    clear(findBarHolder_);
    findBar_ = nullptr;
    if (!shownTab_ || !windowState_->showFindBar.get() || !slots_.findBar) return;
    // Closing the bar hands the keyboard back to the page; GTK would pass it to whatever widget comes
    // next (a tab's close button, the model menu), where Space or Return would act on it.
    findBar_ = slots_.findBar(*this, *shownTab_, [this] {
        windowState_->showFindBar.set(false);
        focusContent();
    });
    if (findBar_) findBarHolder_.append(*findBar_);
}

void BrowserWindowView::refreshSidebar_() {
    const bool wanted = shownTab_ && windowState_->showAISidebar.get() && slots_.aiSidebar;
    // The panel follows the active tab by itself: kept while it shows, what the user is doing in it
    // (a question being typed, its model menu open) goes on across a change of tab.
    if (wanted && !aiSidebar_) {
        aiSidebar_ = slots_.aiSidebar(*this, *shownTab_);
        if (aiSidebar_) sidebarRevealer_.set_child(*aiSidebar_);
    }
    sidebarRevealer_.set_reveal_child(wanted && aiSidebar_);
    if (!wanted) {
        sidebarRevealer_.unset_child();
        aiSidebar_ = nullptr;
    }
}

void BrowserWindowView::refreshDownloads_() {
    const bool wanted = shownTab_ && windowState_->showDownloads.get() && slots_.downloadsPanel;
    if (wanted && !downloadsPanel_) {
        downloadsPanel_ = slots_.downloadsPanel(*this, [this] { windowState_->showDownloads.set(false); });
        if (downloadsPanel_) {
            downloadsPanel_->set_halign(Gtk::Align::END);
            downloadsPanel_->set_valign(Gtk::Align::START);
            downloadsPanel_->set_margin_top(4);
            downloadsPanel_->set_margin_end(8);
            columnOverlay_.add_overlay(*downloadsPanel_);
        }
    } else if (!wanted && downloadsPanel_) {
        columnOverlay_.remove_overlay(*downloadsPanel_);
        downloadsPanel_ = nullptr;
    }
}

void BrowserWindowView::makeSheets_() {
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window || !sheets_.empty()) return;
    WindowState& ws = *windowState_;
    auto open = [this](const std::string& text) { openInNewTab(text); };
    sheets_.push_back(std::make_unique<SheetWindow>(
        *window, "Customize", bind(ws.showCustomize),
        [this]() -> Gtk::Widget* { return slots_.customizeSheet ? slots_.customizeSheet(*this) : nullptr; }, 640,
        620));
    sheets_.push_back(std::make_unique<SheetWindow>(
        *window, "History", bind(ws.showHistory),
        [this, open]() -> Gtk::Widget* { return slots_.historySheet ? slots_.historySheet(*this, open) : nullptr; },
        kHistorySheetWidth, kHistorySheetHeight));
    sheets_.push_back(std::make_unique<SheetWindow>(
        *window, "Favorites", bind(ws.showBookmarksManager),
        [this, open]() -> Gtk::Widget* {
            return slots_.bookmarksManagerSheet ? slots_.bookmarksManagerSheet(*this, open) : nullptr;
        },
        kBookmarksSheetWidth, kBookmarksSheetHeight));
}

}  // namespace nuvex
