#pragma once

namespace nuvex::test {

// Initialises GTK and gtkmm once per process (tests that need them run under Xvfb).
void ensureGtk();

}  // namespace nuvex::test
