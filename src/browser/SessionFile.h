#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/Profile.h"
#include "util/Json.h"
#include "util/StoreFile.h"

namespace nuvex {

// One tab as the session file keeps it. The title is optional and written only when known, so
// files of earlier builds, which have none, still load, and earlier builds, which ignore unknown
// keys, still read ours.
struct SavedTab {
    std::string url;
    bool pinned = false;
    std::optional<std::string> title;

    static SavedTab fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
    friend bool operator==(const SavedTab&, const SavedTab&) = default;
};

// A window's tabs in display order and the position of the active one among them.
struct SavedSession {
    std::vector<SavedTab> tabs;
    std::int64_t activeIndex = 0;

    static SavedSession fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
    friend bool operator==(const SavedSession&, const SavedSession&) = default;
};

// The session file of one profile: read once when a window opens, rewritten in the background
// after each change, the newest snapshot winning. A file that cannot be read is moved aside before
// the first save replaces it, as the stores do.
class SessionFile {
public:
    explicit SessionFile(std::filesystem::path file, Clock clock = systemClock());
    SessionFile(const SessionFile&) = delete;
    SessionFile& operator=(const SessionFile&) = delete;

    // "session-" + the profile's upper-case UUID + ".json" inside `folder`.
    static std::filesystem::path fileFor(const std::filesystem::path& folder, const Profile& profile);

    const std::filesystem::path& path() const { return store_.path(); }

    // The saved session; none when the file is missing, unreadable or does not decode.
    std::optional<SavedSession> load();

    // Queues a snapshot for the background writer.
    void save(const SavedSession& session);

    // Waits until every queued snapshot is written.
    void flush() { store_.flush(); }

private:
    bool loaded_ = false;
    StoreFile store_;
};

}  // namespace nuvex
