#pragma once

#include <filesystem>
#include <map>

#include "models/Profile.h"
#include "platform/GObjectRef.h"

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace nuvex {

// Which website data (cookies, caches, local storage) the web views of a profile use. One session
// per profile for the life of the process: a persistent one in our data folder, with persistent
// cookies, for each normal profile; one ephemeral session shared by every private window.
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

    // The same session object on every call for a profile.
    WebKitNetworkSession* networkSession(const Profile& profile);

private:
    std::filesystem::path dataRoot_;
    std::filesystem::path cacheRoot_;
    std::map<Uuid, GObjectRef<WebKitNetworkSession>> sessions_;
    GObjectRef<WebKitNetworkSession> privateSession_;
};

}  // namespace nuvex
