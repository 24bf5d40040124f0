#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "design/ThemeEngine.h"
#include "features/BookmarksService.h"
#include "support/MainLoop.h"
#include "support/TempHome.h"
#include "support/ui/FixedFilePicker.h"
#include "support/ui/Gtk.h"
#include "support/ui/PointerClick.h"
#include "support/ui/WindowCapture.h"
#include "views/ThemeStyle.h"
#include "views/library/BookmarksManagerView.h"

namespace nuvex {
namespace {

using test::FixedFilePicker;

class BookmarksManagerViewTest : public test::TempHomeTest {
protected:
    void SetUp() override { test::ensureGtk(); }
    void TearDown() override {
        if (window) window->close();
        window.reset();
        test::drainMainContext();
        store.flush();
        theme.flush();
    }

    void seed() {
        store.toggle("Recipes for every day", "https://food.example/");
        store.toggle("Maps <b>not markup</b>", "https://maps.example/world");
        store.toggle("News", "https://news.example/");
        // A plain bookmark (off the bar) with tags, as an import and an edit leave it.
        Bookmark maps = store.bookmarks()[1];
        maps.onBar = false;
        maps.tags = {"travel", "reading list"};
        store.update(maps);
    }
    BookmarksManagerView& show() {
        window = std::make_unique<Gtk::Window>();
        window->add_css_class("nuvex-sheet");
        view = Gtk::make_managed<BookmarksManagerView>(
            store, [this](const std::string& url) { opened.push_back(url); }, [this] { ++dismissed; }, picker);
        window->set_child(*view);
        EXPECT_TRUE(test::showAndSettle(*window, 640, 600));
        return *view;
    }
    void capture(const std::string& name) { EXPECT_FALSE(test::captureWindow(*window, name).empty()); }
    // An import or export runs off the main thread and ends later, as the sheet shows.
    bool fileJobEnds() {
        return test::runUntil([&] { return !view->progressRow().get_visible(); });
    }
    // Clicks the row's content where `target` is, as the pointer would.
    void clickRowAt(BookmarkRow& row, Gtk::Widget& target) {
        double x = 0;
        double y = 0;
        ASSERT_TRUE(test::centreIn(target, row.content(), x, y));
        ASSERT_EQ(test::pointerClickAt(row.content(), x, y), 1);
    }

    BookmarksService store{dataHome() / "bookmarks.json"};
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    FixedFilePicker picker;
    std::unique_ptr<Gtk::Window> window;
    BookmarksManagerView* view = nullptr;
    std::vector<std::string> opened;
    int dismissed = 0;
};

TEST_F(BookmarksManagerViewTest, ListsTheBookmarksAsPlainTextAndTheEmptyTextOnlyForAnEmptyStore) {
    seed();
    auto& v = show();
    ASSERT_EQ(v.list().count(), 3u);
    BookmarkRow* maps = v.row(1);
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->title().get_text().raw(), "Maps <b>not markup</b>");
    EXPECT_FALSE(maps->title().get_use_markup());
    EXPECT_EQ(maps->address().get_text().raw(), "https://maps.example/world");
    EXPECT_EQ(maps->tags().get_text().raw(), "travel, reading list");
    EXPECT_TRUE(maps->tags().get_visible());
    EXPECT_FALSE(v.row(0)->tags().get_visible());
    EXPECT_TRUE(v.row(0)->icon().has_css_class("nuvex-accent-glyph"));  // on the bar: the filled star
    EXPECT_TRUE(maps->icon().has_css_class("nuvex-glyph-tertiary"));
    EXPECT_FALSE(v.emptyText().get_visible());
    capture("bookmarks-manager");

    v.searchField().set_text("nothing like this");
    EXPECT_EQ(v.list().count(), 0u);
    EXPECT_FALSE(v.emptyText().get_visible());
    v.searchField().set_text("  ");
    EXPECT_EQ(v.list().count(), 3u);

    // Deleting the only match of a search empties the list; the empty text waits for an empty store.
    v.searchField().set_text("news");
    test::settleMainContext();
    ASSERT_NE(v.row(0), nullptr);
    test::click(v.row(0)->deleteButton());
    EXPECT_EQ(v.list().count(), 0u);
    EXPECT_FALSE(v.emptyText().get_visible());
    v.searchField().set_text("");
    for (int i = 0; i < 2; ++i) {
        test::settleMainContext();
        ASSERT_NE(v.row(0), nullptr) << i;
        test::click(v.row(0)->deleteButton());
    }
    EXPECT_TRUE(store.bookmarks().empty());
    EXPECT_TRUE(v.emptyText().get_visible());
    EXPECT_EQ(v.emptyText().get_text().raw(), "No favorites yet \u2014 bookmark a page with Ctrl+D");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(dismissed, 0);
    capture("bookmarks-manager-empty");
}

TEST_F(BookmarksManagerViewTest, TheRowsButtonsNeverOpenTheBookmarkAndTheRestOfTheRowDoes) {
    seed();
    auto& v = show();
    BookmarkRow* row = v.row(1);
    ASSERT_NE(row, nullptr);

    clickRowAt(*row, row->editButton());
    clickRowAt(*row, row->deleteButton());
    test::click(row->editButton());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(dismissed, 0);
    ASSERT_NE(v.editor(), nullptr);
    test::click(v.editor()->cancelButton());
    test::settleMainContext();
    EXPECT_EQ(v.editor(), nullptr);

    clickRowAt(*row, row->title());
    EXPECT_EQ(opened, std::vector<std::string>{"https://maps.example/world"});
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(store.bookmarks().size(), 3u);

    // Return on a focused row opens it as a click does.
    g_signal_emit_by_name(v.list().listView().gobj(), "activate", 2u);
    EXPECT_EQ(opened.back(), "https://food.example/");
    EXPECT_EQ(dismissed, 2);
}

TEST_F(BookmarksManagerViewTest, CancelLeavesTheStoreAndReturnSaves) {
    seed();
    auto& v = show();
    const Bookmark before = store.bookmarks()[1];
    test::click(v.row(1)->editButton());
    BookmarkEditor* editor = v.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleField().get_text().raw(), before.title);
    EXPECT_EQ(editor->tagsField().get_text().raw(), "travel, reading list");
    EXPECT_FALSE(editor->onBarSwitch().get_active());
    ASSERT_NE(v.editorWindow(), nullptr);
    EXPECT_EQ(v.editorWindow()->get_transient_for(), window.get());
    EXPECT_TRUE(v.editorWindow()->get_modal());
    ASSERT_TRUE(test::waitForPaint(*v.editorWindow()));
    EXPECT_FALSE(test::captureWindow(*v.editorWindow(), "bookmarks-editor").empty());

    editor->titleField().set_text("Typed then cancelled");
    editor->onBarSwitch().set_active(true);
    test::click(editor->cancelButton());
    test::settleMainContext();
    EXPECT_EQ(store.bookmarks()[1], before);

    // Closing the editor's window is a cancel too.
    test::click(v.row(1)->editButton());
    ASSERT_NE(v.editor(), nullptr);
    v.editor()->titleField().set_text("Typed then closed");
    v.editorWindow()->close();
    test::settleMainContext();
    EXPECT_EQ(v.editor(), nullptr);
    EXPECT_FALSE(v.manager().editing());
    EXPECT_EQ(store.bookmarks()[1], before);

    test::click(v.row(1)->editButton());
    editor = v.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleField().get_text().raw(), before.title);  // a fresh copy, not the dropped one
    editor->titleField().set_text("World maps");
    editor->tagsField().set_text(" maps ,, atlas,  ");
    editor->notesField().signalActivate().emit();  // what Return in the field does
    test::settleMainContext();
    EXPECT_EQ(v.editor(), nullptr);
    EXPECT_EQ(store.bookmarks()[1].title, "World maps");
    EXPECT_EQ(store.bookmarks()[1].tags, (std::vector<std::string>{"maps", "atlas"}));
    EXPECT_EQ(v.row(1)->title().get_text().raw(), "World maps");
    EXPECT_EQ(v.row(1)->tags().get_text().raw(), "maps, atlas");
}

TEST_F(BookmarksManagerViewTest, ImportAndExportGoThroughThePickerAndSayWhatFailed) {
    seed();
    auto& v = show();
    test::writeFile(dataHome() / "import.html",
                    "<DT><A HREF=\"https://news.example/\">again</A>\n<DT><A HREF=\"https://b.example/\">B</A>\n"
                    "<DT><A HREF=\"javascript:alert(1)\">script</A>\n<DT><A HREF=\"https://a.example/\">A</A>\n");

    picker.answerWith(std::nullopt);
    test::click(v.importButton());
    EXPECT_EQ(store.bookmarks().size(), 3u);

    picker.answerWith((dataHome() / "import.html").string());
    test::click(v.importButton());
    ASSERT_TRUE(fileJobEnds());
    ASSERT_EQ(v.list().count(), 5u);
    test::settleMainContext();
    ASSERT_NE(v.row(4), nullptr);
    EXPECT_EQ(v.row(3)->address().get_text().raw(), "https://b.example/");
    EXPECT_EQ(v.row(4)->address().get_text().raw(), "https://a.example/");
    EXPECT_FALSE(v.problemText().get_visible());

    picker.answerWith((dataHome() / "no-such.html").string());
    test::click(v.importButton());
    ASSERT_TRUE(fileJobEnds());
    EXPECT_TRUE(v.problemText().get_visible());
    EXPECT_EQ(v.problemText().get_text().raw().rfind("Could not import: ", 0), 0u);
    capture("bookmarks-manager-import-failed");

    picker.answerWith((dataHome() / "exported.html").string());
    test::click(v.exportButton());
    ASSERT_TRUE(fileJobEnds());
    EXPECT_FALSE(v.problemText().get_visible());
    const std::string written = test::readFile(dataHome() / "exported.html");
    EXPECT_NE(written.find("https://a.example/"), std::string::npos);

    ASSERT_EQ(picker.requests().size(), 4u);
    EXPECT_FALSE(picker.requests()[0].save);
    EXPECT_EQ(picker.requests()[0].filter.patterns, (std::vector<std::string>{"*.html", "*.htm"}));
    EXPECT_TRUE(picker.requests()[3].save);
    EXPECT_EQ(picker.requests()[3].suggestedName, "kelvo-nuvex-bookmarks.html");
    EXPECT_TRUE(opened.empty());
}

// An import not added whole says, under the list, what it did not add.
TEST_F(BookmarksManagerViewTest, AnImportNotAddedWholeSaysWhatWasNotAdded) {
    seed();
    auto& v = show();
    test::writeFile(dataHome() / "long.html",
                    "<DT><A HREF=\"https://fine.example/\">Fine</A>\n<DT><A HREF=\"https://long.example/?" +
                        std::string(BookmarksService::kMaxAddressBytes, 'q') + "\">Long</A>\n");
    picker.answerWith((dataHome() / "long.html").string());
    test::click(v.importButton());
    ASSERT_TRUE(fileJobEnds());
    test::settleMainContext();
    EXPECT_EQ(store.bookmarks().back().url, "https://fine.example/");
    EXPECT_TRUE(v.problemText().get_visible());
    EXPECT_EQ(
        v.problemText().get_text().raw(),
        "Not all of \u201clong.html\u201d was imported. 1 link was not added for an address longer than "
        "2 MiB (the first: \u201chttps://long.example/?" +
            std::string(58, 'q') + "\u2026\u201d).");
    capture("bookmarks-manager-import-not-whole");
}

}  // namespace
}  // namespace nuvex
