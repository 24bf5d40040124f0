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

// Waits `delay` before a failed write is tried again; returns early when `cut` is stopped.
using RetryWait = std::function<void(std::chrono::nanoseconds delay, std::stop_token cut)>;

// The process's view of its store files' writes. Writers report from their workers each time a
// file fails to be written and when a failing file is written again; the windows read the
// failures and show them until the retries succeed, so no unsaved change goes unnoticed. It also
// holds the wait between retries, which tests replace so that no test sleeps.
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
    // Emitted on the main thread after the failures changed.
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
    RetryWait wait_;
    sigc::signal<void()> changed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<MainThreadMailbox> mailbox_;
};

}  // namespace nuvex
