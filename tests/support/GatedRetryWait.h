#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "util/SaveMonitor.h"

namespace nuvex::test {

// Stands in for the clock between a failed write and its retry: every wait is recorded and lasts
// until the test opens the gate (or the writer cuts it short), so a retry happens exactly when the
// test says and no test sleeps. Installed on the shared SaveMonitor for its lifetime.
class GatedRetryWait {
public:
    GatedRetryWait() : state_(std::make_shared<State>()) {
        SaveMonitor::shared().setRetryWait([state = state_](std::chrono::nanoseconds delay, std::stop_token cut) {
            std::unique_lock lock(state->mutex);
            state->waits.push_back(delay);
            const std::uint64_t opening = state->openings;
            ++state->waiting;
            state->cv.notify_all();
            state->cv.wait(lock, cut, [&] { return state->openings != opening || state->openForGood; });
            --state->waiting;
        });
    }
    ~GatedRetryWait() {
        SaveMonitor::shared().setRetryWait(nullptr);
        open();
    }
    GatedRetryWait(const GatedRetryWait&) = delete;
    GatedRetryWait& operator=(const GatedRetryWait&) = delete;

    // Ends every wait in progress: the writers waiting now retry.
    void open() {
        std::lock_guard lock(state_->mutex);
        ++state_->openings;
        state_->cv.notify_all();
    }

    // Blocks until at least `count` waits have begun.
    void awaitWaits(std::size_t count) {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return state_->waits.size() >= count; });
    }

    // Ends every wait now and from now on.
    void openForGood() {
        std::lock_guard lock(state_->mutex);
        state_->openForGood = true;
        state_->cv.notify_all();
    }

    // Blocks until `count` writers wait at once.
    void awaitWaiting(int count) {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return state_->waiting >= count; });
    }

    std::vector<std::chrono::nanoseconds> waits() const {
        std::lock_guard lock(state_->mutex);
        return state_->waits;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any cv;
        std::vector<std::chrono::nanoseconds> waits;
        std::uint64_t openings = 0;
        int waiting = 0;
        bool openForGood = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace nuvex::test
