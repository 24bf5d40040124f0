#include "platform/ProfileStore.h"

#include <webkit/webkit.h>

#include <system_error>

#include "services/PersistenceService.h"

namespace nuvex {

ProfileStore::ProfileStore(std::filesystem::path dataRoot, std::filesystem::path cacheRoot)
    : dataRoot_(std::move(dataRoot)), cacheRoot_(std::move(cacheRoot)) {}

ProfileStore& ProfileStore::shared() {
    static ProfileStore store(PersistenceService::shared().rootDirectory() / "WebsiteData",
                              PersistenceService::userCacheDirectory() / "KelvoNuvex");
    return store;
}

WebKitNetworkSession* ProfileStore::networkSession(const Profile& profile) {
    if (profile.isPrivate) {
        if (!private_->session)
            private_->session =
                GObjectRef<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
        return private_->session.get();
    }
    if (auto it = sessions_.find(profile.id); it != sessions_.end()) return it->second.get();

    std::filesystem::path data = dataRoot_ / profile.id.string();
    std::filesystem::path cache = cacheRoot_ / "WebsiteData" / profile.id.string();
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    std::filesystem::permissions(data, std::filesystem::perms::owner_all, ec);
    // The engine makes what is missing of the cache open to every user; made here first, it is not.
    // Closing the program's cache folder closes everything an earlier build left in it.
    (void)PersistenceService::createPrivateDirectories(cache);
    std::filesystem::permissions(cacheRoot_, std::filesystem::perms::owner_all, ec);
    auto session =
        GObjectRef<WebKitNetworkSession>::adopt(webkit_network_session_new(data.c_str(), cache.c_str()));
    // Without this, cookies of a persistent session live in memory only.
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session.get()),
                                                 (data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitNetworkSession* raw = session.get();
    sessions_.emplace(profile.id, std::move(session));
    return raw;
}

std::shared_ptr<void> ProfileStore::holdPrivateSession() {
    struct Hold {
        explicit Hold(std::shared_ptr<PrivateSession> session) : of(std::move(session)) { ++of->holds; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() {
            // Only the store lets go here: every page keeps its own reference to its session, so
            // the pages still open, and the loads and downloads they run, go on in it.
            if (--of->holds == 0) of->session.reset();
        }
        std::shared_ptr<PrivateSession> of;
    };
    return std::make_shared<Hold>(private_);
}

}  // namespace nuvex
