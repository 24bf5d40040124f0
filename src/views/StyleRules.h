#pragma once

namespace nuvex {

// Adds a fixed style sheet of one part of the interface to the default display, once per
// `installed` flag (each part keeps its own). The rules may refer to the theme's named colours,
// which the window's theme style sheet defines and reloads on every theme change. Without a
// display nothing happens and a later call tries again.
void installStyleRulesOnce(bool& installed, const char* rules);

}  // namespace nuvex
