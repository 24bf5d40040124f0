#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nuvex
