#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <string>

namespace nuvex {

class BrowserWindowView;
class Tab;

// The parts of a browser window that are built elsewhere: the find bar, the reader, the AI side
// panel and the selection toolbar over the page, the downloads panel and the three sheets. The
// root view only knows where each goes and when it shows; a slot without a factory stays empty.
// Each factory returns a new managed widget (or null) and gets the window it belongs to, from
// which it reaches the window state, the tab manager, the theme and the services.
struct WindowSlots {
    using TextAction = std::function<void(const std::string&)>;

    std::function<Gtk::Widget*(BrowserWindowView&, Tab&, std::function<void()> onClose)> findBar;
    std::function<Gtk::Widget*(BrowserWindowView&, Tab&)> readerView;
    std::function<Gtk::Widget*(BrowserWindowView&, Tab&)> aiSidebar;
    std::function<Gtk::Widget*(BrowserWindowView&, Tab&)> selectionToolbar;
    std::function<Gtk::Widget*(BrowserWindowView&, std::function<void()> onClose)> downloadsPanel;
    std::function<Gtk::Widget*(BrowserWindowView&)> customizeSheet;
    std::function<Gtk::Widget*(BrowserWindowView&, TextAction onOpen)> historySheet;
    std::function<Gtk::Widget*(BrowserWindowView&, TextAction onOpen)> bookmarksManagerSheet;

    // The application's slots: each comes from its own file under slots/, so each part of the
    // window lands by changing its own file only.
    static WindowSlots standard();
};

// One function per slot, each defined in slots/<Name>Slot.cpp.
decltype(WindowSlots::findBar) findBarSlot();
decltype(WindowSlots::readerView) readerViewSlot();
decltype(WindowSlots::aiSidebar) aiSidebarSlot();
decltype(WindowSlots::selectionToolbar) selectionToolbarSlot();
decltype(WindowSlots::downloadsPanel) downloadsPanelSlot();
decltype(WindowSlots::customizeSheet) customizeSheetSlot();
decltype(WindowSlots::historySheet) historySheetSlot();
decltype(WindowSlots::bookmarksManagerSheet) bookmarksManagerSheetSlot();

}  // namespace nuvex
