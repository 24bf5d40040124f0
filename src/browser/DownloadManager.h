#pragma once

#include <sigc++/signal.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "browser/DownloadItem.h"

typedef struct _WebKitDownload WebKitDownload;

namespace nuvex {

// One window's downloads, newest first. Picks where each file goes in the Downloads folder without
// overwriting anything, and follows each download to its end.
class DownloadManager {
public:
    explicit DownloadManager(std::filesystem::path folder = defaultFolder());
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // The user's Downloads folder, else ~/Downloads.
    static std::filesystem::path defaultFolder();

    // Reduces a name suggested by a server to one safe file name: no separators, no control
    // characters, never "", "." or "..", at most 255 bytes with the extension kept.
    static std::string safeFileName(std::string_view suggested);

    const std::vector<DownloadItem>& items() const { return items_; }
    sigc::signal<void()>& itemsChanged() { return itemsChanged_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Removes the finished rows; running and failed rows stay in their order.
    void clearFinished();

    // Follows an engine download: picks its destination when asked and tracks it to its end.
    void track(WebKitDownload* download);

    // The engine-independent steps that track() drives, open so the naming and the states are
    // tested without an engine.
    std::filesystem::path begin(DownloadKey key, std::string_view suggestedName, std::int64_t expectedBytes);
    void progress(DownloadKey key, std::int64_t receivedBytes, std::int64_t totalBytes);
    // A download that ends with fewer bytes than were announced is failed, and its file removed.
    void finish(DownloadKey key);
    void fail(DownloadKey key);

private:
    struct Tracked;

    DownloadItem* find(DownloadKey key);
    bool isTaken(const std::filesystem::path& candidate) const;
    void settle(DownloadKey key, DownloadItem::State state);

    std::filesystem::path folder_;
    std::vector<DownloadItem> items_;
    sigc::signal<void()> itemsChanged_;
    std::map<DownloadKey, std::unique_ptr<Tracked>> tracked_;
};

}  // namespace nuvex
