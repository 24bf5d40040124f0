#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

typedef struct _GMainContext GMainContext;

namespace nuvex {

// The one way back from a worker to the main thread. Workers post items from any thread; the items
// run in order on the main context, from one idle source while any are waiting, at most
// `kItemsPerTurn` in a turn of the loop: a worker that outruns the main thread leaves a backlog
// that is worked off between frames and input, never in one long stall. Before each item runs, the
// guard is asked (on the main thread) whether the receiver still exists and still wants this run's
// results; when it says no, the item is dropped unseen. An exception from an item (or the guard) goes to the
// main loop's exception handlers (Glib::add_exception_handler) and the batch goes on.
class MainThreadMailbox : public std::enable_shared_from_this<MainThreadMailbox> {
public:
    using Guard = std::function<bool()>;
    using Item = std::function<void()>;

    // The most items run in one turn of the main loop.
    static constexpr std::size_t kItemsPerTurn = 1024;

    // `context` is the main context; null means the default one.
    static std::shared_ptr<MainThreadMailbox> create(Guard guard, GMainContext* context = nullptr);

    // Any thread.
    void post(Item item);

private:
    MainThreadMailbox(Guard guard, GMainContext* context);
    static int dispatch(void* data);
    // Runs the next items; whether any are left waiting.
    bool drain();

    Guard guard_;
    GMainContext* context_;
    std::mutex mutex_;
    std::deque<Item> items_;
    bool scheduled_ = false;
};

}  // namespace nuvex
