#include <gtest/gtest.h>

#include <stdexcept>

#include "browser/MainQueue.h"
#include "support/CaughtExceptions.h"
#include "support/MainLoop.h"

namespace nuvex {
namespace {

// Work posted to the main loop runs on a later turn; a throwing item reaches the exception
// handlers instead of unwinding through GLib, and the items after it still run.
TEST(MainQueue, RunsWorkLaterAndSurvivesAThrowingItem) {
    test::CaughtExceptions caught;
    int ran = 0;
    MainQueue::main().post([] { throw std::runtime_error("boom"); });
    MainQueue::main().post([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    ASSERT_TRUE(test::runUntil([&] { return ran == 1; }));
    ASSERT_EQ(caught.messages().size(), 1u);
    EXPECT_EQ(caught.messages()[0], "boom");
}

}  // namespace
}  // namespace nuvex
