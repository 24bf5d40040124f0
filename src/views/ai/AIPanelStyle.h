#pragma once

namespace nuvex::aistyle {

// Installs, once per process, the rules of the AI side panel and the selection toolbar. They refer to
// the theme's named colours ("@nuvex_accent"…), which the window's theme style sheet defines and
// reloads on every theme change, so the panel recolours with the window. Needs a display.
void ensureInstalled();

}  // namespace nuvex::aistyle
