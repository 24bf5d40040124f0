#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/AIActionClass.h"
#include "app/ActionModels.h"
#include "browser/TabManager.h"
#include "design/SystemAppearance.h"
#include "features/BookmarksService.h"
#include "features/HistoryService.h"
#include "services/ModelCatalog.h"
#include "viewmodels/KeyVaultStore.h"

namespace nuvex {

class WebKitPageFactory;

// The process-wide services of the windowed application. Built once, on the main thread, before
// the first window; every window reaches the services through it and none owns them.
class AppEnvironment {
public:
    static constexpr std::size_t kHistoryLimit = HistoryService::kMaxEntries;

    // Services on the files of the application-data directory, on a desktop that prefers light.
    AppEnvironment();
    // Services on the files of `dataDirectory` (tests), on a desktop that prefers light.
    explicit AppEnvironment(std::filesystem::path dataDirectory);
    // Services on the files of `dataDirectory`, with the desktop's light or dark preference read
    // from `appearance` (the application passes the desktop's own, a test a fixed one).
    AppEnvironment(std::filesystem::path dataDirectory, std::shared_ptr<SystemAppearance> appearance);
    ~AppEnvironment();
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    const std::filesystem::path& dataDirectory() const { return dataDirectory_; }
    ModelCatalog& catalog() { return catalog_; }
    // The API keys, over the vault file "vault.kv".
    KeyVaultStore& vault() { return vault_; }
    BookmarksService& bookmarks() { return bookmarks_; }
    HistoryService& history() { return history_; }
    // The model chosen for each class of AI action; in memory only.
    ActionModels& actionModels() { return actionModels_; }
    std::optional<AIModel> model(AIActionClass actionClass) const { return actionModels_.model(actionClass); }
    // The desktop's light or dark preference: the one source of it for the whole process.
    SystemAppearance& appearance() { return *appearance_; }

    // What a window's tab manager is built on: real web views, the main loop, one AI runner per tab.
    TabServices tabServices();
    // A tab's AI runner: the default clients, and every key of the vault hidden in its answers.
    std::unique_ptr<AIService> makeAI();

private:
    std::filesystem::path dataDirectory_;
    std::shared_ptr<SystemAppearance> appearance_;
    ModelCatalog catalog_;
    KeyVaultStore vault_;
    BookmarksService bookmarks_;
    HistoryService history_;
    ActionModels actionModels_;
    std::unique_ptr<WebKitPageFactory> pages_;
};

}  // namespace nuvex
