#include "app/AppEnvironment.h"
#include "app/WindowState.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/WindowSlots.h"
#include "views/settings/CustomizationView.h"
#include "views/shared/FilePicker.h"

namespace nuvex {

// The window's customization sheet, on the profile's theme engine and the desktop's preference
// that the application follows.
decltype(WindowSlots::customizeSheet) customizeSheetSlot() {
    return [](BrowserWindowView& window) -> Gtk::Widget* {
        return Gtk::make_managed<CustomizationView>(
            window.theme(), window.env().appearance(), nativeFilePicker(),
            [&window] { window.windowState().showCustomize.set(false); });
    };
}

}  // namespace nuvex
