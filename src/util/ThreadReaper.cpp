/*
 * Joins adopted threads on a background worker. adopt() asks each thread to stop and queues it
 * under the mutex. run() takes the threads one at a time, joins each with the lock released and
 * counts it in joined_. joinAll() waits for that count to reach the number adopted when it was
 * called. The destructor stops the worker and joins any threads still queued itself.
 */
#include "util/ThreadReaper.h"

namespace nuvex {

ThreadReaper::ThreadReaper() : reaper_([this](std::stop_token stop) { run(std::move(stop)); }) {}

ThreadReaper::~ThreadReaper() {
    reaper_.request_stop();
    reaper_.join();
    // The reaper stops at once when asked; whatever it did not get to is joined here.
    std::deque<std::jthread> rest;
    {
        std::lock_guard lock(mutex_);
        rest.swap(pending_);
    }
    for (auto& thread : rest)
        if (thread.joinable()) thread.join();
}

ThreadReaper& ThreadReaper::shared() {
    static ThreadReaper reaper;
    return reaper;
}

void ThreadReaper::adopt(std::jthread thread) {
    if (!thread.joinable()) return;
    thread.request_stop();
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(thread));
        ++adopted_;
    }
    changed_.notify_all();
}

void ThreadReaper::joinAll() {
    std::unique_lock lock(mutex_);
    const std::size_t target = adopted_;
    changed_.wait(lock, [&] { return joined_ >= target; });
}

void ThreadReaper::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, stop, [&] { return !pending_.empty(); });
        if (pending_.empty()) return;  // stopped
        std::jthread thread = std::move(pending_.front());
        pending_.pop_front();
        lock.unlock();
        // The lock is released here so adopt() can keep queueing threads while this join blocks.
        if (thread.joinable()) thread.join();
        lock.lock();
        ++joined_;
        changed_.notify_all();
        if (stop.stop_requested()) return;
    }
}

}  // namespace nuvex
