#pragma once

#include <sigc++/connection.h>
#include <sigc++/functors/slot.h>

#include <chrono>
#include <functional>

namespace nuvex {

// Runs `fire` once after `delay` unless the returned connection is cut first. Waits that tests
// must not sit out take one of these, so a test fires them by hand.
using OneShotTimer = std::function<sigc::connection(std::chrono::milliseconds delay, sigc::slot<void()> fire)>;

// The GLib main loop's timer.
OneShotTimer mainLoopTimer();

}  // namespace nuvex
