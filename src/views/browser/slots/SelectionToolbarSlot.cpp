/*
 * Supplies the window's selection toolbar: each call builds a managed toolbar for the given tab,
 * sharing the window's state.
 */
#include "views/ai/SelectionToolbar.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/WindowSlots.h"

namespace nuvex {

decltype(WindowSlots::selectionToolbar) selectionToolbarSlot() {
    return [](BrowserWindowView& window, Tab& tab) -> Gtk::Widget* {
        return Gtk::make_managed<SelectionToolbar>(tab, window.windowState());
    };
}

}  // namespace nuvex
