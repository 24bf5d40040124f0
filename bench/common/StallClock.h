#pragma once

// How long the main loop goes without running: a timer at high priority that ticks every
// millisecond notes the longest gap between two of its runs, the most processor time the main
// thread spent in one gap, and every gap over a frame. Header-only, shared by the benchmarks that
// watch a window for stalls.

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>
#include <vector>

namespace nuvex::bench {

using SteadyClock = std::chrono::steady_clock;

inline double millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Processor time the calling thread has used, in milliseconds.
inline double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The longest time the main loop went without running a 1 ms timer: a stall the user would feel.
class StallClock {
public:
    StallClock() {
        last_ = SteadyClock::now();
        lastCpu_ = threadCpuMilliseconds();
        source_ = g_timeout_add_full(G_PRIORITY_HIGH, 1, +[](gpointer self) -> gboolean {
            auto* me = static_cast<StallClock*>(self);
            const auto now = SteadyClock::now();
            const double cpu = threadCpuMilliseconds();
            const double gap = millisecondsBetween(me->last_, now);
            if (gap > me->longest) {
                me->longest = gap;
                me->longestAt = millisecondsBetween(me->begin_, now);
            }
            me->busiest = std::max(me->busiest, cpu - me->lastCpu_);
            if (gap > 16) me->over16.emplace_back(millisecondsBetween(me->begin_, now), gap);
            me->last_ = now;
            me->lastCpu_ = cpu;
            return G_SOURCE_CONTINUE;
        }, this, nullptr);
    }
    ~StallClock() { g_source_remove(source_); }
    StallClock(const StallClock&) = delete;
    StallClock& operator=(const StallClock&) = delete;

    double longest = 0;
    double longestAt = 0;  // when it ended, from the start
    // The most processor time the main thread spent between two runs of the timer.
    double busiest = 0;
    // Every stall over a frame, as (ended at, length), for finding where the time goes.
    std::vector<std::pair<double, double>> over16;

private:
    guint source_ = 0;
    SteadyClock::time_point begin_ = SteadyClock::now();
    SteadyClock::time_point last_;
    double lastCpu_ = 0;
};

}  // namespace nuvex::bench
