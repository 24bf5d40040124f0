#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "services/StreamingService.h"

namespace nuvex::test {

// A retry sleeper that records each requested delay and returns at once, so retry schedules are
// checked without waiting. With `stopWhenAsked`, the waits report a stop instead.
class RecordingSleeper {
public:
    enum class Outcome { wakes, stops };
    explicit RecordingSleeper(Outcome outcome = Outcome::wakes) : state_(std::make_shared<State>()) {
        state_->outcome = outcome;
    }

    Sleeper sleeper() const {
        return [state = state_](std::chrono::nanoseconds delay, std::stop_token) {
            std::lock_guard lock(state->mutex);
            state->waits.push_back(delay);
            return state->outcome == Outcome::wakes;
        };
    }

    std::vector<std::chrono::nanoseconds> waits() const {
        std::lock_guard lock(state_->mutex);
        return state_->waits;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::chrono::nanoseconds> waits;
        Outcome outcome = Outcome::wakes;
    };
    std::shared_ptr<State> state_;
};

}  // namespace nuvex::test
