#include "views/app/BrowserWindow.h"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollermotion.h>

#include <utility>

#include "app/WindowState.h"
#include "design/ThemeEngine.h"
#include "views/PopoverGuard.h"
#include "views/ThemeCss.h"

namespace nuvex {

namespace {

// The item of `bar` whose menu is on screen, or null.
GtkWidget* openItem(GtkWidget* bar) {
    for (GtkWidget* item = gtk_widget_get_first_child(bar); item; item = gtk_widget_get_next_sibling(item)) {
        for (GtkWidget* part = gtk_widget_get_first_child(item); part;
             part = gtk_widget_get_next_sibling(part)) {
            if (GTK_IS_POPOVER(part) && gtk_widget_get_mapped(part)) return item;
        }
    }
    return nullptr;
}

// Whether one of the menus of `bar` is open.
bool menuOpen(GtkWidget* bar) {
    return openItem(bar) != nullptr;
}

GtkWidget* findMenuBar(GtkWidget* widget) {
    if (GTK_IS_POPOVER_MENU_BAR(widget)) return widget;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget* found = findMenuBar(c)) return found;
    }
    return nullptr;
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

    PopoverGuard::install();
    // The menu bar is a place the keyboard passes through, as menus are.
    KeyboardKeeper::Rules rules;
    rules.lastResort = [this] { view_->focusContent(); };
    rules.passing = [](GtkWidget* w) { return gtk_widget_get_ancestor(w, GTK_TYPE_POPOVER_MENU_BAR) != nullptr; };
    rules.strayed = [this](GtkWidget* focus) { return strayedIntoMenuBar_(focus); };
    keyboard_ = std::make_unique<KeyboardKeeper>(*this, std::move(rules));
    // The window makes its menu bar as it is realized.
    signal_realize().connect([this] { adoptMenuBar_(); });
}

BrowserWindow::~BrowserWindow() {
    menuConnections_.clear();
    keyboard_.reset();
    themeConnection_.disconnect();
    if (!gobj()) return;  // GTK already destroyed the window and its children
    unset_child();
}

// GTK's menu bar handed the keyboard to an item as soon as the pointer entered it, menu open or not
// (the items no longer follow the pointer in, see adoptMenuBar_): a mouse resting on the bar, or
// passing over it, would take the address field (and what is typed in it) from the user, or give
// keys meant for the page to the bar. Whatever else moves the keyboard into the bar while no menu
// is open, it goes back where it was. Moving along the bar with the arrow keys, and the menus that
// F10 or a click opens, keep it.
bool BrowserWindow::strayedIntoMenuBar_(GtkWidget* focus) {
    GtkWidget* bar = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU_BAR) : nullptr;
    const bool wasInMenuBar = std::exchange(focusInMenuBar_, bar != nullptr);
    return bar && !wasInMenuBar && !menuOpen(bar);
}

// GTK 4.8's menu bar opens the menu of an item whenever the pointer "enters" the item while a menu
// is open, and it is told of entries that no pointer made. Opening, closing or grabbing a menu makes
// GTK hand out crossing events again: from where the pointer last was in a menu, read in the
// window's coordinates, and from the grabs themselves. So a menu being opened (from the keyboard,
// under a pointer that last rested on a menu) could close itself and open another one while it was
// still being shown; GTK then ends the first one's showing by giving it the input grab, though it is
// hidden and never hides again to give the grab back, and from then on every key and click of the
// window goes to that hidden menu. The same entries make two menus open and close each other in
// turn when the pointer rests on the bar and Right moves to the next menu.
// The items therefore do not follow entries: while a menu is open, the pointer moving over another
// item opens that item's menu, as the user sees it move there. Clicks, F10 and the arrow keys keep
// GTK's own handling.
void BrowserWindow::adoptMenuBar_() {
    GtkWidget* bar = findMenuBar(GTK_WIDGET(gobj()));
    if (!bar || bar == menuBar_) return;
    menuBar_ = bar;
    const guint enter = g_signal_lookup("enter", GTK_TYPE_EVENT_CONTROLLER_MOTION);
    for (GtkWidget* item = gtk_widget_get_first_child(bar); item; item = gtk_widget_get_next_sibling(item)) {
        GListModel* controllers = gtk_widget_observe_controllers(item);
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
            // The bar's own handler is the one connected without data.
            if (GTK_IS_EVENT_CONTROLLER_MOTION(controller))
                g_signal_handlers_disconnect_matched(
                    controller, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA), enter,
                    0, nullptr, nullptr, nullptr);
            g_object_unref(controller);
        }
        g_object_unref(controllers);
    }
    auto motion = Gtk::EventControllerMotion::create();
    // The pointer over the bar while a menu holds the input reaches the bar through that menu.
    motion->set_propagation_limit(Gtk::PropagationLimit::NONE);
    auto* controller = GTK_EVENT_CONTROLLER(motion->gobj());
    menuConnections_.emplace_back(motion->signal_motion().connect([this, controller](double x, double y) {
        followPointerAlongMenuBar_(gtk_event_controller_get_current_event(controller), x, y);
    }));
    Glib::wrap(bar)->add_controller(motion);
}

void BrowserWindow::followPointerAlongMenuBar_(GdkEvent* event, double x, double y) {
    GtkWidget* bar = menuBar_;
    // Only a pointer that moved over the window itself counts; there (x, y) are the bar's own.
    if (!event || gdk_event_get_event_type(event) != GDK_MOTION_NOTIFY ||
        gdk_event_get_surface(event) != gtk_native_get_surface(GTK_NATIVE(gobj())))
        return;
    if (x == pointerX_ && y == pointerY_) return;
    pointerX_ = x;
    pointerY_ = y;
    GtkWidget* open = openItem(bar);
    if (!open) return;
    GtkWidget* under = gtk_widget_pick(bar, x, y, GTK_PICK_DEFAULT);
    while (under && gtk_widget_get_parent(under) != bar) under = gtk_widget_get_parent(under);
    if (under && under != open) gtk_widget_activate(under);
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
