/*
 * Implements a window's mailboxes and its commands on the active tab. Each producer stores its
 * value and opens the AI side panel before raising its token, and each take empties its mailbox.
 * The commands reach the tab manager and the environment through weak pointers and stop once
 * either is gone.
 */
#include "app/WindowState.h"

#include "app/AppEnvironment.h"
#include "browser/TabManager.h"
#include "features/BookmarksService.h"

namespace nuvex {

void WindowState::askOmnibox(std::string text) {
    pendingAsk = std::move(text);
    showAISidebar.set(true);
    // Raised last, after the value and the panel, because the token is what consumers react to.
    pendingAskToken.set(pendingAskToken.get() + 1);
}

void WindowState::runSelection(AIAction action, std::string text) {
    pendingSelection = PendingSelection{action, std::move(text)};
    showAISidebar.set(true);
    pendingSelectionToken.set(pendingSelectionToken.get() + 1);
}

void WindowState::draftQuestion(std::string text) {
    pendingDraft = std::move(text);
    showAISidebar.set(true);
    pendingDraftToken.set(pendingDraftToken.get() + 1);
}

std::optional<std::string> WindowState::takePendingDraft() {
    // std::exchange hands back the value and leaves none, so a second take for the same token gets
    // nothing.
    return std::exchange(pendingDraft, std::nullopt);
}

std::optional<std::string> WindowState::takePendingAsk() {
    return std::exchange(pendingAsk, std::nullopt);
}

std::optional<PendingSelection> WindowState::takePendingSelection() {
    return std::exchange(pendingSelection, std::nullopt);
}

void WindowState::closeActiveTab() {
    auto tabs = tabManager.lock();
    if (!tabs || !tabs->activeTabID.get()) return;
    tabs->closeTab(*tabs->activeTabID.get());
}

void WindowState::toggleBookmarkActiveTab() {
    auto tabs = tabManager.lock();
    if (!tabs) return;
    Tab* tab = tabs->activeTab();
    if (!tab || !tab->url.get()) return;
    auto environment = env.lock();
    if (!environment) return;
    auto toggled = environment->bookmarks().toggle(tab->ownTitle(), *tab->url.get());
    // A successful toggle clears any earlier notice; a refusal shows the reason the favorites
    // gave.
    if (toggled)
        notice.set(std::nullopt);
    else
        notice.set("This page was not added to Favorites. " + toggled.error());
}

void WindowState::reload() {
    if (auto tabs = tabManager.lock(); tabs && tabs->activeTab()) tabs->activeTab()->reload();
}

void WindowState::goBack() {
    if (auto tabs = tabManager.lock(); tabs && tabs->activeTab()) tabs->activeTab()->goBack();
}

void WindowState::goForward() {
    if (auto tabs = tabManager.lock(); tabs && tabs->activeTab()) tabs->activeTab()->goForward();
}

void WindowState::selectLastTab() {
    auto tabs = tabManager.lock();
    if (!tabs || tabs->tabs().empty()) return;
    // The last tab's index is the size less one; the empty check above keeps it from being -1.
    tabs->selectTab(static_cast<int>(tabs->tabs().size()) - 1);
}

}  // namespace nuvex
