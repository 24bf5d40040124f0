#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

typedef struct _GMainContext GMainContext;

namespace nuvex {

// The one way back from a worker to the main thread. Workers post items from any thread; the items
// run in order on the main context, in one idle source per batch. Before each item runs, the guard is
// asked (on the main thread) whether the receiver still exists and still wants this run's results;
// when it says no, the item is dropped unseen.
class MainThreadMailbox : public std::enable_shared_from_this<MainThreadMailbox> {
public:
    using Guard = std::function<bool()>;
    using Item = std::function<void()>;

    // `context` is the main context; null means the default one.
    static std::shared_ptr<MainThreadMailbox> create(Guard guard, GMainContext* context = nullptr);

    // Any thread.
    void post(Item item);

private:
    MainThreadMailbox(Guard guard, GMainContext* context);
    static int dispatch(void* data);
    void drain();

    Guard guard_;
    GMainContext* context_;
    std::mutex mutex_;
    std::deque<Item> items_;
    bool scheduled_ = false;
};

}  // namespace nuvex
