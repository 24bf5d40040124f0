#include "views/browser/FindBarView.h"
#include "views/browser/WindowSlots.h"

namespace nuvex {

decltype(WindowSlots::findBar) findBarSlot() {
    return [](BrowserWindowView&, Tab& tab, std::function<void()> onClose) -> Gtk::Widget* {
        return Gtk::make_managed<FindBarView>(tab, std::move(onClose));
    };
}

}  // namespace nuvex
