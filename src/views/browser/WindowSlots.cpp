/*
 * standard fills every WindowSlots field from its own slot function, using designated initializers
 * in the fields' declared order.
 */
#include "views/browser/WindowSlots.h"

namespace nuvex {

WindowSlots WindowSlots::standard() {
    return WindowSlots{
        .findBar = findBarSlot(),
        .readerView = readerViewSlot(),
        .aiSidebar = aiSidebarSlot(),
        .selectionToolbar = selectionToolbarSlot(),
        .downloadsPanel = downloadsPanelSlot(),
        .customizeSheet = customizeSheetSlot(),
        .historySheet = historySheetSlot(),
        .bookmarksManagerSheet = bookmarksManagerSheetSlot(),
    };
}

}  // namespace nuvex
