#include "views/browser/WindowSlots.h"

namespace nuvex {

// The window's find bar; until it exists the slot stays empty.
decltype(WindowSlots::findBar) findBarSlot() {
    return {};
}

}  // namespace nuvex
