#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>
#include <vector>

#include "util/SaveMonitor.h"

namespace nuvex {

// Asked over a browser window when a quit finds stores that still cannot be written after their
// last try: which ones, and why, with "Quit Anyway" and "Keep Trying". Modal, like the sheets, and
// drawn in the look of the window it stands over. Escape and the window's close button answer
// "Keep Trying", the answer that loses nothing. The dialog hides itself before it answers, so its
// owner may act on the answer (end the run) at once; it never destroys itself.
class UnsavedChangesDialog : public Gtk::Window {
public:
    enum class Answer { keepTrying, quitAnyway };

    UnsavedChangesDialog(Gtk::Window& parent, const std::vector<SaveFailure>& failures,
                         std::function<void(Answer)> answered);

    // The sentence about each store that could not be saved, one a line.
    const std::string& failuresText() const { return failuresText_; }
    Gtk::Button& keepTryingButton() { return keepTrying_; }
    Gtk::Button& quitAnywayButton() { return quitAnyway_; }

private:
    void answer_(Answer answer);

    std::function<void(Answer)> answered_;
    std::string failuresText_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 12};
    Gtk::Label heading_;
    Gtk::Label failures_;
    Gtk::Label consequence_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button quitAnyway_{"Quit Anyway"};
    Gtk::Button keepTrying_{"Keep Trying"};
};

}  // namespace nuvex
