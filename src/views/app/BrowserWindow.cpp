#include "views/app/BrowserWindow.h"

#include "app/WindowState.h"
#include "design/ThemeEngine.h"
#include "views/ThemeCss.h"

namespace nuvex {

BrowserWindow::BrowserWindow(const Profile& profile, WindowServices services, WindowSlots slots) {
    add_css_class("nuvex-browser");
    // The style sheet draws private windows in the built-in dark palette, whatever the theme.
    if (profile.isPrivate) add_css_class(ThemeCss::kPrivateWindowClass);
    set_title(profile.isPrivate ? "Private" : "Kelvo Nuvex");
    set_show_menubar(true);
    set_default_size(1280, 820);
    // Closing hides; the window's C++ owner destroys it, so GTK never destroys it underneath.
    set_hide_on_close(true);
    view_ = std::make_unique<BrowserWindowView>(profile, std::move(services), std::move(slots));
    set_child(*view_);

    for (const MenuCommand& c : MenuCommands::all()) {
        if (!c.windowAction) continue;
        add_action(c.name, [this, command = c.command] { perform(command); });
    }

    themeConnection_ = view_->theme().signalChanged().connect([this] { applyScheme_(); });
    applyScheme_();

    signal_map().connect([this] {
        view_->appear();
        view_->focusContent();
    });
    // Showing a window without a focus widget hands the focus to its first focusable widget, the
    // address field, once the window is mapped; the content takes it back at once, so typing in a
    // new window never lands in the address bar by accident. Not on a later turn: by then the user
    // may have asked for the address bar themselves.
    signal_show().connect([this] { view_->focusContent(); }, true);
}

BrowserWindow::~BrowserWindow() {
    themeConnection_.disconnect();
    if (!gobj()) return;  // GTK already destroyed the window and its children
    unset_child();
}

void BrowserWindow::applyScheme_() {
    const bool dark =
        view_->profile().isPrivate || view_->theme().theme().appearance == ThemeAppearance::dark;
    scheme_ = dark ? Scheme::dark : Scheme::light;
    remove_css_class(dark ? ThemeCss::kLightSchemeClass : ThemeCss::kDarkSchemeClass);
    add_css_class(dark ? ThemeCss::kDarkSchemeClass : ThemeCss::kLightSchemeClass);
}

void BrowserWindow::perform(Command command) {
    WindowState& ws = view_->windowState();
    std::shared_ptr<TabManager> tabs = ws.tabManager.lock();
    switch (command) {
        case Command::newTab:
            if (tabs) tabs->newTab(std::nullopt, Select::yes);
            break;
        case Command::newPrivateWindow:
        case Command::quit:
            break;  // application actions
        case Command::closeTab:
            ws.closeActiveTab();
            break;
        case Command::findInPage:
            ws.showFindBar.set(!ws.showFindBar.get());
            break;
        case Command::bookmarkPage:
            ws.toggleBookmarkActiveTab();
            break;
        case Command::quickAIAsk:
            ws.showAISidebar.set(true);
            ws.focusOmniboxForQuestion();
            break;
        case Command::focusAddressBar:
            ws.focusOmnibox();
            break;
        case Command::reloadPage:
            ws.reload();
            break;
        case Command::back:
            ws.goBack();
            break;
        case Command::forward:
            ws.goForward();
            break;
        case Command::toggleAISidebar:
            ws.showAISidebar.set(!ws.showAISidebar.get());
            break;
        case Command::history:
            ws.showHistory.set(true);
            break;
        case Command::bookmarksManager:
            ws.showBookmarksManager.set(true);
            break;
        case Command::downloads:
            ws.showDownloads.set(!ws.showDownloads.get());
            break;
        case Command::customize:
            ws.showCustomize.set(true);
            break;
        case Command::showLastTab:
            ws.selectLastTab();
            break;
        default:
            if (const int index = MenuCommands::tabIndex(command); index >= 0 && tabs) tabs->selectTab(index);
            break;
    }
}

}  // namespace nuvex
