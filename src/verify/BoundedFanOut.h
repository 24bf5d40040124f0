#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "verify/MainContextWait.h"

namespace nuvex {

// Runs `job` once per item, each on a worker thread of its own, with at most `limit` jobs running
// at any time: the first `limit` start together and each one that ends lets the next item in line
// start. Returns the results in the order of `items`, whatever order the jobs ended in. The calling
// (main) thread runs the default main context while it waits, so the program stays responsive.
//
// `job` is called from several threads at once and must be safe for that. When jobs throw, every
// job still runs to its end; then the exception of the first failed item (in item order) is
// rethrown. An empty list or a limit of 0 or less returns an empty list at once.
template <class Item, class Job>
auto limitedConcurrent(const std::vector<Item>& items, int limit, const Job& job)
    -> std::vector<std::invoke_result_t<const Job&, const Item&>> {
    using Value = std::invoke_result_t<const Job&, const Item&>;
    std::vector<Value> out;
    if (items.empty() || limit <= 0) return out;

    struct Slot {
        std::optional<Value> value;
        std::exception_ptr error;
    };
    std::vector<Slot> slots(items.size());
    std::mutex mutex;
    std::vector<std::size_t> ended;  // guarded by `mutex`; indexes of jobs that have finished
    std::vector<std::jthread> workers;
    workers.reserve(items.size());

    std::size_t next = 0;
    std::size_t running = 0;
    std::size_t finished = 0;
    auto startNext = [&] {
        const std::size_t index = next++;
        ++running;
        workers.emplace_back([&, index] {
            Slot& slot = slots[index];
            try {
                slot.value.emplace(job(items[index]));
            } catch (...) {
                slot.error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                ended.push_back(index);
            }
            wakeMainContext();
        });
    };

    while (finished < items.size()) {
        while (running < static_cast<std::size_t>(limit) && next < items.size()) startNext();
        std::vector<std::size_t> batch;
        runMainContextUntil(
            [&] {
                std::lock_guard lock(mutex);
                batch.insert(batch.end(), ended.begin(), ended.end());
                ended.clear();
                return !batch.empty();
            },
            std::chrono::hours(1));
        running -= batch.size();
        finished += batch.size();
    }
    workers.clear();  // joins; every job has ended already

    for (auto& slot : slots) {
        if (slot.error) std::rethrow_exception(slot.error);
    }
    out.reserve(slots.size());
    for (auto& slot : slots) out.push_back(std::move(*slot.value));
    return out;
}

}  // namespace nuvex
