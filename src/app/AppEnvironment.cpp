#include "app/AppEnvironment.h"

#include "browser/MainQueue.h"
#include "browser/SearchSite.h"
#include "content/ContentExtractor.h"
#include "platform/ProfileStore.h"
#include "platform/WebKitPage.h"
#include "services/PersistenceService.h"

namespace nuvex {

AppEnvironment::AppEnvironment() : AppEnvironment(PersistenceService::shared().rootDirectory()) {}

AppEnvironment::AppEnvironment(std::filesystem::path dataDirectory)
    : AppEnvironment(std::move(dataDirectory), std::make_shared<FixedSystemAppearance>()) {}

AppEnvironment::AppEnvironment(std::filesystem::path dataDirectory,
                               std::shared_ptr<SystemAppearance> appearance)
    : dataDirectory_(std::move(dataDirectory)),
      appearance_(std::move(appearance)),
      vault_(SecureKeyStore(dataDirectory_ / "vault.kv")),
      bookmarks_(dataDirectory_ / "bookmarks.json"),
      history_(dataDirectory_ / "history.json"),
      actionModels_(catalog_) {
    // The stores save into this folder; a failure to make it is theirs to meet and report when
    // they write.
    (void)PersistenceService::createPrivateDirectories(dataDirectory_);
}

AppEnvironment::~AppEnvironment() = default;

TabServices AppEnvironment::tabServices() {
    if (!pages_)
        pages_ = std::make_unique<WebKitPageFactory>(
            ProfileStore::shared(),
            [](WebKitUserContentManager* manager) { ContentExtractor::install(manager); });
    return TabServices{*pages_, MainQueue::main(), [this] { return makeAI(); }, dataDirectory_,
                       SearchSite::standard()};
}

std::unique_ptr<AIService> AppEnvironment::makeAI() {
    // The vault is read as each run starts, so a key loaded meanwhile is hidden too.
    return std::make_unique<AIService>(AIService::defaultClientFactory(),
                                       [this] { return vault_.heldKeys(); });
}

}  // namespace nuvex
