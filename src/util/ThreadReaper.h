#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace nuvex {

// Takes worker threads that their owner no longer waits for (a cancelled or abandoned run) and joins
// them off the main thread, so letting go of a worker never blocks the caller and no thread is ever
// detached. The process-wide instance joins whatever is left when the process exits.
class ThreadReaper {
public:
    ThreadReaper();
    ~ThreadReaper();
    ThreadReaper(const ThreadReaper&) = delete;
    ThreadReaper& operator=(const ThreadReaper&) = delete;

    static ThreadReaper& shared();

    // Asks the thread to stop and joins it later.
    void adopt(std::jthread thread);

    // Blocks until every thread adopted so far has been joined. For tests and orderly shutdown.
    void joinAll();

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::jthread> pending_;
    std::size_t adopted_ = 0;
    std::size_t joined_ = 0;
    std::jthread reaper_;
};

}  // namespace nuvex
