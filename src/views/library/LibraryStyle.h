#pragma once

namespace nuvex::librarystyle {

// Installs, once per process, the rules of the bookmarks manager and the history sheet. They use
// the theme's named colours, which the window's theme style sheet defines and reloads on every
// theme change, so an open sheet recolours with its window. Needs a display.
void ensureInstalled();

}  // namespace nuvex::librarystyle
