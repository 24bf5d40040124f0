#pragma once

#include <chrono>
#include <functional>

namespace nuvex {

// The command-line modes wait by running the default main context, never by blocking the main
// thread: web views load and streamed answers arrive while they wait.

// Runs the default main context until `done` holds or `limit` has passed; whether `done` held.
// A worker that changes what `done` reads should call wakeMainContext() afterwards.
bool runMainContextUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs the default main context for `duration`.
void runMainContextFor(std::chrono::milliseconds duration);

// Makes a waiting runMainContextUntil look at its condition again. Any thread.
void wakeMainContext();

// A fixed wait of a mode (the settling time after a page load, the pacing between requests).
// Tests record the waits instead of spending them.
using Pause = std::function<void(std::chrono::milliseconds)>;

// The real one: runMainContextFor.
Pause mainContextPause();

}  // namespace nuvex
