#pragma once

namespace nuvex::customizestyle {

// Installs, once per process, the rules of the customization sheet. They refer to the theme's
// named colours ("@nuvex_accent"…), which the window's theme style sheet defines and reloads on
// every theme change, so the sheet recolours live with every edit it makes. Needs a display.
void ensureInstalled();

}  // namespace nuvex::customizestyle
