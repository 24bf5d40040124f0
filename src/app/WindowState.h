#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ai/AIAction.h"
#include "util/Published.h"

namespace nuvex {

class AppEnvironment;
class TabManager;

// An AI action on selected text, waiting for the AI side panel.
struct PendingSelection {
    AIAction action;
    std::string text;
};

// A window's message board: the flags that show its panels and sheets, and request mailboxes.
// A mailbox is a plain value plus a published token: the producer stores the value, then raises
// the token; the consumer reacts to the token, takes the value and leaves none behind.
class WindowState {
public:
    WindowState() = default;
    WindowState(const WindowState&) = delete;
    WindowState& operator=(const WindowState&) = delete;

    // Linked when the window is shown; the window owns the manager and the application the
    // environment, so neither is kept alive from here.
    std::weak_ptr<TabManager> tabManager;
    std::weak_ptr<AppEnvironment> env;

    Published<bool> showAISidebar;
    Published<bool> showFindBar;
    Published<bool> showHistory;
    Published<bool> showBookmarksManager;
    Published<bool> showDownloads;
    Published<bool> showCustomize;
    Published<bool> showReader;

    // Every increment asks the address bar to take focus.
    Published<int> omniboxFocusToken;
    Published<int> pendingAskToken;
    Published<int> pendingSelectionToken;
    std::optional<std::string> pendingAsk;
    std::optional<PendingSelection> pendingSelection;

    void focusOmnibox() { omniboxFocusToken.set(omniboxFocusToken.get() + 1); }
    // Producers.
    void askOmnibox(std::string text);
    void runSelection(AIAction action, std::string text);
    // Consumers: the waiting value, left as none.
    std::optional<std::string> takePendingAsk();
    std::optional<PendingSelection> takePendingSelection();

    // Window commands on the active tab; each does nothing when its target is gone.
    void closeActiveTab();
    void toggleBookmarkActiveTab();
    void reload();
    void goBack();
    void goForward();
    void selectLastTab();
};

}  // namespace nuvex
