#include "views/browser/WindowSlots.h"

namespace nuvex {

// The window's selection toolbar; until it exists the slot stays empty.
decltype(WindowSlots::selectionToolbar) selectionToolbarSlot() {
    return {};
}

}  // namespace nuvex
