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
    // Every increment makes Return in the address bar ask the AI, for one question ("Quick AI Ask").
    Published<int> omniboxQuestionToken;
    Published<int> pendingAskToken;
    Published<int> pendingSelectionToken;
    Published<int> pendingDraftToken;
    std::optional<std::string> pendingAsk;
    std::optional<PendingSelection> pendingSelection;
    // A question typed elsewhere (the start page), for the AI side panel's composer.
    std::optional<std::string> pendingDraft;

    // What the window says at its foot about a command of its own that did nothing, and why (a
    // Ctrl+D the favorites refused); none when there is nothing to say. The window takes it away
    // when the tab shown or its page changes.
    Published<std::optional<std::string>> notice;

    void focusOmnibox() { omniboxFocusToken.set(omniboxFocusToken.get() + 1); }
    // Focuses the address bar for a question to the AI.
    void focusOmniboxForQuestion() {
        focusOmnibox();
        omniboxQuestionToken.set(omniboxQuestionToken.get() + 1);
    }
    // Producers.
    void askOmnibox(std::string text);
    void runSelection(AIAction action, std::string text);
    // Opens the AI side panel with `text` in its question field.
    void draftQuestion(std::string text);
    // Consumers: the waiting value, left as none.
    std::optional<std::string> takePendingAsk();
    std::optional<PendingSelection> takePendingSelection();
    std::optional<std::string> takePendingDraft();

    // Window commands on the active tab; each does nothing when its target is gone.
    void closeActiveTab();
    // Adds the active tab's page to the favorites, or takes it away; a page the favorites refuse
    // leaves the reason in `notice`.
    void toggleBookmarkActiveTab();
    void reload();
    void goBack();
    void goForward();
    void selectLastTab();
};

}  // namespace nuvex
