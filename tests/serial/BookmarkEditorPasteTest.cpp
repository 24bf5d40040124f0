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

    using Field = std::function<Gtk::Entry&(BookmarkEditor&)>;
    const Field notes = [](BookmarkEditor& e) -> Gtk::Entry& { return e.notesField(); };
    const Field url = [](BookmarkEditor& e) -> Gtk::Entry& { return e.urlField(); };
    const Field title = [](BookmarkEditor& e) -> Gtk::Entry& { return e.titleField(); };
    const Field tags = [](BookmarkEditor& e) -> Gtk::Entry& { return e.tagsField(); };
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
        Gtk::Entry& field = c.field(*editor);
        ASSERT_TRUE(paste(field, c.pasted));
        EXPECT_TRUE(runUntil([&] { return field.get_text().raw() == c.pasted; }, std::chrono::seconds(5)))
            << "the field holds " << field.get_text().bytes() << " of " << c.pasted.size() << " bytes";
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
            EXPECT_TRUE(field.get_text().raw() == c.pasted)
                << "the editor keeps " << field.get_text().bytes() << " of " << c.pasted.size() << " bytes";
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

}  // namespace
}  // namespace nuvex
