#pragma once

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textbuffer.h>
#include <gtkmm/textview.h>
#include <sigc++/signal.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/ScopedConnection.h"

namespace nuvex {

// A field of a few lines that holds its whole text, however long, and stays quick to show and edit.
//
// A text widget lays each paragraph out in one piece: a GtkEntry its whole text on one line, a
// GtkTextView each line of its buffer. An address of 2 MiB has no line break in it, so either takes
// seconds to show it and seconds again after every key. This field shows its text in paragraphs of
// at most kLongestPiece characters, split by line breaks of its own that are invisible: the cursor
// skips them, and neither text() nor a copy to the clipboard has them. So the text kept is byte for
// byte the text given and edited, while GTK lays out only the paragraphs in sight, and after a key
// only the paragraph it changed. Such a break shows as a wrapped line that ends early.
//
// It keeps the keys of a one-line field: Return activates it (signalActivate) and does not start a
// new line, Tab moves to the next control. A pasted text keeps its own line breaks. It has no undo:
// GTK's undo would put the split text back with its breaks made visible, so part of the text.
class WholeTextArea : public Gtk::ScrolledWindow {
public:
    // A paragraph shown is split once it is longer than kLongestPiece characters, into pieces of
    // kPiece characters (the last one longer), so that typing grows a piece for a while before it
    // is split again.
    static constexpr int kPiece = 2048;
    static constexpr int kLongestPiece = 2 * kPiece;
    static constexpr std::size_t kLoadBytes = 128 * 1024;

    // `lines`: how many lines of text the field shows; a longer text scrolls.
    explicit WholeTextArea(int lines);
    ~WholeTextArea() override;

    // Shows `text`, whole, in place of what the field held, with the cursor at its start. A long
    // text shows its start at once and the rest over the next turns of the main loop, in steps
    // of kLoadBytes; the field takes no edits until all of it is in.
    void setText(std::string_view text);
    // What the field holds, byte for byte, without the breaks it shows.
    std::string text() const;

    // Byte offsets in `text` before which the field shows a break: in every stretch of it between
    // line breaks that is longer than kLongestPiece characters, one after each kPiece characters
    // (a little earlier after a space or a mark of an address), never before a character that
    // joins the one before it.
    static std::vector<std::size_t> breaksIn(std::string_view text);
    // The end of the piece of `text` that starts at byte `from`: after the line break that ends it,
    // or where the next break goes (then `broken`), or the end of the text.
    static std::size_t pieceEnd(std::string_view text, std::size_t from, bool& broken);

    // The widget that takes the keyboard: it carries the field's accessible name.
    Gtk::TextView& textView() { return view_; }
    // The field's text changed, by the user or by setText.
    sigc::signal<void()>& signalChanged() { return changed_; }
    // Return was pressed in the field.
    sigc::signal<void()>& signalActivate() { return activate_; }

private:
    // A text view exactly `lines` lines tall, whatever its font.
    class Lines : public Gtk::TextView {
    public:
        explicit Lines(int lines) : lines_(lines) {}

    protected:
        void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                           int& minimumBaseline, int& naturalBaseline) const override;

    private:
        int lines_;
    };

    static void insertingText_(GtkTextBuffer* buffer, GtkTextIter* at, const char* text, int bytes,
                               WholeTextArea* self);
    void load_();
    void insertPieces_(GtkTextIter* at, std::string_view text, const std::vector<std::size_t>& breaks);
    void edited_(const Gtk::TextIter& from, const Gtk::TextIter& to);
    void settle_();
    // Splits the line starting at `line` if it is too long; the number of its last piece's line.
    int splitLine_(const Gtk::TextIter& line);
    void stepOverBreak_(int direction);
    bool isBreak_(const Gtk::TextIter& at) const;
    // Whether the break at `at` stands between two characters of one paragraph, as breaks must.
    bool breakBelongs_(const Gtk::TextIter& at) const;

    Lines view_;
    Glib::RefPtr<Gtk::TextBuffer> buffer_;
    Glib::RefPtr<Gtk::TextBuffer::Tag> break_;
    // The span edited since the breaks were last set right, and whether there is one.
    Glib::RefPtr<Gtk::TextBuffer::Mark> editedFrom_, editedTo_;
    bool settlePending_ = false;
    bool settling_ = false;
    // What setText has yet to put in, from `loadedBytes_` on.
    std::string loading_;
    std::size_t loadedBytes_ = 0;
    sigc::signal<void()> changed_, activate_;
    ScopedConnection eraseConnection_, changedConnection_, settleConnection_, loadConnection_;
    gulong insertHandler_ = 0, insertedHandler_ = 0, backspaceHandler_ = 0, deleteHandler_ = 0;
};

}  // namespace nuvex
