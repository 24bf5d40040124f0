#include "views/browser/BrowserWindowView.h"
#include "views/browser/FindBarView.h"
#include "views/browser/ReaderView.h"
#include "views/browser/WindowSlots.h"

namespace nuvex {

decltype(WindowSlots::findBar) findBarSlot() {
    return [](BrowserWindowView& window, Tab& tab, std::function<void()> onClose) -> Gtk::Widget* {
        auto* bar = Gtk::make_managed<FindBarView>(tab, std::move(onClose));
        // In reading mode the page is hidden: the bar finds in the article the user sees.
        bar->setContentFinder([&window](const std::string& query, FindDirection direction) -> std::optional<bool> {
            if (auto* reader = dynamic_cast<ReaderView*>(window.content())) return reader->find(query, direction);
            return std::nullopt;
        });
        return bar;
    };
}

}  // namespace nuvex
