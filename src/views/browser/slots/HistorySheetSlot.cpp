#include "views/browser/WindowSlots.h"

namespace nuvex {

// The window's history sheet; until it exists the slot stays empty.
decltype(WindowSlots::historySheet) historySheetSlot() {
    return {};
}

}  // namespace nuvex
