/*
 * Supplies the window's reader view straight from the reader view's factory.
 */
#include "views/browser/ReaderView.h"
#include "views/browser/WindowSlots.h"

namespace nuvex {

decltype(WindowSlots::readerView) readerViewSlot() {
    return ReaderView::factory();
}

}  // namespace nuvex
