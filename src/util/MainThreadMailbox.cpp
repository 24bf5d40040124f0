#include "util/MainThreadMailbox.h"

#include <glib.h>
#include <glibmm/exceptionhandler.h>

#include <iterator>

namespace nuvex {

std::shared_ptr<MainThreadMailbox> MainThreadMailbox::create(Guard guard, GMainContext* context) {
    return std::shared_ptr<MainThreadMailbox>(new MainThreadMailbox(std::move(guard), context));
}

MainThreadMailbox::MainThreadMailbox(Guard guard, GMainContext* context)
    : guard_(std::move(guard)), context_(context ? context : g_main_context_default()) {}

void MainThreadMailbox::post(Item item) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        if (scheduled_) return;
        scheduled_ = true;
    }
    // The source keeps the mailbox alive until it has run, even when its receiver is gone by then.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source, &MainThreadMailbox::dispatch, new std::shared_ptr<MainThreadMailbox>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<MainThreadMailbox>*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
}

int MainThreadMailbox::dispatch(void* data) {
    const bool more = (*static_cast<std::shared_ptr<MainThreadMailbox>*>(data))->drain();
    return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool MainThreadMailbox::drain() {
    std::deque<Item> batch;
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        if (items_.size() <= kItemsPerTurn) {
            batch.swap(items_);
        } else {
            const auto end = items_.begin() + static_cast<std::ptrdiff_t>(kItemsPerTurn);
            batch.assign(std::make_move_iterator(items_.begin()), std::make_move_iterator(end));
            items_.erase(items_.begin(), end);
        }
        // While items wait, the source stays and a post adds to them; once none do, a post schedules anew.
        more = !items_.empty();
        scheduled_ = more;
    }
    // Each item asks the guard afresh: an earlier item of the batch may have ended the run or its receiver.
    // An exception must not unwind through the main loop's C frames: it would take the process down
    // and lose the rest of the batch. It goes where one from a signal handler goes.
    for (auto& item : batch) {
        try {
            if (!guard_()) continue;
            item();
        } catch (...) {
            Glib::exception_handlers_invoke();
        }
    }
    return more;
}

}  // namespace nuvex
