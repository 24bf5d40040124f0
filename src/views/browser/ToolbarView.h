#pragma once

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <sigc++/signal.h>

#include <functional>
#include <string>

#include "util/Published.h"
#include "util/ScopedConnection.h"
#include "views/IconButton.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/ProgressStrip.h"

namespace nuvex {

class DownloadManager;
class Tab;
class ThemeEngine;

// The bar at the top of a window's main column: navigation, reader toggle, address bar, new tab,
// downloads, customize and AI panel buttons, and the load progress strip under them. It drives
// the active tab's page itself and reports everything else through its callbacks.
class ToolbarView : public Gtk::Box {
public:
    // The parts of the window's state the toolbar reads and writes.
    struct WindowBindings {
        Published<bool>& showReader;
        Published<bool>& showAISidebar;
        sigc::signal<void()>& omniboxFocusRequests;
        std::function<void(const std::string&)> askOmnibox;
    };
    struct Callbacks {
        std::function<void(const std::string&)> onSubmit;
        std::function<void()> onNewTab;
        std::function<void()> onToggleAI;
        std::function<void()> onCustomize;
        std::function<void()> onToggleDownloads;
    };

    ToolbarView(Tab& tab, ThemeEngine& theme, DownloadManager& downloads, WindowBindings window,
                Callbacks callbacks);

    // Follows another active tab.
    void setTab(Tab& tab);

    IconButton& backButton() { return back_; }
    IconButton& forwardButton() { return forward_; }
    IconButton& reloadButton() { return reload_; }
    IconButton& readerButton() { return reader_; }
    IconButton& newTabButton() { return newTab_; }
    IconButton& downloadsButton() { return downloads_; }
    IconButton& customizeButton() { return customize_; }
    IconButton& aiButton() { return ai_; }
    Gtk::Widget& downloadsBadge() { return badge_; }
    OmniboxView& omnibox() { return omnibox_; }
    ProgressStrip& progress() { return progress_; }
    Gtk::Box& row() { return row_; }

    // Row height: 38 px compact, 44 px comfortable.
    static int rowHeight(const ThemeEngine& theme);

private:
    void refreshTab_();
    void refreshWindow_();
    void refreshDownloads_();
    void applyLayout_();

    Tab* tab_;
    ThemeEngine& theme_;
    DownloadManager& downloadManager_;
    WindowBindings window_;
    Callbacks callbacks_;

    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 8};
    IconButton back_{"chevron.backward"};
    IconButton forward_{"chevron.forward"};
    IconButton reload_{"arrow.clockwise"};
    IconButton reader_{"doc.plaintext"};
    OmniboxView omnibox_;
    IconButton newTab_{"plus"};
    Gtk::Overlay downloadsFrame_;
    IconButton downloads_{"arrow.down.circle"};
    Gtk::Box badge_;
    IconButton customize_{"paintbrush"};
    IconButton ai_{"sparkles"};
    ProgressStrip progress_;
    Gtk::Box hairline_;
    ScopedConnection tabConnections_[6];
    ScopedConnection readerConnection_, aiConnection_, downloadsConnection_, themeConnection_;
};

}  // namespace nuvex
