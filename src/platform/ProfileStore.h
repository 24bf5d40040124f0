#pragma once

#include <filesystem>
#include <map>
#include <memory>

#include "models/Profile.h"
#include "platform/GObjectRef.h"

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace nuvex {

// Which website data (cookies, caches, local storage) the web views of a profile use: for each
// normal profile, one persistent session in our data folder, with persistent cookies, for the life
// of the process; for private windows, one ephemeral session shared by those open at the same time.
class ProfileStore {
public:
    // `dataRoot` holds each normal profile's website data; `cacheRoot` is the program's own cache
    // folder, whose "WebsiteData" folder holds each normal profile's caches. The caches keep page
    // bodies and response headers, so `cacheRoot` is made readable by its owner only, as the data
    // folder is; one that an earlier build left open to others is closed too.
    ProfileStore(std::filesystem::path dataRoot, std::filesystem::path cacheRoot);
    ProfileStore(const ProfileStore&) = delete;
    ProfileStore& operator=(const ProfileStore&) = delete;

    // The process's store, under the application-data directory and the user's cache folder.
    static ProfileStore& shared();

    // The same session object on every call for a normal profile. For the private profile, the
    // session of the private windows open now (the one made last while none holds one).
    WebKitNetworkSession* networkSession(const Profile& profile);

    // Each private window holds the private session while it is open. Once the last hold goes,
    // the next private page gets a new, empty session, so what one user's private windows kept
    // (logins among it) never reaches whoever opens the next. The old session, with its cookies,
    // storage and caches, goes when the last page made in it lets it go.
    std::shared_ptr<void> holdPrivateSession();

private:
    struct PrivateSession {
        GObjectRef<WebKitNetworkSession> session;
        int holds = 0;
    };

    std::filesystem::path dataRoot_;
    std::filesystem::path cacheRoot_;
    std::map<Uuid, GObjectRef<WebKitNetworkSession>> sessions_;
    // Shared with the holds, which may outlive the store.
    std::shared_ptr<PrivateSession> private_ = std::make_shared<PrivateSession>();
};

}  // namespace nuvex
