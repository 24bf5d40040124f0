#include "views/browser/WindowSlots.h"

namespace nuvex {

// The window's AI side panel; until it exists the slot stays empty.
decltype(WindowSlots::aiSidebar) aiSidebarSlot() {
    return {};
}

}  // namespace nuvex
