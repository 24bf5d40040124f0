/*
 * Wraps a GLib timeout so that the slot runs once: the handler returns false, which removes the
 * source after firing.
 */
#include "util/MainLoopTimer.h"

#include <glibmm/main.h>

namespace nuvex {

OneShotTimer mainLoopTimer() {
    return [](std::chrono::milliseconds delay, sigc::slot<void()> fire) {
        return Glib::signal_timeout().connect(
            [fire = std::move(fire)]() mutable {
                fire();
                return false;
            },
            static_cast<unsigned>(delay.count()));
    };
}

}  // namespace nuvex
