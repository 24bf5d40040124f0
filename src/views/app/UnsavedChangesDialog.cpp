/*
 * Builds the modal dialog that lists the stores a quit could not save, and reports one answer
 * through the callback given at construction. The constructor lays out the heading, the failure
 * lines, the consequence and the two buttons. Every way to answer goes through answer_, which
 * hides the dialog before it calls back: the buttons, Escape, or the close button.
 */
#include "views/app/UnsavedChangesDialog.h"

#include <gtkmm/eventcontrollerkey.h>

#include "views/Accessible.h"
#include "views/ThemeCss.h"

namespace nuvex {

UnsavedChangesDialog::UnsavedChangesDialog(Gtk::Window& parent, const std::vector<SaveFailure>& failures,
                                           std::function<void(Answer)> answered)
    : answered_(std::move(answered)) {
    add_css_class("nuvex-sheet");
    add_css_class("nuvex-unsaved-dialog");
    // Copies only those of the private, dark and light classes that the parent carries, so CSS
    // keyed on them draws the dialog like its window.
    for (const char* look :
         {ThemeCss::kPrivateWindowClass, ThemeCss::kDarkSchemeClass, ThemeCss::kLightSchemeClass}) {
        if (parent.has_css_class(look)) add_css_class(look);
    }
    set_title("Changes Not Saved");
    set_transient_for(parent);
    set_modal(true);
    set_resizable(false);
    // 460 px wide; -1 leaves the height to the content.
    set_default_size(460, -1);

    heading_.set_text("Some changes could not be saved.");
    heading_.add_css_class("nuvex-unsaved-heading");
    // The reasons come from the file system: shown as text, never as markup.
    for (const SaveFailure& f : failures) {
        // Lines are joined with newlines, with none after the last. Two failures give two lines,
        // and no failure gives an empty label.
        if (!failuresText_.empty()) failuresText_ += "\n";
        failuresText_ += "Could not save " + SaveMonitor::describe(f.file) + ": " + f.reason + ".";
    }
    failures_.set_text(failuresText_);
    consequence_.set_text(
        "If you quit now, these changes are lost. Keep Trying leaves the browser open and goes on saving them.");
    for (Gtk::Label* label : {&heading_, &failures_, &consequence_}) {
        label->set_xalign(0);
        label->set_wrap(true);
        label->set_max_width_chars(60);
        content_.append(*label);
    }
    // Selectable, so the file names and reasons can be copied.
    failures_.set_selectable(true);

    accessible::setName(quitAnyway_, "Quit Anyway");
    accessible::setName(keepTrying_, "Keep Trying");
    quitAnyway_.add_css_class("destructive-action");
    keepTrying_.add_css_class("suggested-action");
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    buttons_.append(*space);
    buttons_.append(quitAnyway_);
    buttons_.append(keepTrying_);
    buttons_.set_margin_top(8);
    content_.append(buttons_);
    content_.set_margin(20);
    set_child(content_);
    // Keep Trying is the default and focused button, so pressing Enter alone loses nothing.
    set_default_widget(keepTrying_);
    keepTrying_.grab_focus();

    quitAnyway_.signal_clicked().connect([this] { answer_(Answer::quitAnyway); });
    keepTrying_.signal_clicked().connect([this] { answer_(Answer::keepTrying); });
    // Connected before the default handler and returning true, so the window is hidden by answer_
    // rather than closed or destroyed.
    signal_close_request().connect(
        [this] {
            answer_(Answer::keepTrying);
            return true;
        },
        false);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            if (keyval != GDK_KEY_Escape) return false;
            answer_(Answer::keepTrying);
            return true;
        },
        false);
    add_controller(keys);
}

void UnsavedChangesDialog::answer_(Answer answer) {
    // Guards against a second answer, such as Escape right after a click, since the first answer
    // hid the dialog.
    if (!get_visible()) return;  // one answer per showing
    hide();
    if (answered_) answered_(answer);
}

}  // namespace nuvex
