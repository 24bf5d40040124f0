#pragma once

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/AIAction.h"
#include "util/ScopedConnection.h"
#include "views/WrapBox.h"
#include "viewmodels/AISidebarController.h"

namespace nuvex {

class IconButton;

// The AI side panel of a browser window: a 360 px column with the title and the model menu, the
// quick-action chips, the answer pane and the composer for follow-up questions. It draws the active
// tab's runner and the panel's own status, and turns every gesture into one call on its controller.
class AISidebarView : public Gtk::Box {
public:
    static constexpr int kWidth = 360;
    static constexpr std::string_view kIdleHint =
        "Ask about this page or use a quick action. Page content is sent to your chosen provider only when "
        "you run an action.";
    static constexpr std::string_view kPlaceholder = "Ask a follow-up about this page\u2026";

    // The chips, left to right, before "Stop".
    enum class Chip { summarize, keyPoints, translate, compareTabs };
    struct ChipEntry {
        Chip chip;
        std::string_view label;
        std::string_view symbol;
    };
    static constexpr std::array<ChipEntry, 4> kChips{{
        {Chip::summarize, "Summarize", "doc.text"},
        {Chip::keyPoints, "Key points", "list.bullet"},
        {Chip::translate, "Translate", "globe"},
        {Chip::compareTabs, "Compare tabs", "rectangle.on.rectangle"},
    }};

    // A menu label shows "_" as a mnemonic marker unless it is doubled.
    static std::string menuLabel(std::string_view text);

    // Pango lays a line out as one row whatever its length, and past a few hundred thousand pixels
    // its positions overflow and the glyphs pile up. The answer is shown with a line break after a
    // space once a line has `kSoftLineLength` characters, and before the next character where a line
    // reaches `kHardLineLength` without a space. `run` carries the current line's length from one
    // piece of a stream to the next. Breaks go only between characters, never inside one.
    static constexpr std::size_t kSoftLineLength = 2000;
    static constexpr std::size_t kHardLineLength = 4000;
    static std::string breakLongLines(std::string_view text, std::size_t& run);

    // The most bytes of the answer that go into the view in one frame.
    static constexpr std::size_t kInsertBytesPerFrame = 64 * 1024;

    // Takes whatever the window left waiting for the panel (the panel has just been opened).
    explicit AISidebarView(AISidebarController& controller);
    ~AISidebarView() override;

    AISidebarController& controller() { return controller_; }
    // Runs when the panel widget goes away, whether the user closed the panel or the window is
    // showing it for another tab.
    void setOnDestroyed(std::function<void()> onDestroyed) { onDestroyed_ = std::move(onDestroyed); }

    // The parts, for tests.
    Gtk::MenuButton& modelMenu() { return modelMenu_; }
    Gtk::Label& modelLabel() { return modelLabel_; }
    Gtk::Label& providerLabel() { return providerLabel_; }
    Gtk::Button& chip(Chip chip) { return *chips_[static_cast<std::size_t>(chip)]; }
    Gtk::Button& stopButton() { return stop_; }
    Gtk::Box& noteRow() { return noteRow_; }
    Gtk::Label& noteLabel() { return note_; }
    Gtk::Box& errorRow() { return errorRow_; }
    Gtk::Label& errorLabel() { return error_; }
    Gtk::TextView& answerView() { return answer_; }
    Gtk::ScrolledWindow& answerScroller() { return answerScroll_; }
    WrapBox& chipRow() { return actionBar_; }
    Gtk::Label& hintLabel() { return hint_; }
    Gtk::Entry& composer() { return composer_; }
    // Bytes of the answer waiting to go into the view.
    std::size_t answerBacklog() const { return pendingText_.size() - pendingFrom_; }
    Gtk::Button& sendButton();
    // The model menu's content, built on first use.
    Glib::RefPtr<Gio::Menu> menuModel();

private:
    void buildHeader_();
    void buildActionBar_();
    void buildAnswerPane_();
    void buildComposer_();
    void buildModelActions_();
    void buildMenuModel_();
    void bindRunner_();
    void redrawAnswer_();
    void redrawState_();
    void redrawModelLabel_();
    void queueAppend_(const std::string& piece);
    // Puts the next frame's share of the waiting text into the answer view.
    void insertShare_();
    // Inserts a share on each frame until no text waits.
    void scheduleShares_();

    AISidebarController& controller_;
    std::function<void()> onDestroyed_;

    Gtk::Box column_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Image sparkles_;
    Gtk::Label title_{"Nuvex AI"};
    Gtk::MenuButton modelMenu_;
    Gtk::Box modelButtonContent_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Label modelLabel_;
    Gtk::Label providerLabel_;
    Glib::RefPtr<Gio::Menu> menuModel_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;

    // The chips wrap onto a second line rather than be cut or hidden at the panel's edge.
    WrapBox actionBar_{8, 8};
    std::array<std::unique_ptr<Gtk::Button>, 4> chips_;
    Gtk::Button stop_{"Stop"};

    Gtk::Box answerPane_{Gtk::Orientation::VERTICAL, 0};
    Gtk::ScrolledWindow answerScroll_;
    Gtk::Box answerColumn_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Box noteRow_{Gtk::Orientation::HORIZONTAL, 6};
    // Each icon sits in a vertical box, which reports no baseline to the row (see buildAnswerPane_).
    Gtk::Box noteIconBox_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Image noteIcon_;
    Gtk::Label note_;
    Gtk::Box errorRow_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Box errorIconBox_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Image errorIcon_;
    Gtk::Label error_;
    Gtk::TextView answer_;
    Gtk::Label hint_;

    Gtk::Box composerRow_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Entry composer_;
    std::unique_ptr<IconButton> send_;

    // What the widgets show now, so that a change redraws only what it changed.
    struct Shown {
        bool streaming = false;
        bool hasOutput = false;
        std::optional<std::string> note;
        std::optional<std::string> error;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    std::optional<Shown> shown_;

    // Bytes of the runner's output in the answer view or waiting to go in.
    std::size_t shownBytes_ = 0;
    // Characters on the last line of the answer as shown.
    std::size_t shownRun_ = 0;
    // Text of the answer not yet in the view, from `pendingFrom_` on, as the runner has it (lines
    // are broken as it goes in). It goes into the view once per frame and at most
    // `kInsertBytesPerFrame` at a time: a fast stream costs one layout per frame instead of one per
    // piece, and a frame's work never grows with the length of the answer or of what waits.
    std::string pendingText_;
    std::size_t pendingFrom_ = 0;
    guint flushTick_ = 0;
    std::vector<ScopedConnection> runnerConnections_;
    std::vector<ScopedConnection> connections_;
};

}  // namespace nuvex
