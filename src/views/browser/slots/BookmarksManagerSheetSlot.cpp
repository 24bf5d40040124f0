#include "app/AppEnvironment.h"
#include "app/WindowState.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/WindowSlots.h"
#include "views/library/BookmarksManagerView.h"
#include "views/shared/FilePicker.h"

namespace nuvex {

// The window's "Favorites" sheet over the process's bookmarks; files come from the desktop's chooser.
decltype(WindowSlots::bookmarksManagerSheet) bookmarksManagerSheetSlot() {
    return [](BrowserWindowView& window, WindowSlots::TextAction onOpen) -> Gtk::Widget* {
        WindowState& state = window.windowState();
        return Gtk::make_managed<BookmarksManagerView>(
            window.env().bookmarks(), std::move(onOpen), [&state] { state.showBookmarksManager.set(false); },
            nativeFilePicker());
    };
}

}  // namespace nuvex
