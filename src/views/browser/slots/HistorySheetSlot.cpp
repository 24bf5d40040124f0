#include "app/AppEnvironment.h"
#include "app/WindowState.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/WindowSlots.h"
#include "views/library/HistoryView.h"

namespace nuvex {

// The window's history sheet over the process's history. Its questions go to the model chosen for
// the `standard` class, with the key read from the vault for each question.
decltype(WindowSlots::historySheet) historySheetSlot() {
    return [](BrowserWindowView& window, WindowSlots::TextAction onOpen) -> Gtk::Widget* {
        AppEnvironment& env = window.env();
        WindowState& state = window.windowState();
        HistorySheet::AISources sources;
        sources.model = [&env] { return env.model(AIActionClass::standard); };
        sources.apiKey = [&env](ProviderID provider) -> Result<std::string> {
            try {
                return env.vault().apiKey(provider);
            } catch (const std::exception& error) {
                return Result<std::string>::failure(error.what());
            }
        };
        sources.heldKeys = [&env] { return env.vault().heldKeys(); };
        sources.modelChanged = &env.actionModels().changed();
        return Gtk::make_managed<HistoryView>(env.history(), std::move(sources), std::move(onOpen),
                                              [&state] { state.showHistory.set(false); });
    };
}

}  // namespace nuvex
