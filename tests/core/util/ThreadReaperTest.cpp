/*
 * Checks that ThreadReaper takes std::jthread workers without blocking, then requests stop and
 * joins them, either in joinAll or in its destructor.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "util/ThreadReaper.h"

namespace nuvex {
namespace {

TEST(ThreadReaperTest, AdoptedThreadsAreStoppedAndJoined) {
    std::atomic<int> finished{0};
    ThreadReaper reaper;
    for (int i = 0; i < 5; ++i) {
        // Each worker spins until asked to stop, so it can only finish once the reaper requests
        // stop.
        std::jthread worker([&finished](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::yield();
            ++finished;
        });
        reaper.adopt(std::move(worker));  // returns without waiting
    }
    // A default-constructed jthread has no thread, and adopting it must not break joinAll.
    reaper.adopt(std::jthread());  // nothing to join
    reaper.joinAll();
    EXPECT_EQ(finished.load(), 5);
}

TEST(ThreadReaperTest, DestructionJoinsWhatIsLeft) {
    std::atomic<int> finished{0};
    {
        ThreadReaper reaper;
        for (int i = 0; i < 3; ++i)
            reaper.adopt(std::jthread([&finished](std::stop_token stop) {
                while (!stop.stop_requested()) std::this_thread::yield();
                ++finished;
            }));
    }
    EXPECT_EQ(finished.load(), 3);
}

}  // namespace
}  // namespace nuvex
