#include "views/WholeTextArea.h"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <pangomm/context.h>
#include <pangomm/fontmetrics.h>

#include <cstring>

namespace nuvex {

namespace {

bool endsParagraph(gunichar c) {
    return c == '\n' || c == '\r' || c == 0x2029;
}

// A character a piece may end with: a space, or a mark that parts the pieces of an address.
bool endsPiece(gunichar c) {
    return g_unichar_isspace(c) || (c != 0 && c < 0x80 && std::strchr("/?&=#-_.,;:+", static_cast<int>(c)));
}

// Whether `c`, after `before`, is part of the same character on screen (an accent, a joiner, a
// variation selector), so that no break may come between them.
bool joins(gunichar before, gunichar c) {
    return g_unichar_iszerowidth(c) || before == 0x200D;
}

// How far before the kPiece-th character a piece may end, to end after a space or a mark.
constexpr int kLookBack = 256;

// The byte length of the paragraph separator U+2029 and whether it starts at `p`.
constexpr std::size_t kSeparatorBytes = 3;
bool separatorAt(std::string_view text, std::size_t p) {
    return text[p] == '\xE2' && text.compare(p, kSeparatorBytes, "\u2029") == 0;
}

}  // namespace

void WholeTextArea::Lines::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                         int& natural, int& minimumBaseline, int& naturalBaseline) const {
    if (orientation != Gtk::Orientation::VERTICAL) {
        Gtk::TextView::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline,
                                     naturalBaseline);
        return;
    }
    // gtkmm hands out the Pango context only on a non-const widget; asking for it changes nothing.
    auto context = const_cast<Lines*>(this)->get_pango_context();
    const Pango::FontMetrics metrics = context->get_metrics(context->get_font_description());
    const int line = PANGO_PIXELS_CEIL(metrics.get_height());
    minimum = natural = lines_ * line + get_top_margin() + get_bottom_margin();
    minimumBaseline = naturalBaseline = -1;
}

WholeTextArea::WholeTextArea(int lines) : view_(lines) {
    add_css_class("nuvex-whole-text-area");
    buffer_ = view_.get_buffer();
    buffer_->set_enable_undo(false);
    break_ = buffer_->create_tag();
    break_->property_invisible() = true;
    editedFrom_ = buffer_->create_mark(buffer_->begin(), true);
    editedTo_ = buffer_->create_mark(buffer_->begin(), false);

    view_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    // The room around the text that a one-line field has.
    view_.set_left_margin(8);
    view_.set_right_margin(8);
    view_.set_top_margin(6);
    view_.set_bottom_margin(6);
    view_.set_accepts_tab(false);
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_has_frame(true);
    set_propagate_natural_height(true);
    set_child(view_);

    // A long text is cut into pieces before it goes in: the buffer never holds a paragraph that
    // would take long to lay out, not even for a moment.
    insertHandler_ =
        g_signal_connect(buffer_->gobj(), "insert-text", G_CALLBACK(&WholeTextArea::insertingText_), this);
    insertedHandler_ = g_signal_connect_after(
        buffer_->gobj(), "insert-text",
        G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter* end, const char* text, int bytes, WholeTextArea* self) {
            if (self->settling_) return;
            const int to = gtk_text_iter_get_offset(end);
            const int from = to - static_cast<int>(g_utf8_strlen(text, bytes));
            self->edited_(self->buffer_->get_iter_at_offset(from), self->buffer_->get_iter_at_offset(to));
        }),
        this);
    eraseConnection_ = buffer_->signal_erase().connect(
        [this](const Gtk::TextIter& at, const Gtk::TextIter&) { edited_(at, at); }, true);
    changedConnection_ = buffer_->signal_changed().connect([this] {
        if (!settling_) changed_.emit();
    });

    // A break is no character of the text: Backspace just after one, or Delete just before one,
    // takes the character on its other side.
    backspaceHandler_ = g_signal_connect(
        view_.gobj(), "backspace",
        G_CALLBACK(+[](GtkTextView*, WholeTextArea* self) { self->stepOverBreak_(-1); }), this);
    deleteHandler_ =
        g_signal_connect(view_.gobj(), "delete-from-cursor",
                         G_CALLBACK(+[](GtkTextView*, GtkDeleteType type, int count, WholeTextArea* self) {
                             if (type == GTK_DELETE_CHARS) self->stepOverBreak_(count);
                         }),
                         this);

    // Return does what it does in a one-line field; it is caught before the view makes it a new line.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter && keyval != GDK_KEY_ISO_Enter)
                return false;
            activate_.emit();
            return true;
        },
        false);
    view_.add_controller(keys);
}

WholeTextArea::~WholeTextArea() {
    g_signal_handler_disconnect(buffer_->gobj(), insertHandler_);
    g_signal_handler_disconnect(buffer_->gobj(), insertedHandler_);
    g_signal_handler_disconnect(view_.gobj(), backspaceHandler_);
    g_signal_handler_disconnect(view_.gobj(), deleteHandler_);
}

void WholeTextArea::setText(std::string_view text) {
    loadConnection_ = sigc::connection();
    settleConnection_ = sigc::connection();
    settlePending_ = false;
    // The buffer takes nothing but UTF-8; a stored text that is not shows as the stores would write it.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        loading_.assign(text);
    } else {
        char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        loading_ = valid;
        g_free(valid);
    }
    loadedBytes_ = 0;
    settling_ = true;
    buffer_->set_text("");
    settling_ = false;
    load_();
    buffer_->place_cursor(buffer_->begin());
    changed_.emit();
    const bool loading = loadedBytes_ < loading_.size();
    view_.set_editable(!loading);
    if (loading) {
        // After the frames of the window, before the view lays out in the background what it has.
        loadConnection_ = Glib::signal_idle().connect(
            [this] {
                load_();
                if (loadedBytes_ < loading_.size()) return true;
                view_.set_editable(true);
                return false;
            },
            GDK_PRIORITY_REDRAW + 1);
    }
}

// Appends the next kLoadBytes or so of the text being set, with its breaks.
void WholeTextArea::load_() {
    settling_ = true;
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer_->gobj(), &end);
    auto append = [&](std::size_t from, std::size_t to) {
        gtk_text_buffer_insert(buffer_->gobj(), &end, loading_.data() + from, static_cast<int>(to - from));
    };
    const std::size_t stop = loadedBytes_ + kLoadBytes;
    std::size_t unbroken = loadedBytes_;
    while (loadedBytes_ < loading_.size() && loadedBytes_ < stop) {
        bool broken = false;
        loadedBytes_ = pieceEnd(loading_, loadedBytes_, broken);
        if (!broken) continue;
        append(unbroken, loadedBytes_);
        gtk_text_buffer_insert_with_tags(buffer_->gobj(), &end, "\n", 1, break_->gobj(), nullptr);
        unbroken = loadedBytes_;
    }
    if (unbroken < loadedBytes_) append(unbroken, loadedBytes_);
    settling_ = false;
    if (loadedBytes_ >= loading_.size()) {
        loading_ = std::string();
        loadedBytes_ = 0;
    }
}

std::string WholeTextArea::text() const {
    // The breaks are the only hidden text.
    std::string held = buffer_->get_text(false).raw();
    if (loadedBytes_ < loading_.size()) held.append(loading_, loadedBytes_);
    return held;
}

std::size_t WholeTextArea::pieceEnd(std::string_view text, std::size_t from, bool& broken) {
    broken = false;
    // Up to the end of the stretch, if it comes within kLongestPiece characters.
    std::size_t chars = 0;
    for (std::size_t p = from; p < text.size(); ++p) {
        const char c = text[p];
        if (c == '\n' || c == '\r') return p + 1;
        if (separatorAt(text, p)) return p + kSeparatorBytes;
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 &&
            ++chars > static_cast<std::size_t>(kLongestPiece))
            break;
        if (p + 1 == text.size()) return text.size();
    }
    if (chars <= static_cast<std::size_t>(kLongestPiece)) return text.size();
    // Else kPiece characters on, a little earlier after a space or a mark, never inside a character.
    const char* const data = text.data();
    auto charAt = [&](std::size_t p) { return g_utf8_get_char(data + p); };
    auto next = [&](std::size_t p) { return static_cast<std::size_t>(g_utf8_next_char(data + p) - data); };
    auto previous = [&](std::size_t p) {
        return static_cast<std::size_t>(g_utf8_prev_char(data + p) - data);
    };
    std::size_t cut = from;
    for (int i = 0; i < kPiece; ++i) cut = next(cut);
    for (std::size_t p = cut, i = 0; i < kLookBack && p > from; ++i) {
        const std::size_t before = previous(p);
        if (endsPiece(charAt(before))) {
            cut = p;
            break;
        }
        p = before;
    }
    while (cut < text.size() && joins(charAt(previous(cut)), charAt(cut))) cut = next(cut);
    // A stretch of joined characters runs on (no text has one this long): it goes unbroken.
    broken = cut < text.size() && !endsParagraph(charAt(cut));
    return cut;
}

std::vector<std::size_t> WholeTextArea::breaksIn(std::string_view text) {
    std::vector<std::size_t> breaks;
    bool broken = false;
    for (std::size_t at = 0; at < text.size();) {
        at = pieceEnd(text, at, broken);
        if (broken) breaks.push_back(at);
    }
    return breaks;
}

void WholeTextArea::insertingText_(GtkTextBuffer* buffer, GtkTextIter* at, const char* text, int bytes,
                                   WholeTextArea* self) {
    if (self->settling_ || bytes <= kLongestPiece) return;  // a character takes a byte or more
    const std::string_view inserted(text, static_cast<std::size_t>(bytes));
    const std::vector<std::size_t> breaks = breaksIn(inserted);
    if (breaks.empty()) return;
    // This handler inserts the text itself, in pieces, and leaves `at` after it as the buffer would.
    g_signal_stop_emission_by_name(buffer, "insert-text");
    const int startOffset = gtk_text_iter_get_offset(at);
    self->insertPieces_(at, inserted, breaks);
    self->edited_(self->buffer_->get_iter_at_offset(startOffset),
                  self->buffer_->get_iter_at_offset(gtk_text_iter_get_offset(at)));
    self->changed_.emit();
}

void WholeTextArea::insertPieces_(GtkTextIter* at, std::string_view text,
                                  const std::vector<std::size_t>& breaks) {
    settling_ = true;
    std::size_t from = 0;
    for (const std::size_t cut : breaks) {
        gtk_text_buffer_insert(buffer_->gobj(), at, text.data() + from, static_cast<int>(cut - from));
        gtk_text_buffer_insert_with_tags(buffer_->gobj(), at, "\n", 1, break_->gobj(), nullptr);
        from = cut;
    }
    gtk_text_buffer_insert(buffer_->gobj(), at, text.data() + from, static_cast<int>(text.size() - from));
    settling_ = false;
}

void WholeTextArea::edited_(const Gtk::TextIter& from, const Gtk::TextIter& to) {
    if (settling_) return;
    if (!settlePending_) {
        buffer_->move_mark(editedFrom_, from);
        buffer_->move_mark(editedTo_, to);
        settlePending_ = true;
        // Before the view lays out what changed, and outside the buffer's signal, whose iterators
        // other handlers still use.
        settleConnection_ = Glib::signal_idle().connect(
            [this] {
                settle_();
                return false;
            },
            Glib::PRIORITY_HIGH);
        return;
    }
    if (from < buffer_->get_iter_at_mark(editedFrom_)) buffer_->move_mark(editedFrom_, from);
    if (to > buffer_->get_iter_at_mark(editedTo_)) buffer_->move_mark(editedTo_, to);
}

bool WholeTextArea::isBreak_(const Gtk::TextIter& at) const {
    return !at.is_end() && at.has_tag(break_);
}

bool WholeTextArea::breakBelongs_(const Gtk::TextIter& at) const {
    Gtk::TextIter before = at;
    Gtk::TextIter after = at;
    if (!before.backward_char() || !after.forward_char() || after.is_end()) return false;
    return !endsParagraph(before.get_char()) && !endsParagraph(after.get_char()) && !isBreak_(before) &&
           !isBreak_(after);
}

// Sets the breaks right around what was edited: a break left beside another, beside a line break or
// at an end of the text goes, and a paragraph grown too long is split.
void WholeTextArea::settle_() {
    settlePending_ = false;
    settling_ = true;
    Gtk::TextIter from = buffer_->get_iter_at_mark(editedFrom_);
    Gtk::TextIter to = buffer_->get_iter_at_mark(editedTo_);
    from.set_line_offset(0);
    if (!to.ends_line()) to.forward_to_line_end();

    // The ends of the lines edited, and of the line before them, from the last to the first, so
    // that taking one out leaves the offsets of those before it as they were.
    std::vector<int> ends;
    Gtk::TextIter end = from;
    if (!end.backward_char() && !end.ends_line()) end.forward_to_line_end();
    while (true) {
        ends.push_back(end.get_offset());
        if (end >= to) break;
        Gtk::TextIter line = end;
        if (!line.forward_line()) break;
        end = line;
        if (!end.ends_line()) end.forward_to_line_end();
    }
    for (auto offset = ends.rbegin(); offset != ends.rend(); ++offset) {
        Gtk::TextIter at = buffer_->get_iter_at_offset(*offset);
        if (!isBreak_(at) || breakBelongs_(at)) continue;
        Gtk::TextIter next = at;
        next.forward_char();
        buffer_->erase(at, next);
    }

    Gtk::TextIter line = buffer_->get_iter_at_mark(editedFrom_);
    line.set_line_offset(0);
    while (true) {
        const int last = splitLine_(line);
        if (last >= buffer_->get_iter_at_mark(editedTo_).get_line()) break;
        line = buffer_->get_iter_at_line(last);
        if (!line.forward_line()) break;
    }
    settling_ = false;
}

int WholeTextArea::splitLine_(const Gtk::TextIter& line) {
    Gtk::TextIter end = line;
    if (!end.ends_line()) end.forward_to_line_end();
    if (end.get_line_offset() <= kLongestPiece) return line.get_line();
    const std::string text = buffer_->get_text(line, end, true).raw();
    const std::vector<std::size_t> cuts = breaksIn(text);
    const int start = line.get_offset();
    const int number = line.get_line();
    for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
        const auto offset = static_cast<int>(g_utf8_pointer_to_offset(text.data(), text.data() + *cut));
        buffer_->insert_with_tag(buffer_->get_iter_at_offset(start + offset), "\n", break_);
    }
    return number + static_cast<int>(cuts.size());
}

void WholeTextArea::stepOverBreak_(int direction) {
    if (buffer_->get_has_selection()) return;
    Gtk::TextIter cursor = buffer_->get_iter_at_mark(buffer_->get_insert());
    if (direction < 0) {
        Gtk::TextIter before = cursor;
        if (before.backward_char() && isBreak_(before)) buffer_->place_cursor(before);
    } else if (direction > 0 && isBreak_(cursor)) {
        cursor.forward_char();
        buffer_->place_cursor(cursor);
    }
}

}  // namespace nuvex
