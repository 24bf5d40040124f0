/*
 * Waits on the main thread by turning the default GLib main context, bounded by a one-shot timer.
 * The fixed pause and the Pause factory both go through runMainContextUntil.
 */
#include "verify/MainContextWait.h"

#include <glib.h>

namespace nuvex {

bool runMainContextUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    bool expired = false;
    const guint timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // The timer writes to the stack flag `expired`, so it is removed before returning unless it
    // already fired and removed itself.
    if (!expired) g_source_remove(timer);
    return done();
}

void runMainContextFor(std::chrono::milliseconds duration) {
    runMainContextUntil([] { return false; }, duration);
}

void wakeMainContext() {
    g_main_context_wakeup(nullptr);
}

Pause mainContextPause() {
    return [](std::chrono::milliseconds duration) { runMainContextFor(duration); };
}

}  // namespace nuvex
