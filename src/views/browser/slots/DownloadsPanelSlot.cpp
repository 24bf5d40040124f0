#include "views/browser/WindowSlots.h"

namespace nuvex {

// The window's downloads panel; until it exists the slot stays empty.
decltype(WindowSlots::downloadsPanel) downloadsPanelSlot() {
    return {};
}

}  // namespace nuvex
