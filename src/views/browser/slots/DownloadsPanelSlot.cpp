/*
 * Supplies the window's downloads panel from the popover's factory, given the desktop's file
 * launcher.
 */
#include "views/browser/DownloadsPopover.h"
#include "views/browser/WindowSlots.h"
#include "views/shared/FileLauncher.h"

namespace nuvex {

decltype(WindowSlots::downloadsPanel) downloadsPanelSlot() {
    return DownloadsPopover::factory(desktopFileLauncher());
}

}  // namespace nuvex
