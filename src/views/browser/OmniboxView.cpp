#include "views/browser/OmniboxView.h"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/root.h>
#include <gtkmm/window.h>

#include "browser/Tab.h"
#include "views/Accessible.h"
#include "views/Icons.h"
#include "views/TextTrim.h"

namespace nuvex {

OmniboxView::OmniboxView(Tab& tab, TextAction onSubmit, TextAction onAsk, sigc::signal<void()>& focusRequests)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8),
      tab_(&tab),
      onSubmit_(std::move(onSubmit)),
      onAsk_(std::move(onAsk)) {
    add_css_class("nuvex-omnibox");
    set_size_request(-1, 30);
    set_hexpand(true);
    set_valign(Gtk::Align::CENTER);

    glyphImage_.set_pixel_size(11);
    append(glyphImage_);

    entry_.set_has_frame(false);
    entry_.set_hexpand(true);
    entry_.set_valign(Gtk::Align::CENTER);
    accessible::setPlaceholder(entry_, kPlaceholder);
    entry_.signal_activate().connect([this] { submit_(); });
    entry_.signal_changed().connect([this] { updateButtons_(); });
    append(entry_);

    // Editing follows the window's focus widget, not focus events: a window that loses the
    // keyboard to another application keeps its focus widget, and the typed text with it.
    signal_map().connect([this] {
        auto* window = dynamic_cast<Gtk::Window*>(get_root());
        if (!window) return;
        windowFocusConnection_ = window->property_focus_widget().signal_changed().connect([this, window] {
            Gtk::Widget* focus = window->get_focus();
            // A visit to the menu bar and its menus is no leaving: the keyboard comes back to the
            // field, with what was typed, unless the command chosen sends it elsewhere.
            if (focus && gtk_widget_get_ancestor(focus->gobj(), GTK_TYPE_POPOVER_MENU_BAR)) return;
            focusChanged_(focus && (focus == &entry_ || focus->is_ancestor(entry_)));
        });
    });
    signal_unmap().connect([this] { windowFocusConnection_.disconnect(); });

    // Alt+Return asks, as the button's tooltip promises; plain Return submits. Escape gives up
    // the edit: the tab's address comes back and the page gets the keyboard.
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            if (keyval == GDK_KEY_Escape && editing_) {
                resign_();
                return true;
            }
            const bool isReturn = keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter;
            if (!isReturn || (state & Gdk::ModifierType::ALT_MASK) != Gdk::ModifierType::ALT_MASK)
                return false;
            askAI_();
            return true;
        },
        false);
    entry_.add_controller(keys);

    // The first click into the field takes it whole, as keyboard focus does: typing then replaces
    // the address instead of landing in the middle of it. Later clicks place the cursor as usual.
    auto firstClick = Gtk::GestureClick::create();
    firstClick->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    firstClick->signal_pressed().connect([this, gesture = firstClick.get()](int, double, double) {
        if (editing_ || entry_.has_focus()) return;
        gesture->set_state(Gtk::EventSequenceState::CLAIMED);
        entry_.grab_focus();
        entry_.select_region(0, -1);
    });
    entry_.add_controller(firstClick);

    auto* askContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    askContent->append(*icons::makeImage("sparkles", 10));
    askContent->append(*Gtk::make_managed<Gtk::Label>("Ask AI"));
    askButton_.set_child(*askContent);
    askButton_.add_css_class("nuvex-ask-ai");
    askButton_.set_has_frame(false);
    askButton_.set_valign(Gtk::Align::CENTER);
    askButton_.set_tooltip_text(kAskTooltip);
    accessible::setName(askButton_, "Ask AI");
    // A click must leave focus in the field, or editing ends before "clicked" arrives.
    askButton_.set_focus_on_click(false);
    askButton_.signal_clicked().connect([this] { askAI_(); });
    append(askButton_);

    clear_.add_css_class("nuvex-clear");
    clear_.setName("Clear");
    clear_.signal_clicked().connect([this] { entry_.set_text(""); });
    append(clear_);

    focusConnection_ = focusRequests.connect([this] {
        returnAsks_ = false;
        takeWholeField_();
    });
    setTab(tab);
}

void OmniboxView::setTab(Tab& tab) {
    const bool switched = tab_ != &tab;
    tab_ = &tab;
    urlConnection_ = tab.url.changed().connect([this] {
        updateGlyph_();
        if (!editing_) syncFromTab_();
    });
    secureConnection_ = tab.hasSecureConnection.changed().connect([this] { updateGlyph_(); });
    updateGlyph_();
    // Text typed for one tab must never be submitted to another: a switch ends editing.
    if (editing_ && switched)
        resign_();
    else if (!editing_)
        syncFromTab_();
}

void OmniboxView::focusForQuestion() {
    takeWholeField_();
    returnAsks_ = true;
}

void OmniboxView::takeWholeField_() {
    if (!entry_.has_focus() && !editing_) entry_.grab_focus();
    // Also when the field kept the keyboard (a question left waiting in it): what the user types
    // next replaces the text instead of being appended to it.
    entry_.select_region(0, -1);
}

void OmniboxView::syncFromTab_() {
    // Over the start page the field waits for what the user types: the home page's address behind
    // it is no address of theirs.
    shownAddress_ = tab_->showsStartPage() ? std::string() : tab_->url.get().value_or("");
    entry_.set_text(shownAddress_);
    // A GTK entry keeps the first 65,535 characters of a longer address.
    shownStart_ = entry_.get_text();
    updateButtons_();
}

void OmniboxView::updateGlyph_() {
    const char* cssClass = "nuvex-glyph-tertiary";
    glyph_ = "magnifyingglass";
    if (!tab_->showsStartPage()) {
        const bool secure = tab_->hasSecureConnection.get();
        glyph_ = secure ? "lock.fill" : "exclamationmark.triangle.fill";
        cssClass = secure ? "nuvex-glyph-secondary" : "nuvex-glyph-warning";
    }
    icons::setImage(glyphImage_, glyph_);
    for (const char* c : {"nuvex-glyph-tertiary", "nuvex-glyph-secondary", "nuvex-glyph-warning"}) {
        glyphImage_.remove_css_class(c);
    }
    glyphImage_.add_css_class(cssClass);
}

void OmniboxView::updateButtons_() {
    const bool show = editing_ && !entry_.get_text().empty();
    askButton_.set_visible(show);
    clear_.set_visible(show);
}

void OmniboxView::focusChanged_(bool focused) {
    if (editing_ == focused) return;
    editing_ = focused;
    if (focused) {
        add_css_class("nuvex-focused");
        // Entering the field refills an empty one and takes all of it, so what the user types
        // replaces the address; text already typed stays.
        if (entry_.get_text().empty()) {
            syncFromTab_();
            entry_.select_region(0, -1);
        }
    } else {
        remove_css_class("nuvex-focused");
        returnAsks_ = false;
        // Leaving discards what was not submitted.
        syncFromTab_();
    }
    updateButtons_();
}

void OmniboxView::submit_() {
    if (returnAsks_) {
        askAI_();
        return;
    }
    std::string text = entry_.get_text();
    // The field as it was shown stands for the whole address, also when it could hold only its start.
    if (text == shownStart_ && shownAddress_.size() > text.size()) text = shownAddress_;
    if (onSubmit_) onSubmit_(text);
    resign_();
}

void OmniboxView::askAI_() {
    const std::string text = entry_.get_text();
    const bool answerable = !canAnswer_ || canAnswer_();
    // A focus for a question is good for one question, answered or not: Return opens addresses
    // and searches again, also when the refused question stays in the field.
    returnAsks_ = false;
    if (onAsk_) onAsk_(text);
    // The panel says why a tab without a page gets no answer; the question waits here meanwhile.
    if (answerable || trimWhitespaceAndNewlines(text).empty()) resign_();
}

void OmniboxView::resign_() {
    if (resignFocus_) resignFocus_();
    if (entry_.has_focus() || editing_) {
        if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) window->unset_focus();
    }
    // Without a window there are no focus events to end editing; end it here.
    focusChanged_(false);
}

}  // namespace nuvex
