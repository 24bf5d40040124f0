/*
 * Keeps, under one mutex, the process's list of store files that fail to save, the list of store
 * files that could not be read, and the wait used between retries. Each report from any thread
 * changes the lists under the lock, then posts the changed signal's emission to the main thread
 * through the mailbox. A report that changes nothing returns before posting. The mailbox is handed
 * a test that turns false once the monitor's alive_ is destroyed.
 */
#include "util/SaveMonitor.h"

#include <algorithm>
#include <condition_variable>

#include "util/MainThreadMailbox.h"

namespace nuvex {

namespace {

// The predicate is never true, so this returns only when `delay` has passed or `cut` is stopped;
// the local mutex needs no sharing because nothing notifies the variable.
void waitOnTheClock(std::chrono::nanoseconds delay, std::stop_token cut) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, cut, delay, [] { return false; });
}

}  // namespace

SaveMonitor& SaveMonitor::shared() {
    static SaveMonitor monitor;
    return monitor;
}

SaveMonitor::SaveMonitor()
    : wait_(waitOnTheClock),
      mailbox_(MainThreadMailbox::create([alive = std::weak_ptr<bool>(alive_)] { return !alive.expired(); })) {}

SaveMonitor::~SaveMonitor() = default;

void SaveMonitor::report(const std::filesystem::path& file, std::optional<std::string> reason) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(failures_.begin(), failures_.end(),
                               [&](const SaveFailure& f) { return f.file == file; });
        if (reason) {
            // A retry failing the same way again changes nothing, so it neither reorders the list
            // nor emits again.
            if (it != failures_.end() && it->reason == *reason) return;
            if (it != failures_.end())
                it->reason = *reason;
            else
                failures_.push_back({file, *reason});
        } else {
            // A success for a file that was not failing posts nothing.
            if (it == failures_.end()) return;
            failures_.erase(it);
        }
    }
    // Posted after the lock is released.
    mailbox_->post([this] { changed_.emit(); });
}

void SaveMonitor::reportUnread(const std::filesystem::path& file, std::string reason) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(unread_.begin(), unread_.end(), [&](const UnreadFile& u) { return u.file == file; });
        // A repeated report also clears keptAs, since the new reason is about the file as it is
        // now.
        if (it != unread_.end())
            *it = {file, std::move(reason), std::nullopt};
        else
            unread_.push_back({file, std::move(reason), std::nullopt});
    }
    mailbox_->post([this] { changed_.emit(); });
}

void SaveMonitor::reportKeptAside(const std::filesystem::path& file, const std::filesystem::path& keptAs) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(unread_.begin(), unread_.end(), [&](const UnreadFile& u) { return u.file == file; });
        if (it == unread_.end()) return;
        it->keptAs = keptAs;
    }
    mailbox_->post([this] { changed_.emit(); });
}

void SaveMonitor::forgetUnread(const std::filesystem::path& file) {
    {
        std::lock_guard lock(mutex_);
        if (std::erase_if(unread_, [&](const UnreadFile& u) { return u.file == file; }) == 0) return;
    }
    mailbox_->post([this] { changed_.emit(); });
}

std::vector<UnreadFile> SaveMonitor::unreadFiles() const {
    std::lock_guard lock(mutex_);
    return unread_;
}

std::vector<SaveFailure> SaveMonitor::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

RetryWait SaveMonitor::retryWait() const {
    std::lock_guard lock(mutex_);
    return wait_;
}

void SaveMonitor::setRetryWait(RetryWait wait) {
    std::lock_guard lock(mutex_);
    // An empty wait puts the real clock back.
    wait_ = wait ? std::move(wait) : RetryWait(waitOnTheClock);
}

std::chrono::nanoseconds SaveMonitor::backoff(int attempt) {
    using namespace std::chrono_literals;
    // Attempt 1 gives 1s, attempt 3 gives 4s; attempt 7 and above gives 64s, capped to 60s; zero
    // or negative attempts give 1s.
    const int doublings = std::clamp(attempt - 1, 0, 6);
    return std::min<std::chrono::nanoseconds>(1s * (1 << doublings), 60s);
}

std::string SaveMonitor::describe(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    if (name == "bookmarks.json") return "bookmarks";
    if (name == "history.json") return "history";
    // rfind at position 0 tests only whether the name starts with the prefix.
    if (name.rfind("theme-", 0) == 0) return "theme";
    if (name.rfind("session-", 0) == 0) return "open tabs";
    return name;
}

}  // namespace nuvex
