#include "views/browser/WindowSlots.h"

namespace nuvex {

// The window's reader view; until it exists the slot stays empty.
decltype(WindowSlots::readerView) readerViewSlot() {
    return {};
}

}  // namespace nuvex
