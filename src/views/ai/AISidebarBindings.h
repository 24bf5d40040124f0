#pragma once

#include <functional>
#include <memory>

#include "viewmodels/AISidebarController.h"

namespace nuvex {

class AIService;
class AppEnvironment;
class Tab;
class TabManager;
class WindowState;

// The AI side panel's controller over one window's real objects: its tab manager, window state,
// the shared environment (models, choices, keys) and page extraction in the tabs' web views.
//
// One lives as long as its window, not as long as the panel widget, which the window builds each
// time the panel opens: the composer text, the status line and the runs the panel started belong to
// the window's panel, whichever tab it shows.
class AISidebarBindings {
public:
    // The window's objects must outlive the bindings. Work that finishes later (a page read, a
    // comparison's wait) checks the controller's liveness before it touches any of them.
    AISidebarBindings(WindowState& windowState, TabManager& tabManager, AppEnvironment& env,
                      AISidebarController::Timer timer = AISidebarController::mainLoopTimer());
    ~AISidebarBindings();
    AISidebarBindings(const AISidebarBindings&) = delete;
    AISidebarBindings& operator=(const AISidebarBindings&) = delete;

    AISidebarController& controller() { return *controller_; }

    // Whether the tab shows a page the panel can read: not the start page over the home address, a
    // blank document, our page explaining a failed load or the page left behind by an address
    // asked for that never arrived.
    static bool showsReadablePage(Tab& tab, const std::string& homeAddress);

private:
    class WindowTabs;
    class EnvironmentModels;
    class VaultKeys;
    class WindowMailbox;

    std::unique_ptr<WindowTabs> tabs_;
    std::unique_ptr<EnvironmentModels> models_;
    std::unique_ptr<VaultKeys> keys_;
    std::unique_ptr<WindowMailbox> mailbox_;
    std::unique_ptr<AISidebarController> controller_;
};

}  // namespace nuvex
