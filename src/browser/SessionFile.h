#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/Profile.h"
#include "util/Json.h"
#include "util/StoreBounds.h"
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

// Every window's tabs as the session file keeps them, in the order the windows opened. The first
// window is written where files of earlier builds keep their one window ("tabs", "activeIndex"),
// so a file of one window is the same as theirs and they still open ours; the windows after it
// follow under "otherWindows", which they ignore. Each window is read on its own: one that cannot
// be read is left out and counted, and the others come back.
//
// A tab's address is read as the address bar reads typed text, so one written by hand without its
// scheme ("127.0.0.1:8000/page.html") comes back as the address it names. One that names no address
// (words, control characters) is counted: its tab comes back empty, and no save keeps it.
struct SavedWindows {
    std::vector<SavedSession> windows;
    std::size_t unreadable = 0;      // windows of the file that were left out
    std::size_t unreadableTabs = 0;  // tabs of the windows read whose address names no address

    // Throws when the document is not an object, or when it names windows and none can be read.
    static SavedWindows fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

// The session file of one profile, shared by every window of the profile in this process: one
// writer per file, each window's snapshot kept apart. It is read once, when the first window
// joins; the saved windows go, in order, to the windows that join first, and any later window
// starts afresh. Each change of a window rewrites the whole file in the background, the newest
// snapshot winning. A window that leaves only because the program ends keeps its tabs in the file
// for the next start; one that the user closed is dropped. A file that cannot be read, or holds a
// window that cannot, is moved aside before the first save replaces it, as the stores do.
//
// What it writes always fits what a start reads (StoreBounds.h): a tab's title is cut to
// kMaxTitleBytes, a tab whose address is longer than kMaxAddressBytes is left out as a tab without
// an address is, and a tab that would make the tabs take more than storebounds::kWriteBytes is left
// out too, so the first tabs of the first windows are the ones kept.
class SessionFile {
public:
    using WindowID = std::uint64_t;
    static constexpr std::size_t kMaxAddressBytes = storebounds::kAddressBytes;
    static constexpr std::size_t kMaxTitleBytes = storebounds::kTitleBytes;

    // What a window gets on joining: its place in the file and the saved tabs it is to restore.
    struct Joined {
        WindowID id = 0;
        std::optional<SavedSession> restore;
    };

    explicit SessionFile(std::filesystem::path file, Clock clock = systemClock());
    SessionFile(const SessionFile&) = delete;
    SessionFile& operator=(const SessionFile&) = delete;

    // The one object for `file` in this process while any window holds it; a new one (which
    // reads the file again) once none does. Main thread only.
    static std::shared_ptr<SessionFile> shared(const std::filesystem::path& file);

    // "session-" + the profile's upper-case UUID + ".json" inside `folder`.
    static std::filesystem::path fileFor(const std::filesystem::path& folder, const Profile& profile);

    const std::filesystem::path& path() const { return store_.path(); }

    // How many saved windows have not been handed to a window yet: the windows a start opens.
    std::size_t unclaimedWindows();

    // A window opens: it takes the next saved window nobody took, if any.
    Joined join();
    // Queues a snapshot of every window, with `session` as this window's tabs.
    void save(WindowID window, const SavedSession& session);
    // The user closed the window: its tabs leave the file.
    void drop(WindowID window);

    // Waits until every queued snapshot is written.
    void flush() { store_.flush(); }

private:
    void loadOnce();
    // What of the file was left out, as the window names it.
    std::string unreadPart(const SavedWindows& saved) const;
    void write();
    // The tabs of `window` the file keeps, given that the windows before it take `bytes` (which
    // grows by what these take). The active tab keeps its place among them; one left out leaves
    // the first tab active.
    static SavedSession bounded(const SavedSession& window, std::size_t& bytes);

    bool loaded_ = false;
    // Every window's last snapshot by the order it joined in; saved windows not yet taken keep
    // their places, so nothing of the file is lost before a window takes it.
    std::map<WindowID, SavedSession> windows_;
    std::size_t savedCount_ = 0;
    WindowID nextWindow_ = 0;
    StoreFile store_;
};

}  // namespace nuvex
