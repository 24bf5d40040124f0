#include "verify/BoundedFanOut.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace nuvex {
namespace {

// Jobs that run until the test lets each one end, so the order in which they end is the test's.
class Gatekeeper {
public:
    // Called by job `item`: records it as running and waits until it may end.
    int run(int item) {
        std::unique_lock lock(mutex_);
        ++running_;
        maxRunning_ = std::max(maxRunning_, running_);
        started_.push_back(item);
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_.count(item) > 0; });
        --running_;
        return item * 10;
    }

    // Waits until `count` jobs have started, then lets `item` end.
    void releaseAfterStarts(std::size_t count, int item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_.size() >= count; });
        released_.insert(item);
        changed_.notify_all();
    }

    int maxRunning() const {
        std::lock_guard lock(mutex_);
        return maxRunning_;
    }
    std::vector<int> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    int maxRunning_ = 0;
    std::vector<int> started_;
    std::set<int> released_;
};

TEST(BoundedFanOutTest, KeepsInputOrderAndNeverRunsMoreThanTheLimit) {
    Gatekeeper gates;
    // Jobs end in the order 3, 1, 5, 2, 4. Each release waits until as many jobs have started as
    // the limit allows at that point, so a fan-out that starts too many is seen doing so.
    std::jthread releaser([&] {
        gates.releaseAfterStarts(3, 3);
        gates.releaseAfterStarts(4, 1);
        gates.releaseAfterStarts(5, 5);
        gates.releaseAfterStarts(5, 2);
        gates.releaseAfterStarts(5, 4);
    });
    auto results = limitedConcurrent(std::vector<int>{1, 2, 3, 4, 5}, 3, [&](int item) { return gates.run(item); });

    EXPECT_EQ(results, (std::vector<int>{10, 20, 30, 40, 50}));
    EXPECT_LE(gates.maxRunning(), 3);
    EXPECT_EQ(gates.maxRunning(), 3);
    // The first three start together; each later item starts, in list order, when one has ended.
    auto started = gates.started();
    ASSERT_EQ(started.size(), 5u);
    std::sort(started.begin(), started.begin() + 3);
    EXPECT_EQ(started, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(BoundedFanOutTest, EmptyListOrNoLimitRunsNothing) {
    int calls = 0;
    auto job = [&](int) { return ++calls; };
    EXPECT_TRUE(limitedConcurrent(std::vector<int>{}, 3, job).empty());
    EXPECT_TRUE(limitedConcurrent(std::vector<int>{1, 2}, 0, job).empty());
    EXPECT_EQ(calls, 0);
}

TEST(BoundedFanOutTest, FewerItemsThanTheLimitAllRun) {
    auto results = limitedConcurrent(std::vector<std::string>{"a", "b"}, 3, [](const std::string& s) { return s + s; });
    EXPECT_EQ(results, (std::vector<std::string>{"aa", "bb"}));
}

TEST(BoundedFanOutTest, AJobsExceptionComesBackAfterEveryJobHasRun) {
    std::atomic<int> ran{0};
    auto job = [&](int item) {
        ++ran;
        if (item == 2) throw std::runtime_error("job 2 failed");
        if (item == 4) throw std::logic_error("job 4 failed");
        return item;
    };
    try {
        limitedConcurrent(std::vector<int>{1, 2, 3, 4, 5}, 2, job);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job 2 failed");
    }
    EXPECT_EQ(ran.load(), 5);
}

}  // namespace
}  // namespace nuvex
