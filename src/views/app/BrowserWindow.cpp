#include "views/app/BrowserWindow.h"

#include <gtk/gtk.h>

#include <utility>

#include "app/WindowState.h"
#include "design/ThemeEngine.h"
#include "views/ThemeCss.h"

namespace nuvex {

namespace {

// Whether one of the menus of `bar` is open: the popover of one of its items is on screen.
bool menuOpen(GtkWidget* bar) {
    for (GtkWidget* item = gtk_widget_get_first_child(bar); item; item = gtk_widget_get_next_sibling(item)) {
        for (GtkWidget* part = gtk_widget_get_first_child(item); part;
             part = gtk_widget_get_next_sibling(part)) {
            if (GTK_IS_POPOVER(part) && gtk_widget_get_mapped(part)) return true;
        }
    }
    return false;
}

}  // namespace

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

    g_weak_ref_init(&focusOutsideMenuBar_, nullptr);
    focusConnection_ =
        property_focus_widget().signal_changed().connect([this] { keepKeyboardOffHoveredMenuBar_(); });
}

BrowserWindow::~BrowserWindow() {
    focusConnection_.disconnect();
    g_weak_ref_clear(&focusOutsideMenuBar_);
    themeConnection_.disconnect();
    if (!gobj()) return;  // GTK already destroyed the window and its children
    unset_child();
}

// GTK's menu bar hands the keyboard to an item as soon as the pointer enters it, menu open or not:
// a mouse resting on the bar, or passing over it, would take the address field (and what is typed
// in it) from the user, or give keys meant for the page to the bar. The keyboard goes back where it
// was. Moving along the bar with the arrow keys, and the menus that F10 or a click opens, keep it.
void BrowserWindow::keepKeyboardOffHoveredMenuBar_() {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(gobj()));
    GtkWidget* bar = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU_BAR) : nullptr;
    const bool wasInMenuBar = std::exchange(focusInMenuBar_, bar != nullptr);
    if (!bar) {
        g_weak_ref_set(&focusOutsideMenuBar_, focus);
        return;
    }
    if (wasInMenuBar || menuOpen(bar)) return;
    auto* before = static_cast<GtkWidget*>(g_weak_ref_get(&focusOutsideMenuBar_));
    bool given = false;
    if (before && gtk_widget_get_root(before) == GTK_ROOT(gobj()) && gtk_widget_is_visible(before)) {
        // A field gets the keyboard back with its text and cursor as they were, nothing selected.
        given = GTK_IS_TEXT(before) ? gtk_text_grab_focus_without_selecting(GTK_TEXT(before))
                                    : gtk_widget_grab_focus(before);
    }
    if (before) g_object_unref(before);
    if (!given) unset_focus();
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
