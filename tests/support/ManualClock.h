#pragma once

#include <memory>

#include "util/Date.h"

namespace nuvex::test {

// A clock that only moves when the test moves it. Copies of clock() share the time.
class ManualClock {
public:
    explicit ManualClock(Date start = Date::fromReference(800'000'000)) : now_(std::make_shared<Date>(start)) {}

    Clock clock() const {
        return [now = now_] { return *now; };
    }
    Date now() const { return *now_; }
    void set(Date date) { *now_ = date; }
    void advance(double seconds) { *now_ = now_->adding(seconds); }

private:
    std::shared_ptr<Date> now_;
};

}  // namespace nuvex::test
