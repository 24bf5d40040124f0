/*
 * Runs the default GLib main context for tests, until a condition holds within a limit or until
 * nothing is pending.
 */
#include "support/MainLoop.h"

#include <glib.h>

namespace nuvex::test {

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    bool expired = false;
    // A blocking iteration would sleep forever with nothing pending; the one-shot timer wakes it
    // and sets expired.
    const guint timer = g_timeout_add(
        static_cast<guint>(limit.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // An expired source has removed itself already.
    if (!expired) g_source_remove(timer);
    return done();
}

void drainMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace nuvex::test
