#pragma once

namespace nuvex::partsstyle {

// Installs, once per process, the rules of the find bar, the reader and the downloads panel. They
// refer to the theme's named colours ("@nuvex_surface"…), which the window's theme style sheet
// defines and reloads on every theme change, so these parts recolour with the window. Needs a display.
void ensureInstalled();

}  // namespace nuvex::partsstyle
