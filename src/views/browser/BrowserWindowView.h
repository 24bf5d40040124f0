#pragma once

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <gtkmm/revealer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/TabManager.h"
#include "models/Profile.h"
#include "util/ScopedConnection.h"
#include "views/browser/WindowSlots.h"

namespace nuvex {

class AppEnvironment;
class BookmarksBarView;
class SaveNoticeView;
class SheetWindow;
class StartPageView;
class TabBarView;
class ThemeEngine;
class ToolbarView;
class VerticalTabBarView;
class WebViewHost;
class WindowState;

// What a window is built on: the process's theme engine and services, and how its tabs are made.
struct WindowServices {
    ThemeEngine& theme;
    std::shared_ptr<AppEnvironment> env;
    TabServices tabs;
};

// The root view of one browser window. It owns the window's tab manager and window state, builds
// the tab bar, toolbar, bookmarks bar and content area, places the later parts (find bar, reader,
// AI panel, downloads panel, sheets) through its slots, and shows whatever the window state's
// flags ask for. It keeps no data of its own: every gesture becomes a call on those objects.
class BrowserWindowView : public Gtk::Box {
public:
    BrowserWindowView(Profile profile, WindowServices services, WindowSlots slots = WindowSlots::standard());
    ~BrowserWindowView() override;

    // Links the window state to the tab manager and the environment, gives a normal window its
    // history and restores the session or opens the home page. Runs each time the window is shown.
    void appear();

    const Profile& profile() const { return profile_; }
    WindowState& windowState() { return *windowState_; }
    TabManager& tabManager() { return *tabManager_; }
    ThemeEngine& theme() { return services_.theme; }
    AppEnvironment& env() { return *services_.env; }

    // The actions the window hands to its children.
    void newTab();
    void openInActiveTab(const std::string& text);
    void openInNewTab(const std::string& text);
    // Opens addresses handed from outside the window (the command line, a link for a new window)
    // in new tabs, the last one shown and the others placeholders until chosen; before the window
    // first shows, in place of its home tab. Only what the address bar would open as an address is
    // loaded.
    void openWhenShown(const std::vector<std::string>& addresses);

    // Gives keyboard focus to the page (or the start page's field), never the address bar.
    void focusContent();

    // What is on screen now; tests read these. Null when not shown.
    TabBarView* tabBar() const { return tabBar_; }
    VerticalTabBarView* verticalTabBar() const { return verticalTabBar_; }
    ToolbarView* toolbar() const { return toolbar_.get(); }
    BookmarksBarView* bookmarksBar() const { return bookmarksBar_.get(); }
    StartPageView* startPage() const { return startPage_; }
    WebViewHost* webContent() const;
    Gtk::Widget* content() const { return content_; }
    Gtk::Widget* findBar() const { return findBar_; }
    Gtk::Widget* aiSidebar() const { return aiSidebar_; }
    Gtk::Widget* downloadsPanel() const { return downloadsPanel_; }
    const std::vector<std::unique_ptr<SheetWindow>>& sheets() const { return sheets_; }
    SaveNoticeView& saveNotice() const { return *saveNotice_; }

    static constexpr int kMinWidth = 900;
    static constexpr int kMinHeight = 600;
    static constexpr int kHistorySheetWidth = 660;
    static constexpr int kHistorySheetHeight = 620;
    static constexpr int kBookmarksSheetWidth = 640;
    static constexpr int kBookmarksSheetHeight = 600;

private:
    void applyTabPosition_();
    void activeTabChanged_();
    void refreshChrome_();
    void refreshContent_();
    void refreshFindBar_();
    void refreshSidebar_();
    void refreshDownloads_();
    void refreshBookmarksBar_();
    void makeSheets_();

    Profile profile_;
    WindowServices services_;
    WindowSlots slots_;
    std::unique_ptr<WindowState> windowState_;
    std::shared_ptr<TabManager> tabManager_;

    Gtk::Box layout_;
    TabBarView* tabBar_ = nullptr;
    VerticalTabBarView* verticalTabBar_ = nullptr;
    Gtk::Box column_{Gtk::Orientation::VERTICAL};
    Gtk::Box toolbarHolder_{Gtk::Orientation::VERTICAL};
    Gtk::Box bookmarksHolder_{Gtk::Orientation::VERTICAL};
    std::unique_ptr<ToolbarView> toolbar_;
    std::unique_ptr<BookmarksBarView> bookmarksBar_;
    Gtk::Box findBarHolder_{Gtk::Orientation::VERTICAL};
    Gtk::Overlay columnOverlay_;
    Gtk::Box contentRow_{Gtk::Orientation::HORIZONTAL};
    Gtk::Box contentHolder_{Gtk::Orientation::VERTICAL};
    Gtk::Revealer sidebarRevealer_;
    std::unique_ptr<WebViewHost> webHost_;
    Gtk::Overlay webOverlay_;
    std::unique_ptr<SaveNoticeView> saveNotice_;

    Gtk::Widget* content_ = nullptr;
    StartPageView* startPage_ = nullptr;
    Gtk::Widget* findBar_ = nullptr;
    Gtk::Widget* aiSidebar_ = nullptr;
    Gtk::Widget* selectionToolbar_ = nullptr;
    Gtk::Widget* downloadsPanel_ = nullptr;
    std::vector<std::unique_ptr<SheetWindow>> sheets_;

    Tab* shownTab_ = nullptr;
    bool appeared_ = false;
    std::vector<std::string> openWhenShown_;
    enum class Shown { none, startPage, reader, web } shown_ = Shown::none;
    ScopedConnection tabsConnection_, activeConnection_, themeConnection_, tabURLConnection_,
        questionConnection_;
    std::vector<ScopedConnection> flagConnections_;
};

}  // namespace nuvex
