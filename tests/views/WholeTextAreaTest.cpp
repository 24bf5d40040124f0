#include <gdkmm/clipboard.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/MainLoop.h"
#include "support/ui/Gtk.h"
#include "util/ScopedConnection.h"
#include "views/WholeTextArea.h"

namespace nuvex {
namespace {

constexpr int kLongest = WholeTextArea::kLongestPiece;

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string address(std::size_t bytes) {
    std::string url = "https://long.example/?q=";
    for (std::size_t i = 0; url.size() < bytes; ++i) url += "otters-hold-hands"[i % 17];
    url.resize(bytes);
    return url;
}

bool endsParagraph(gunichar c) {
    return c == '\n' || c == '\r' || c == 0x2029;
}

// A break the field shows is a line end that is not part of its text: it is hidden.
bool isBreak(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const Gtk::TextIter& at) {
    Gtk::TextIter next = at;
    return next.forward_char() && buffer->get_text(at, next, false).empty();
}

// What the field shows, checked against what it must hold: its text byte for byte, paragraphs of
// at most kLongestPiece characters, and breaks (some, when `split`), each between two characters
// of one paragraph (never beside a line break or another break, which would show as an empty line,
// and never before a character that joins the one before it).
::testing::AssertionResult showsWhole(WholeTextArea& area, const std::string& expected,
                                      std::optional<bool> split = std::nullopt) {
    const std::string held = area.text();
    if (held != expected) {
        std::size_t first = 0;
        while (first < held.size() && first < expected.size() && held[first] == expected[first]) ++first;
        return ::testing::AssertionFailure() << "holds " << held.size() << " bytes of " << expected.size()
                                             << ", the first difference at byte " << first;
    }
    auto buffer = area.textView().get_buffer();
    std::size_t shown = 0;
    for (Gtk::TextIter line = buffer->begin();;) {
        Gtk::TextIter end = line;
        if (!end.ends_line()) end.forward_to_line_end();
        if (end.get_line_offset() > kLongest)
            return ::testing::AssertionFailure()
                   << "line " << line.get_line() << " shows " << end.get_line_offset() << " characters";
        if (isBreak(buffer, end)) {
            ++shown;
            Gtk::TextIter before = end;
            Gtk::TextIter after = end;
            after.forward_char();
            if (!before.backward_char() || after.is_end() || endsParagraph(before.get_char()) ||
                endsParagraph(after.get_char()) || isBreak(buffer, before) || isBreak(buffer, after) ||
                g_unichar_iszerowidth(after.get_char()))
                return ::testing::AssertionFailure() << "the break at character " << end.get_offset()
                                                     << " stands beside a line end or inside a character";
        }
        if (!line.forward_line()) break;
    }
    if (split && (shown > 0) != *split) return ::testing::AssertionFailure() << shown << " breaks shown";
    return ::testing::AssertionSuccess();
}

class WholeTextAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureGtk();
        window = std::make_unique<Gtk::Window>();
        window->set_child(area);
        window->set_default_size(420, 200);
        window->present();
        changes = area.signalChanged().connect([this] { ++changed; });
    }
    void TearDown() override {
        window->close();
        window.reset();
        test::drainMainContext();
    }
    Glib::RefPtr<Gtk::TextBuffer> buffer() { return area.textView().get_buffer(); }
    // The buffer's position before character `n` of the text it holds.
    Gtk::TextIter at(int n) {
        for (Gtk::TextIter line = buffer()->begin();;) {
            Gtk::TextIter end = line;
            if (!end.ends_line()) end.forward_to_line_end();
            if (n <= end.get_line_offset()) return buffer()->get_iter_at_offset(line.get_offset() + n);
            n -= end.get_line_offset() + (isBreak(buffer(), end) ? 0 : 1);
            if (!line.forward_line()) return buffer()->end();
        }
    }
    // How many bytes of the text come before `it`.
    std::size_t bytesBefore(const Gtk::TextIter& it) {
        return buffer()->get_text(buffer()->begin(), it, false).bytes();
    }
    // The first break the field shows after character `n` of its text.
    Gtk::TextIter breakAfter(int n) {
        Gtk::TextIter it = at(n);
        while (!it.is_end() && !isBreak(buffer(), it)) it.forward_char();
        return it;
    }
    // Runs a key binding of the view, as its key does.
    void press(const char* signal) { g_signal_emit_by_name(area.textView().gobj(), signal); }
    void pressDelete() {
        g_signal_emit_by_name(area.textView().gobj(), "delete-from-cursor", GTK_DELETE_CHARS, 1);
    }

    WholeTextArea area{3};
    std::unique_ptr<Gtk::Window> window;
    int changed = 0;
    ScopedConnection changes;
};

TEST_F(WholeTextAreaTest, ShowsEveryTextWholeInShortParagraphs) {
    const std::string longRun = address(3 * kLongest);
    struct Case {
        const char* name;
        std::string text;
        bool split;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"a short address", "https://example.com/a?b=c", false},
        {"a stretch as long as a paragraph may be", std::string(kLongest, 'a'), false},
        {"one character longer", std::string(kLongest + 1, 'a'), true},
        {"an address of 2 MiB", address(2 << 20), true},
        {"letters of two bytes", repeated("\u00e9", 300000), true},
        {"accents that join the letter before them", repeated("e\u0301", 3000), true},
        {"an emoji sequence", repeated("\U0001F469\u200D\U0001F4BB", 3000), true},
        {"line breaks of every kind between long stretches",
         longRun + "\n" + longRun + "\r\n" + longRun + "\r" + longRun + "\u2029" + longRun + "\n", true},
        {"empty lines around a long stretch", "\n\r\n\n" + longRun + "\n\n", true},
        {"short lines", repeated("otters hold hands\n", 5000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        area.setText(c.text);
        // A long text goes in over a few turns of the main loop; the field holds all of it at once.
        EXPECT_TRUE(area.text() == c.text);
        test::drainMainContext();
        EXPECT_TRUE(area.textView().get_editable());
        EXPECT_TRUE(showsWhole(area, c.text, c.split));
        EXPECT_EQ(WholeTextArea::breaksIn(c.text).empty(), !c.split);
    }
}

// A text set while a long one is still going in replaces it whole, and the field takes edits again;
// bytes that are not UTF-8, which no text field can show, show as the stores would write them.
TEST_F(WholeTextAreaTest, ASecondTextReplacesOneStillGoingIn) {
    area.setText(address(2 << 20));
    EXPECT_FALSE(area.textView().get_editable()) << "the field took edits before its text was in";
    area.setText("https://short.example/");
    EXPECT_EQ(area.text(), "https://short.example/");
    test::drainMainContext();
    EXPECT_TRUE(showsWhole(area, "https://short.example/", false));
    EXPECT_TRUE(area.textView().get_editable());

    area.setText("https://bytes.example/\xff\xfe");
    EXPECT_EQ(area.text(), "https://bytes.example/\uFFFD\uFFFD");
}

// Edits as the keyboard and the clipboard make them, anywhere in a long text: what the field holds
// after each is the text edited as a one-line field would edit it, and its paragraphs stay short.
TEST_F(WholeTextAreaTest, EditsKeepTheTextWholeAndTheParagraphsShort) {
    std::string text = address(200'000);
    area.setText(text);
    test::drainMainContext();
    ASSERT_TRUE(showsWhole(area, text));
    const std::string pasted = address(2 << 20);
    struct Edit {
        const char* name;
        std::function<void()> act;
        std::function<void()> expect;
    };
    std::size_t where = 0;
    std::size_t length = 0;
    const Edit edits[] = {
        {"a letter typed at the end",
         [&] {
             buffer()->place_cursor(buffer()->end());
             buffer()->insert_interactive_at_cursor("x");
         },
         [&] { text += "x"; }},
        {"2 MiB pasted in the middle",
         [&] {
             Gdk::Display::get_default()->get_clipboard()->set_text(pasted);
             buffer()->place_cursor(at(100'001));
             press("paste-clipboard");
             test::runUntil([&] { return area.text().size() == text.size() + pasted.size(); });
         },
         [&] { text.insert(100'001, pasted); }},
        {"a stretch across breaks deleted",
         [&] {
             buffer()->select_range(at(50'000), at(60'000));
             pressDelete();
         },
         [&] { text.erase(50'000, 10'000); }},
        {"Backspace just after a break",
         [&] {
             Gtk::TextIter after = breakAfter(70'000);
             after.forward_char();
             buffer()->place_cursor(after);
             where = bytesBefore(after);
             press("backspace");
         },
         [&] { text.erase(where - 1, 1); }},
        {"Delete just before a break",
         [&] {
             Gtk::TextIter before = breakAfter(80'000);
             buffer()->place_cursor(before);
             where = bytesBefore(before);
             pressDelete();
         },
         [&] { text.erase(where, 1); }},
        {"all of a paragraph between two breaks deleted",
         [&] {
             Gtk::TextIter first = breakAfter(90'000);
             first.forward_char();
             Gtk::TextIter second = first;
             while (!isBreak(buffer(), second)) second.forward_char();
             where = bytesBefore(first);
             length = bytesBefore(second) - where;
             buffer()->select_range(first, second);
             press("backspace");
         },
         [&] { text.erase(where, length); }},
        {"everything selected and typed over",
         [&] {
             buffer()->select_range(buffer()->begin(), buffer()->end());
             buffer()->erase_selection(true, true);
             buffer()->insert_interactive_at_cursor("https://short.example/");
         },
         [&] { text = "https://short.example/"; }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const int before = changed;
        edit.act();
        edit.expect();
        test::drainMainContext();
        EXPECT_TRUE(showsWhole(area, text));
        EXPECT_GT(changed, before) << "no change was told";
    }
}

// What is copied is the text: the breaks the field shows stay out of the clipboard.
TEST_F(WholeTextAreaTest, CopiesTheTextWithoutItsBreaks) {
    const std::string text = address(5 * WholeTextArea::kPiece);
    area.setText(text);
    test::drainMainContext();
    buffer()->select_range(at(1000), at(9000));
    press("copy-clipboard");
    std::optional<std::string> copied;
    Gdk::Display::get_default()->get_clipboard()->read_text_async(
        [&](const Glib::RefPtr<Gio::AsyncResult>& result) {
            copied = Gdk::Display::get_default()->get_clipboard()->read_text_finish(result).raw();
        });
    ASSERT_TRUE(test::runUntil([&] { return copied.has_value(); }));
    EXPECT_TRUE(*copied == text.substr(1000, 8000)) << "copied " << copied->size() << " bytes of 8000";
}

}  // namespace
}  // namespace nuvex
