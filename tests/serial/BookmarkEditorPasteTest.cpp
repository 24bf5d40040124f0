#include <gdkmm/clipboard.h>
#include <gdkmm/display.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "design/ThemeEngine.h"
#include "features/BookmarksService.h"
#include "support/MainLoop.h"
#include "support/TempHome.h"
#include "support/ui/FixedFilePicker.h"
#include "support/ui/Gtk.h"
#include "support/ui/UserInput.h"
#include "support/ui/WindowCapture.h"
#include "util/StoreBounds.h"
#include "views/ThemeStyle.h"
#include "views/library/BookmarksManagerView.h"

namespace nuvex {
namespace {

using test::runUntil;

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The texts of the labels shown in `widget`, one a line.
std::string labelsShownIn(Gtk::Widget& widget) {
    std::string out;
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (!child->get_mapped()) continue;
        if (auto* label = dynamic_cast<Gtk::Label*>(child)) out += label->get_text().raw() + "\n";
        out += labelsShownIn(*child);
    }
    return out;
}

// What an editor's field holds: an entry's text, or the whole text of a field of several lines.
std::string textOf(Gtk::Widget& field) {
    if (auto* area = dynamic_cast<WholeTextArea*>(&field)) return area->text();
    return static_cast<Gtk::Entry&>(field).get_text().raw();
}

// The favorites sheet in a window, its editor used as a user uses it: a click on the pencil, a
// click in a field, Ctrl+A and Ctrl+V to paste what the clipboard holds, a click on Save.
class BookmarkEditorPasteTest : public test::TempHomeTest {
protected:
    void SetUp() override { test::ensureGtk(); }
    void TearDown() override {
        if (window) window->close();
        window.reset();
        test::settleMainContext();
        store.flush();
        theme.flush();
    }

    BookmarksManagerView& show() {
        window = std::make_unique<Gtk::Window>();
        window->add_css_class("nuvex-sheet");
        view = Gtk::make_managed<BookmarksManagerView>(
            store, [](const std::string&) {}, [] {}, picker);
        window->set_child(*view);
        EXPECT_TRUE(test::showAndSettle(*window, 640, 600));
        return *view;
    }

    // Opens the editor on the row at `index` with a click on its pencil, once the row is drawn: a
    // change of the store lays the list's rows out again in a later frame.
    BookmarkEditor* openEditor(std::size_t index) {
        test::settleMainContext();
        BookmarkRow* row = nullptr;
        if (!runUntil([&] { return (row = view->row(index)) && row->editButton().get_width() > 0; }))
            return nullptr;
        test::waitForPaint(*window);
        if (!test::clickWidget(row->editButton())) return nullptr;
        if (!runUntil([&] { return view->editor() && view->editorWindow()->get_mapped(); })) return nullptr;
        test::waitForPaint(*view->editorWindow());
        return view->editor();
    }

    // Pastes `text` over everything in `field`, with the keys a user presses.
    bool paste(Gtk::Widget& field, const std::string& text) {
        Gdk::Display::get_default()->get_clipboard()->set_text(text);
        Gtk::Window& editor = *view->editorWindow();
        if (!test::clickWidget(field) || !test::pressKeys(editor, "<Control>a") ||
            !test::pressKeys(editor, "<Control>v"))
            return false;
        test::settleMainContext();
        return true;
    }

    BookmarksService store{dataHome() / "bookmarks.json"};
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    test::FixedFilePicker picker;
    std::unique_ptr<Gtk::Window> window;
    BookmarksManagerView* view = nullptr;
};

// What is pasted into a field of the editor and saved is kept whole up to what the store keeps;
// past that, the editor stays open, says the store's reason and keeps the whole text. A field not
// touched keeps its stored text whole, however long, and the folder and date pass through.
TEST_F(BookmarkEditorPasteTest, WhatIsPastedIsSavedWholeOrRefusedWithTheReasonAndKeptInTheEditor) {
    if (!test::canPressKeys()) GTEST_SKIP() << "no XTEST display";
    const std::string storedAddress = "https://stored.example/?q=" + std::string(100000, 'a');
    ASSERT_TRUE(store.toggle("Stored", storedAddress));
    Bookmark seeded = store.bookmarks().front();
    seeded.folderID = Uuid::random();
    seeded.createdAt = Date::fromReference(123456.5);
    ASSERT_TRUE(store.update(seeded));
    BookmarksManagerView& v = show();

    using Field = std::function<Gtk::Widget&(BookmarkEditor&)>;
    const Field notes = [](BookmarkEditor& e) -> Gtk::Widget& { return e.notesField(); };
    const Field url = [](BookmarkEditor& e) -> Gtk::Widget& { return e.urlField(); };
    const Field title = [](BookmarkEditor& e) -> Gtk::Widget& { return e.titleField(); };
    const Field tags = [](BookmarkEditor& e) -> Gtk::Widget& { return e.tagsField(); };
    struct Case {
        const char* name;
        Field field;
        std::string pasted;
        std::string refusal;  // empty when the text is kept
        std::function<std::string(const Bookmark&)> stored;
    };
    const Case cases[] = {
        {"notes of 64 KiB (32,768 \u00e9)", notes, repeated("\u00e9", 32768), "",
         [](const Bookmark& b) { return b.notes; }},
        {"notes of 80,000 bytes (40,000 \u00e9)", notes, repeated("\u00e9", 40000),
         "Could not save the bookmark: The notes are longer than 64 KiB.",
         [](const Bookmark& b) { return b.notes; }},
        {"an address of 100,000 bytes", url, "https://pasted.example/?q=" + std::string(100000, 'u'), "",
         [](const Bookmark& b) { return b.url; }},
        {"a title of 2 KiB (1,024 \u00e9)", title, repeated("\u00e9", 1024), "",
         [](const Bookmark& b) { return b.title; }},
        {"a title of 3,000 bytes", title, std::string(3000, 't'),
         "Could not save the bookmark: The title is longer than 2 KiB.",
         [](const Bookmark& b) { return b.title; }},
        {"tags of 5,000 bytes", tags, repeated("tag, ", 1000),
         "Could not save the bookmark: The tags are longer than 4 KiB.",
         [](const Bookmark& b) { return BookmarksManager::joinTags(b.tags); }},
    };
    std::string address = storedAddress;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bookmark before = store.bookmarks().front();
        BookmarkEditor* editor = openEditor(0);
        ASSERT_NE(editor, nullptr);
        Gtk::Widget& field = c.field(*editor);
        ASSERT_TRUE(paste(field, c.pasted));
        EXPECT_TRUE(runUntil([&] { return textOf(field) == c.pasted; }, std::chrono::seconds(5)))
            << "the field holds " << textOf(field).size() << " of " << c.pasted.size() << " bytes";
        ASSERT_TRUE(test::clickWidget(editor->saveButton()));
        test::settleMainContext();
        if (c.refusal.empty()) {
            EXPECT_TRUE(runUntil([&] { return v.editor() == nullptr; })) << "the editor stayed open";
            const std::string saved = c.stored(store.bookmarks().front());
            EXPECT_TRUE(saved == c.pasted)
                << "saved " << saved.size() << " of " << c.pasted.size() << " bytes";
        } else if (v.editor() != editor) {
            ADD_FAILURE() << "the editor closed; the store holds "
                          << c.stored(store.bookmarks().front()).size() << " of " << c.pasted.size()
                          << " bytes";
        } else {
            EXPECT_NE(labelsShownIn(*v.editorWindow()).find(c.refusal), std::string::npos)
                << "the editor shows:\n"
                << labelsShownIn(*v.editorWindow());
            EXPECT_TRUE(textOf(field) == c.pasted)
                << "the editor keeps " << textOf(field).size() << " of " << c.pasted.size() << " bytes";
            EXPECT_TRUE(store.bookmarks().front() == before) << "the store changed";
            ASSERT_TRUE(test::clickWidget(editor->cancelButton()));
            EXPECT_TRUE(runUntil([&] { return v.editor() == nullptr; }));
        }
        const Bookmark& after = store.bookmarks().front();
        EXPECT_EQ(after.folderID, seeded.folderID);
        EXPECT_EQ(after.createdAt, seeded.createdAt);
        if (c.refusal.empty() && c.stored(after) == after.url) address = c.pasted;
        EXPECT_TRUE(after.url == address)
            << "the address holds " << after.url.size() << " of " << address.size() << " bytes";
    }
}

// An address or notes as long as the store keeps them show whole in the editor; a letter typed at
// the end with the keyboard is saved with all the rest, by Return or by Save. One letter past the
// store's bound is refused: the editor stays open, says why and keeps every byte typed.
TEST_F(BookmarkEditorPasteTest, ALetterTypedAtTheEndOfTheLongestTextIsSavedWholeOrRefusedAndKept) {
    if (!test::canPressKeys()) GTEST_SKIP() << "no XTEST display";
    const std::size_t addressBound = BookmarksService::kMaxAddressBytes;
    const std::size_t notesBound = BookmarksService::kMaxNotesBytes;
    auto address = [](std::size_t bytes) {
        std::string url = "https://long.example/?q=";
        for (std::size_t i = 0; url.size() < bytes; ++i) url += "otters-hold-hands/"[i % 18];
        url.resize(bytes);
        return url;
    };
    // Notes in words and lines, with a two-byte character at the end, that take `bytes` as the store
    // counts them (a line break takes two in its file).
    auto notes = [](std::size_t bytes) {
        std::string text;
        for (int i = 0; storebounds::textBytes(text) + 2 < bytes; ++i)
            text += i % 50 == 49 ? "\n" : "otters sleep ";
        while (storebounds::textBytes(text) + 2 > bytes) text.pop_back();
        while (storebounds::textBytes(text) + 2 < bytes) text += ' ';
        return text + "\u00e9";
    };
    enum class Save { byReturn, byButton };
    struct Case {
        const char* name;
        bool url;  // else the notes
        std::string stored;
        Save save;
        std::string refusal;  // empty when the text is kept
    };
    const Case cases[] = {
        {"an address one byte short of 2 MiB", true, address(addressBound - 1), Save::byReturn, ""},
        {"an address of 2 MiB", true, address(addressBound), Save::byReturn,
         "Could not save the bookmark: The address is longer than 2 MiB."},
        {"notes one byte short of 64 KiB", false, notes(notesBound - 1), Save::byButton, ""},
        {"notes of 64 KiB", false, notes(notesBound), Save::byReturn,
         "Could not save the bookmark: The notes are longer than 64 KiB."},
    };
    ASSERT_TRUE(store.toggle("Long", "https://long.example/"));
    BookmarksManagerView& v = show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bookmark seeded = store.bookmarks().front();
        (c.url ? seeded.url : seeded.notes) = c.stored;
        ASSERT_TRUE(store.update(seeded));
        const Bookmark before = store.bookmarks().front();
        BookmarkEditor* editor = openEditor(0);
        ASSERT_NE(editor, nullptr);
        Gtk::Widget& field = c.url ? static_cast<Gtk::Widget&>(editor->urlField()) : editor->notesField();
        ASSERT_TRUE(textOf(field) == c.stored)
            << "the field holds " << textOf(field).size() << " of " << c.stored.size() << " bytes";

        Gtk::Window& sheet = *v.editorWindow();
        ASSERT_TRUE(test::clickWidget(field));
        ASSERT_TRUE(test::pressKeys(sheet, "<Control>End"));
        ASSERT_TRUE(test::typeText(sheet, "x"));
        const std::string typed = c.stored + "x";
        EXPECT_TRUE(runUntil([&] { return textOf(field) == typed; }))
            << "the field holds " << textOf(field).size() << " bytes, ending \""
            << textOf(field).substr(textOf(field).size() - std::min<std::size_t>(20, textOf(field).size()))
            << "\"";
        if (c.save == Save::byReturn)
            ASSERT_TRUE(test::pressKeys(sheet, "Return"));
        else
            ASSERT_TRUE(test::clickWidget(editor->saveButton()));
        test::settleMainContext();

        const Bookmark& after = store.bookmarks().front();
        const std::string& saved = c.url ? after.url : after.notes;
        if (c.refusal.empty()) {
            EXPECT_TRUE(runUntil([&] { return v.editor() == nullptr; })) << "the editor stayed open";
            EXPECT_TRUE(saved == typed) << "saved " << saved.size() << " of " << typed.size() << " bytes";
            EXPECT_EQ(c.url ? after.notes : after.url, c.url ? before.notes : before.url);
            continue;
        }
        ASSERT_EQ(v.editor(), editor)
            << "the editor closed; the store holds " << saved.size() << " of " << typed.size() << " bytes";
        EXPECT_NE(labelsShownIn(sheet).find(c.refusal), std::string::npos)
            << "the editor shows:\n" << labelsShownIn(sheet);
        EXPECT_TRUE(textOf(field) == typed)
            << "the editor keeps " << textOf(field).size() << " of " << typed.size() << " bytes";
        EXPECT_TRUE(after == before) << "the store changed";
        ASSERT_TRUE(test::pressKeys(sheet, "Escape"));
        EXPECT_TRUE(runUntil([&] { return v.editor() == nullptr; })) << "Escape left the editor open";
        EXPECT_TRUE(store.bookmarks().front() == before) << "Escape changed the store";
    }
}

}  // namespace
}  // namespace nuvex
