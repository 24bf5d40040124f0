#include <sigc++/trackable.h>

#include <map>
#include <memory>

#include "app/WindowState.h"
#include "views/ai/AISidebarBindings.h"
#include "views/ai/AISidebarView.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/WindowSlots.h"

namespace nuvex {

namespace {

// The panel's controller lives as long as its window; the panel widget follows the active tab by
// itself, and the window drops it when the panel closes.
struct WindowPanel : sigc::notifiable {
    const BrowserWindowView* window = nullptr;
    std::unique_ptr<AISidebarBindings> bindings;
};

std::map<const BrowserWindowView*, std::unique_ptr<WindowPanel>>& windowPanels() {
    static std::map<const BrowserWindowView*, std::unique_ptr<WindowPanel>> panels;
    return panels;
}

AISidebarBindings& bindingsOf(BrowserWindowView& window) {
    auto& panels = windowPanels();
    auto found = panels.find(&window);
    if (found != panels.end()) return *found->second->bindings;
    auto panel = std::make_unique<WindowPanel>();
    panel->window = &window;
    panel->bindings =
        std::make_unique<AISidebarBindings>(window.windowState(), window.tabManager(), window.env());
    // Called as the window's last destructor step, when none of its objects is used any more.
    window.add_destroy_notify_callback(panel.get(), [](sigc::notifiable* data) {
        windowPanels().erase(static_cast<WindowPanel*>(data)->window);
    });
    return *panels.emplace(&window, std::move(panel)).first->second->bindings;
}

}  // namespace

decltype(WindowSlots::aiSidebar) aiSidebarSlot() {
    return [](BrowserWindowView& window, Tab&) -> Gtk::Widget* {
        AISidebarController& controller = bindingsOf(window).controller();
        auto* panel = Gtk::make_managed<AISidebarView>(controller);
        WindowState& state = window.windowState();
        panel->setOnDestroyed([&state, &controller] {
            // A panel dropped while it is still wanted (its window has no tab for a moment) keeps its
            // runs going; one the user closed stops them.
            if (!state.showAISidebar.get()) controller.panelClosed();
        });
        return panel;
    };
}

}  // namespace nuvex
