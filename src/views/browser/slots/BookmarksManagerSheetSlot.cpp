#include "views/browser/WindowSlots.h"

namespace nuvex {

// The window's bookmarks manager sheet; until it exists the slot stays empty.
decltype(WindowSlots::bookmarksManagerSheet) bookmarksManagerSheetSlot() {
    return {};
}

}  // namespace nuvex
