#pragma once

#include <chrono>
#include <functional>

namespace nuvex::test {

// Iterates the default main context until `done` holds or the limit passes; returns whether `done`
// held. The limit only keeps a broken test from hanging: tests never rely on it for timing.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Handles whatever is pending on the default main context without waiting.
void drainMainContext();

}  // namespace nuvex::test
