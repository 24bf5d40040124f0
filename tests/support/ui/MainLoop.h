#pragma once

#include <chrono>
#include <functional>

namespace nuvex::test {

// Initialises GTK once per process (tests run under Xvfb).
void ensureGtk();

// Iterates the default main context until `done` holds. The limit only keeps a broken test from
// hanging the suite; nothing is asserted about how long it took. Returns whether `done` held.
bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace nuvex::test
