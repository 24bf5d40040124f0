#include "util/MainThreadMailbox.h"

#include <glib.h>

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
    (*static_cast<std::shared_ptr<MainThreadMailbox>*>(data))->drain();
    return G_SOURCE_REMOVE;
}

void MainThreadMailbox::drain() {
    std::deque<Item> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(items_);
        scheduled_ = false;
    }
    // Each item asks the guard afresh: an earlier item of the batch may have ended the run or its receiver.
    for (auto& item : batch) {
        if (!guard_()) continue;
        item();
    }
}

}  // namespace nuvex
