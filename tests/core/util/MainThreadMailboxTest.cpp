#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/CaughtExceptions.h"
#include "support/MainLoop.h"
#include "util/MainThreadMailbox.h"

namespace nuvex {
namespace {

TEST(MainThreadMailbox, RunsItemsFromAWorkerInOrderOnTheMainThread) {
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> seen;
    bool allOnMain = true;
    auto mailbox = MainThreadMailbox::create([] { return true; });
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            mailbox->post([&, i] {
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                seen.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(seen.empty());  // nothing runs before the main loop turns
    test::drainMainContext();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(allOnMain);
}

// The guard is asked before every item, so an item that ends the run silences the rest of its batch.
TEST(MainThreadMailbox, DropsEveryItemTheGuardRefuses) {
    bool current = true;
    std::vector<std::string> seen;
    auto mailbox = MainThreadMailbox::create([&] { return current; });
    mailbox->post([&] { seen.push_back("first"); });
    mailbox->post([&] {
        seen.push_back("ends the run");
        current = false;
    });
    mailbox->post([&] { seen.push_back("stale"); });
    test::drainMainContext();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "ends the run"}));

    // The mailbox outlives its owner's handle until its pending batch has run.
    current = true;
    std::weak_ptr<MainThreadMailbox> weak = mailbox;
    mailbox->post([&] { seen.push_back("after release"); });
    mailbox.reset();
    EXPECT_FALSE(weak.expired());
    test::drainMainContext();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(seen.back(), "after release");
}

// A receiver that throws must not take the process down from inside the main loop: the exception
// goes to the main loop's exception handlers, as one from a signal handler would, and the rest of
// the batch still runs.
TEST(MainThreadMailbox, AnItemThatThrowsGoesToTheExceptionHandlers) {
    test::CaughtExceptions caught;
    std::vector<std::string> seen;
    auto mailbox = MainThreadMailbox::create([] { return true; });
    mailbox->post([] { throw std::runtime_error("receiver failed"); });
    mailbox->post([] { throw 42; });
    mailbox->post([&] { seen.push_back("next"); });
    test::drainMainContext();
    EXPECT_EQ(caught.messages(), (std::vector<std::string>{"receiver failed", "unknown"}));
    EXPECT_EQ(seen, std::vector<std::string>{"next"});
}

// A worker that outruns the main thread leaves a long backlog. It is worked off a bounded number of
// items per turn of the main loop, so every other source (a frame, input) gets its turn between
// them; the order stays, and the guard is still asked before each item.
TEST(MainThreadMailbox, ABacklogRunsABoundedNumberOfItemsPerTurnOfTheLoop) {
    constexpr std::size_t perTurn = MainThreadMailbox::kItemsPerTurn;
    for (const std::size_t backlog : {perTurn / 2, perTurn * 10 + 3, perTurn * 100}) {
        SCOPED_TRACE(backlog);
        std::vector<std::size_t> seen;
        std::size_t refused = backlog - 2;  // the guard turns down one item near the end
        std::size_t asked = 0;
        auto mailbox = MainThreadMailbox::create([&] { return asked++ != refused; });
        std::thread worker([&] {
            for (std::size_t i = 0; i < backlog; ++i) mailbox->post([&seen, i] { seen.push_back(i); });
        });
        worker.join();

        std::size_t turns = 0;
        std::size_t mostInATurn = 0;
        while (g_main_context_pending(nullptr)) {
            const std::size_t before = seen.size();
            g_main_context_iteration(nullptr, FALSE);
            mostInATurn = std::max(mostInATurn, seen.size() - before);
            ++turns;
        }
        EXPECT_LE(mostInATurn, MainThreadMailbox::kItemsPerTurn);
        EXPECT_GE(turns, backlog / MainThreadMailbox::kItemsPerTurn);
        ASSERT_EQ(seen.size(), backlog - 1);
        for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i < refused ? i : i + 1);

        // A post after the backlog is gone is run too.
        mailbox->post([&] { seen.push_back(backlog); });
        test::drainMainContext();
        EXPECT_EQ(seen.back(), backlog);
    }
}

}  // namespace
}  // namespace nuvex
