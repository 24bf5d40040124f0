#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <sigc++/signal.h>

#include <functional>
#include <string>

#include "util/ScopedConnection.h"
#include "views/IconButton.h"

namespace nuvex {

class Tab;

// The address field of the toolbar. While not focused it shows the active tab's address, or only
// its placeholder over the start page; while focused the text is the user's, and "Ask AI" and a
// clear button appear beside non-empty text.
// It classifies nothing: Return hands the text to `onSubmit`, "Ask AI" (or Alt+Return, or the first
// Return after `focusForQuestion`) to `onAsk`, both unchanged; Escape gives the edit up. An address
// longer than the field keeps shows its start, and Return on it as shown hands over the whole address.
class OmniboxView : public Gtk::Box {
public:
    using TextAction = std::function<void(const std::string&)>;

    // `focusRequests` fires each time something asks the field to take keyboard focus.
    OmniboxView(Tab& tab, TextAction onSubmit, TextAction onAsk, sigc::signal<void()>& focusRequests);

    // Follows another tab. Switching to another tab ends editing, like any focus change.
    void setTab(Tab& tab);
    // Where focus goes when the field gives it up after a submit or an ask (the page, usually).
    void setResignFocus(std::function<void()> resign) { resignFocus_ = std::move(resign); }
    // Whether a question about the tab can be answered now; when it cannot, an ask leaves the
    // question in the field instead of giving the edit up.
    void setCanAnswer(std::function<bool()> canAnswer) { canAnswer_ = std::move(canAnswer); }
    // Takes focus for a question: Return asks the AI instead of opening the text, once; after that
    // question, whether it was answered or refused, or when the edit ends, Return opens addresses and
    // searches again. A plain focus request gives Return back to them at once.
    // Either way in takes all of the field's text, also when the field already had the keyboard.
    void focusForQuestion();
    bool returnAsks() const { return returnAsks_; }

    bool isEditing() const { return editing_; }
    const std::string& glyphSymbol() const { return glyph_; }
    Gtk::Entry& field() { return entry_; }
    Gtk::Button& askButton() { return askButton_; }
    IconButton& clearButton() { return clear_; }
    Gtk::Image& glyphImage() { return glyphImage_; }

    static constexpr const char* kPlaceholder = "Search or enter website name";
    static constexpr const char* kAskTooltip = "Ask AI about this (Alt+Return)";

private:
    void syncFromTab_();
    void updateGlyph_();
    void updateButtons_();
    void focusChanged_(bool focused);
    void takeWholeField_();
    void submit_();
    void askAI_();
    void resign_();

    Tab* tab_;
    TextAction onSubmit_;
    TextAction onAsk_;
    std::function<void()> resignFocus_;
    std::function<bool()> canAnswer_;
    bool editing_ = false;
    bool returnAsks_ = false;
    // The address the field was last given and what it holds of it: its start, when it is longer
    // than a GTK entry keeps.
    std::string shownAddress_, shownStart_;
    std::string glyph_;

    Gtk::Image glyphImage_;
    Gtk::Entry entry_;
    Gtk::Button askButton_;
    IconButton clear_{"xmark.circle.fill", 20, 12};
    ScopedConnection urlConnection_, secureConnection_, focusConnection_, windowFocusConnection_;
};

}  // namespace nuvex
