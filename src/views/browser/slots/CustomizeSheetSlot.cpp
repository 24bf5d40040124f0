#include "app/WindowState.h"
#include "design/DesktopAppearance.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/WindowSlots.h"
#include "views/settings/CustomizationView.h"
#include "views/shared/FilePicker.h"

namespace nuvex {

namespace {

// The desktop's light or dark preference, asked once for the whole process. It is never
// destroyed: its portal call may still be answering while the process exits.
SystemAppearance& desktopAppearance() {
    static auto* appearance = new DesktopAppearance();
    return *appearance;
}

}  // namespace

// The window's customization sheet, on the profile's theme engine.
decltype(WindowSlots::customizeSheet) customizeSheetSlot() {
    return [](BrowserWindowView& window) -> Gtk::Widget* {
        return Gtk::make_managed<CustomizationView>(
            window.theme(), desktopAppearance(), nativeFilePicker(),
            [&window] { window.windowState().showCustomize.set(false); });
    };
}

}  // namespace nuvex
