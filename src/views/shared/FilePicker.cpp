/*
 * Runs the desktop's file chooser behind the FilePicker interface. Both requests go through run_.
 * It builds a native chooser, adds the filter and the suggested name, and connects a response
 * handler that turns the answer into an optional path and hands it to done. Because the handler
 * holds a reference to the dialog, the dialog outlives the call that showed it.
 */
#include "views/shared/FilePicker.h"

#include <giomm/file.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/dialog.h>

#include <memory>

namespace nuvex {
namespace {

class NativeFilePicker final : public FilePicker {
public:
    void chooseFileToOpen(Gtk::Window* parent, const std::string& title, const FilePickerFilter& filter,
                          Done done) override {
        run_(parent, title, Gtk::FileChooser::Action::OPEN, "_Open", {}, filter, std::move(done));
    }

    void chooseFileToSave(Gtk::Window* parent, const std::string& title, const std::string& suggestedName,
                          const FilePickerFilter& filter, Done done) override {
        run_(parent, title, Gtk::FileChooser::Action::SAVE, "_Save", suggestedName, filter, std::move(done));
    }

private:
    static void run_(Gtk::Window* parent, const std::string& title, Gtk::FileChooser::Action action,
                     const char* accept, const std::string& suggestedName, const FilePickerFilter& filter,
                     Done done) {
        auto dialog = parent ? Gtk::FileChooserNative::create(title, *parent, action, accept, "_Cancel")
                             : Gtk::FileChooserNative::create(title, action, accept, "_Cancel");
        dialog->set_modal(true);
        // An empty pattern list adds no filter, so every file is offered.
        if (!filter.patterns.empty()) {
            auto gtkFilter = Gtk::FileFilter::create();
            gtkFilter->set_name(filter.name);
            for (const auto& pattern : filter.patterns) gtkFilter->add_pattern(pattern);
            dialog->add_filter(gtkFilter);
        }
        if (action == Gtk::FileChooser::Action::SAVE && !suggestedName.empty()) {
            dialog->set_current_name(suggestedName);
        }
        // The dialog keeps itself alive through the handler until it answers, then lets go.
        auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(dialog);
        auto answered = std::make_shared<bool>(false);
        dialog->signal_response().connect([keep, answered, done = std::move(done)](int response) mutable {
            // The flag turns a second response signal into a no-op, so done runs at most once.
            if (*answered) return;
            *answered = true;
            std::optional<std::string> path;
            if (response == Gtk::ResponseType::ACCEPT) {
                if (auto file = (*keep)->get_file()) {
                    const std::string chosen = file->get_path();
                    // An accepted file that has no local path yields nothing, the same as a
                    // cancel.
                    if (!chosen.empty()) path = chosen;
                }
            }
            // Moving the reference out of the shared holder breaks the cycle from dialog to
            // handler and back to the dialog. The local copy keeps the dialog alive while done
            // runs and releases it when the handler returns.
            auto self = std::move(*keep);
            done(std::move(path));
        });
        dialog->show();
    }
};

}  // namespace

FilePicker& nativeFilePicker() {
    // Built on the first call and shared by every caller after that.
    static NativeFilePicker picker;
    return picker;
}

}  // namespace nuvex
