#pragma once

#include <sigc++/signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace nuvex {

class MainThreadMailbox;

// One store file that could not be written, and why.
struct SaveFailure {
    std::filesystem::path file;
    std::string reason;

    friend bool operator==(const SaveFailure&, const SaveFailure&) = default;
};

// A store file that exists but could not be read, or not all of it: its store started without what
// it could not read, and sets the file aside (renames it) before it first writes its own.
struct UnreadFile {
    std::filesystem::path file;
    std::string reason;                           // what was wrong, naming the file
    std::optional<std::filesystem::path> keptAs;  // where the file went, once it was set aside

    friend bool operator==(const UnreadFile&, const UnreadFile&) = default;
};

// Waits `delay` before a failed write is tried again; returns early when `cut` is stopped.
using RetryWait = std::function<void(std::chrono::nanoseconds delay, std::stop_token cut)>;

// The process's view of its store files' writes. Writers report from their workers each time a
// file fails to be written and when a failing file is written again; the windows read the
// failures and show them until the retries succeed, so no unsaved change goes unnoticed. The
// stores also report here the files they could not read, which the windows show for as long as the
// store lives. It also holds the wait between retries, which tests replace so that no test sleeps.
class SaveMonitor {
public:
    static SaveMonitor& shared();

    SaveMonitor();
    ~SaveMonitor();
    SaveMonitor(const SaveMonitor&) = delete;
    SaveMonitor& operator=(const SaveMonitor&) = delete;

    // Any thread. `reason` none means the file was written.
    void report(const std::filesystem::path& file, std::optional<std::string> reason);

    // The files failing now, in the order they first failed. Any thread.
    std::vector<SaveFailure> failures() const;
    // Any thread. A store could not read `file`; a later report replaces an earlier one.
    void reportUnread(const std::filesystem::path& file, std::string reason);
    // Any thread. The unread `file` was renamed to `keptAs`; nothing when it was not reported.
    void reportKeptAside(const std::filesystem::path& file, const std::filesystem::path& keptAs);
    // Any thread. The store of `file` is gone.
    void forgetUnread(const std::filesystem::path& file);
    // The files not read, in the order they were reported. Any thread.
    std::vector<UnreadFile> unreadFiles() const;

    // Emitted on the main thread after the failures or the unread files changed.
    sigc::signal<void()>& signalChanged() { return changed_; }

    // The wait between retries: the real clock unless replaced. Any thread.
    RetryWait retryWait() const;
    void setRetryWait(RetryWait wait);

    // The delay before retry number `attempt` (1 for the first): doubling from one second up to a
    // minute.
    static std::chrono::nanoseconds backoff(int attempt);

    // The name a person knows a store file by: "bookmarks", "history", "theme", "open tabs".
    static std::string describe(const std::filesystem::path& file);

private:
    mutable std::mutex mutex_;
    std::vector<SaveFailure> failures_;
    std::vector<UnreadFile> unread_;
    RetryWait wait_;
    sigc::signal<void()> changed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<MainThreadMailbox> mailbox_;
};

}  // namespace nuvex
