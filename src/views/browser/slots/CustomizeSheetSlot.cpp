#include "views/browser/WindowSlots.h"

namespace nuvex {

// The window's customization sheet; until it exists the slot stays empty.
decltype(WindowSlots::customizeSheet) customizeSheetSlot() {
    return {};
}

}  // namespace nuvex
