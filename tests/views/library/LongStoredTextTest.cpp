#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "views/TabsFixture.h"
#include "design/ThemeEngine.h"
#include "features/BookmarkFiles.h"
#include "features/BookmarksService.h"
#include "features/HistoryService.h"
#include "support/MainLoop.h"
#include "support/ManualClock.h"
#include "support/ui/AccessibleTree.h"
#include "support/ui/FixedFilePicker.h"
#include "support/ui/PointerClick.h"
#include "support/ui/WindowCapture.h"
#include "util/Utf8.h"
#include "views/TextTrim.h"
#include "views/ThemeStyle.h"
#include "views/browser/BookmarksBarView.h"
#include "views/browser/TabBarView.h"
#include "views/browser/TabChip.h"
#include "views/browser/VerticalTabBarView.h"
#include "views/browser/VerticalTabRow.h"
#include "views/library/BookmarksManagerView.h"
#include "views/library/HistoryView.h"

namespace nuvex {
namespace {

// Whether `shown` is how a label shows the stored text: all of it when it is short, else its start
// and an ellipsis, never more than kShownChars characters of it.
::testing::AssertionResult showsStartOf(const std::string& shown, const std::string& stored) {
    const std::string ellipsis = "\u2026";
    if (utf8::codePointCount(stored) <= kShownChars) {
        if (shown == stored) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "a short text was not shown whole: \"" << shown << "\"";
    }
    if (!shown.ends_with(ellipsis))
        return ::testing::AssertionFailure() << "no ellipsis after " << shown.size() << " bytes of "
                                             << stored.size();
    const std::string start = shown.substr(0, shown.size() - ellipsis.size());
    if (!stored.starts_with(start)) return ::testing::AssertionFailure() << "not the start of the text";
    if (utf8::codePointCount(start) > kShownChars)
        return ::testing::AssertionFailure() << utf8::codePointCount(start) << " characters shown";
    return ::testing::AssertionSuccess();
}

std::string longTitle(std::size_t bytes) {
    std::string title = "Otters ";
    while (title.size() < bytes) title += "hold hands while they sleep, ";
    title.resize(bytes);
    return title;
}

std::string longAddress(const std::string& name, std::size_t bytes) {
    std::string url = "https://" + name + ".example/?q=";
    url.resize(bytes, 'q');
    return url;
}

// Titles and addresses as long as the stores keep them, in every place that shows one.
class LongStoredTextTest : public test::TabsFixture {
protected:
    void TearDown() override {
        for (auto& window : windows) window->close();
        windows.clear();
        test::drainMainContext();
        bookmarks.flush();
        history.flush();
        theme.flush();
    }
    Gtk::Window& show(Gtk::Widget& content, int width, int height) {
        auto& window = *windows.emplace_back(std::make_unique<Gtk::Window>());
        window.add_css_class("nuvex-sheet");
        window.set_child(content);
        EXPECT_TRUE(test::showAndSettle(window, width, height));
        return window;
    }

    // Two favorites at the bounds: a 2 KiB title over an address an editor field still holds, with
    // tags and notes; and an address of 2 MiB, titled by its start.
    void seedFavorites() {
        ASSERT_TRUE(bookmarks.toggle("", addressAtBound));
        ASSERT_TRUE(bookmarks.toggle(title, address));
        Bookmark edited = bookmarks.bookmarks()[0];
        edited.tags = {longTitle(2000), "maps"};
        edited.notes = longTitle(60'000);
        ASSERT_TRUE(bookmarks.update(edited));
    }

    const std::string title = longTitle(BookmarksService::kMaxTitleBytes);
    const std::string address = longAddress("fits-a-field", 60'000);
    const std::string addressAtBound = longAddress("at-the-bound", BookmarksService::kMaxAddressBytes);
    BookmarksService bookmarks{dataHome() / "bookmarks.json"};
    test::ManualClock clock;
    HistoryService history{dataHome() / "history.json", LocalTime{clock.clock(), "Europe/Paris", "en_US"}};
    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    test::FixedFilePicker picker;
    std::vector<std::unique_ptr<Gtk::Window>> windows;
};

TEST_F(LongStoredTextTest, TheFavoritesRowsShowABoundedStartAndTheEditorTheWholeText) {
    seedFavorites();
    auto* sheet = Gtk::make_managed<BookmarksManagerView>(bookmarks, [](const std::string&) {}, [] {}, picker);
    show(*sheet, 640, 600);
    ASSERT_EQ(sheet->list().count(), 2u);
    const Bookmark& stored = bookmarks.bookmarks()[0];
    const Bookmark& atBound = bookmarks.bookmarks()[1];
    BookmarkRow* row = sheet->row(0);
    BookmarkRow* rowAtBound = sheet->row(1);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(rowAtBound, nullptr);
    struct Place {
        const char* name;
        Gtk::Label& label;
        std::string stored;
    };
    const std::vector<Place> places{
        {"title", row->title(), stored.title},
        {"address", row->address(), stored.url},
        {"tags", row->tags(), BookmarksManager::joinTags(stored.tags)},
        {"title at the bound", rowAtBound->title(), atBound.title},
        {"address at the bound", rowAtBound->address(), atBound.url},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        EXPECT_TRUE(showsStartOf(place.label.get_text(), place.stored));
    }

    // The editor shows all of each text, to be changed and saved whole.
    test::click(row->editButton());
    ASSERT_TRUE(test::runUntil([&] { return sheet->editor() != nullptr; }));
    BookmarkEditor& editor = *sheet->editor();
    EXPECT_EQ(editor.titleField().get_text().raw(), stored.title);
    EXPECT_EQ(editor.urlField().text(), stored.url);
    EXPECT_EQ(editor.tagsField().get_text().raw(), BookmarksManager::joinTags(stored.tags));
    EXPECT_EQ(editor.notesField().text(), stored.notes);
    test::click(editor.saveButton());
    EXPECT_EQ(bookmarks.bookmarks()[0], stored) << "saving the editor untouched changes nothing";
}

TEST_F(LongStoredTextTest, TheBarHistoryAndTabsShowABoundedStart) {
    seedFavorites();
    BookmarksBarView bar(bookmarks, [](const std::string&) {});
    ASSERT_EQ(bar.chips().size(), 2u);
    auto chipLabel = [](Gtk::Button& chip) -> std::string {
        for (Gtk::Widget* child = chip.get_child()->get_first_child(); child; child = child->get_next_sibling())
            if (auto* label = dynamic_cast<Gtk::Label*>(child)) return label->get_text();
        return "";
    };

    // A visit from before the history's bounds, kept by a file an older build wrote.
    const std::string host = std::string(8000, 'h') + ".example";
    history.modifyEntries([&](std::vector<HistoryEntry>& entries) {
        entries.push_back({Uuid::random(), "https://" + host + "/", title, clock.clock()(), 1});
    });
    HistorySheet::AISources sources;
    sources.model = [] { return std::optional<AIModel>(); };
    sources.apiKey = [](ProviderID) { return Result<std::string>::failure("none"); };
    auto* sheet = Gtk::make_managed<HistoryView>(history, std::move(sources), [](const std::string&) {}, [] {});
    show(*sheet, 660, 620);
    HistoryRow* visit = sheet->row(1);
    ASSERT_NE(visit, nullptr);

    // A page may name itself at any length.
    const std::string pageTitle = longTitle(100'000);
    pages.titles = {{"https://long.test/", pageTitle}};
    auto tabs = makeTabs();
    open(*tabs, "https://long.test/");
    ASSERT_EQ(tabs->activeTab()->title.get(), pageTitle);
    TabBarView strip(*tabs);
    VerticalTabBarView column(*tabs, theme, [] {});
    ASSERT_EQ(strip.chips().size(), 1u);
    ASSERT_EQ(column.rows().size(), 1u);
    TabChip& chip = *strip.chips()[0];

    struct Place {
        const char* name;
        std::string shown;
        std::string stored;
    };
    const std::vector<Place> places{
        {"bar chip", chipLabel(*bar.chips()[0]), bookmarks.bookmarks()[0].title},
        {"bar chip's tooltip", bar.chips()[0]->get_tooltip_text(), bookmarks.bookmarks()[0].url},
        {"bar chip at the bound's tooltip", bar.chips()[1]->get_tooltip_text(), addressAtBound},
        {"history title", visit->title().get_text(), title},
        {"history site", visit->site().get_text(), host},
        {"tab chip", chip.titleLabel().get_text(), pageTitle},
        {"tab chip's tooltip", chip.get_tooltip_text(), pageTitle},
        {"vertical tab row", column.rows()[0]->titleLabel().get_text(), pageTitle},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        EXPECT_TRUE(showsStartOf(place.shown, place.stored));
    }
}

// An import of a file of long links shows which file it reads and how far, a file asked for
// meanwhile waits its turn, and the rows arrive when it ends; closing the sheet on the way loses
// nothing.
TEST_F(LongStoredTextTest, AnImportShowsItsProgressAndItsFilesWaitTheirTurn) {
    auto write = [&](const std::string& name, int links, std::size_t bytes) {
        std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
        for (int i = 0; i < links; ++i)
            html += "<DT><A HREF=\"" + longAddress(name + std::to_string(i), bytes) + "\">" + name + " " +
                    std::to_string(i) + "</A>\n";
        test::writeFile(dataHome() / (name + ".html"), html);
        return (dataHome() / (name + ".html")).string();
    };
    const std::string large = write("large", 200, 100'000);
    const std::string small = write("small", 3, 100);
    auto* sheet = Gtk::make_managed<BookmarksManagerView>(bookmarks, [](const std::string&) {}, [] {}, picker);
    Gtk::Window& window = show(*sheet, 640, 600);
    EXPECT_FALSE(sheet->progressRow().get_visible());

    picker.answerWith(large);
    test::click(sheet->importButton());
    EXPECT_TRUE(sheet->progressRow().get_visible());
    EXPECT_EQ(sheet->progressText().get_text().raw(), "Importing \u201clarge.html\u201d\u2026");
    EXPECT_EQ(sheet->progressBar().get_fraction(), 0.0);
    picker.answerWith(small);
    test::click(sheet->importButton());
    EXPECT_EQ(sheet->progressText().get_text().raw(), "Importing \u201clarge.html\u201d\u2026 (1 more file waiting)");
    EXPECT_EQ(bookmarks.bookmarks().size(), 0u);
    test::captureWindow(window, "long-text-import-under-way");

    ASSERT_TRUE(test::runUntil([&] { return !sheet->progressRow().get_visible(); }, std::chrono::minutes(2)));
    EXPECT_EQ(sheet->list().count(), 203u);
    EXPECT_FALSE(sheet->problemText().get_visible());

    // The sheet goes while a file is read; the file is added all the same.
    picker.answerWith(write("later", 100, 100'000));
    test::click(sheet->importButton());
    EXPECT_TRUE(sheet->progressRow().get_visible());
    windows.back()->close();
    windows.clear();
    test::drainMainContext();
    ASSERT_TRUE(test::runUntil([&] { return !bookmarks.files().progress().get(); }, std::chrono::minutes(2)));
    EXPECT_EQ(bookmarks.bookmarks().size(), 303u);
}

// What a screen reader hears of the same places: names made of a stored text carry its start.
TEST_F(LongStoredTextTest, NamesReadOutCarryABoundedStart) {
    seedFavorites();
    auto* sheet = Gtk::make_managed<BookmarksManagerView>(bookmarks, [](const std::string&) {}, [] {}, picker);
    show(*sheet, 640, 600);
    auto* bar = Gtk::make_managed<BookmarksBarView>(bookmarks, [](const std::string&) {});
    show(*bar, 900, 40);
    pages.titles = {{"https://long.test/", longTitle(100'000)}};
    auto tabs = makeTabs();
    open(*tabs, "https://long.test/");
    auto* strip = Gtk::make_managed<TabBarView>(*tabs);
    show(*strip, 900, 40);
    auto* column = Gtk::make_managed<VerticalTabBarView>(*tabs, theme, [] {});
    show(*column, 240, 400);

    const test::AccessibleTree tree = test::readAccessibleTree();
    ASSERT_EQ(tree.error, "") << "the accessibility tree could not be read";
    // "Delete “…”" adds a few characters to the start of the text.
    constexpr std::size_t kLongestName = kShownChars + 20;
    std::size_t namesOfTheTexts = 0;
    for (const test::AccessibleNode& node : tree.nodes) {
        if (node.name.find("Otters") != std::string::npos || node.name.find("at-the-bound") != std::string::npos)
            ++namesOfTheTexts;
        EXPECT_LE(utf8::codePointCount(node.name), kLongestName)
            << node.roleName << " at " << node.where.substr(0, 200) << " is named by "
            << utf8::codePointCount(node.name) << " characters";
    }
    EXPECT_GE(namesOfTheTexts, 6u) << "the rows' buttons, the bar's chips and the tab were not read";
}

}  // namespace
}  // namespace nuvex
