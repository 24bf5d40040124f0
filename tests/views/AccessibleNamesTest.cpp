#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/WindowState.h"
#include "browser/DownloadManager.h"
#include "features/HistoryService.h"
#include "support/ui/AccessibleTree.h"
#include "views/SheetWindow.h"
#include "views/WindowFixture.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/ToolbarView.h"
#include "views/library/BookmarksManagerView.h"

namespace nuvex {
namespace {

class AccessibleNamesTest;

// One state of a window a user can reach, set up on a shown window; `shot` names the screenshot
// taken of it, and `heard` lists names a listener must hear in it (so a walk that missed the part
// cannot pass unnoticed).
struct Scene {
    const char* name;
    std::function<Gtk::Window&(AccessibleNamesTest&, BrowserWindow&)> reach;
    std::vector<std::string> heard;
};

class AccessibleNamesTest : public test::WindowFixture, public ::testing::WithParamInterface<Scene> {
public:
    using test::WindowFixture::env;
    using test::WindowFixture::open;
    using test::WindowFixture::theme;

    // A running, a finished and a failed download, so each kind of row and its buttons show.
    void addDownloads(BrowserWindow& w) {
        DownloadManager& downloads = w.view().tabManager().downloads();
        downloads.begin(&running_, "atlas.pdf", 1000);
        downloads.progress(&running_, 400, 1000);
        downloads.begin(&failed_, "broken.zip", 500);
        downloads.fail(&failed_);
        downloads.begin(&finished_, "notes.txt", 10);
        downloads.progress(&finished_, 10, 10);
        downloads.finish(&finished_);
    }

    Gtk::Window& sheet(BrowserWindow& w, Published<bool>& flag, std::size_t index) {
        flag.set(true);
        test::settleMainContext();
        Gtk::Window* window = w.view().sheets()[index]->window();
        if (!window) throw std::runtime_error("the sheet did not open");
        test::waitForPaint(*window);
        return *window;
    }

private:
    int running_ = 0, failed_ = 0, finished_ = 0;
};

Gtk::Window& windowWithPanelFindBarAndDownloads(AccessibleNamesTest& t, BrowserWindow& w) {
    BrowserWindowView& v = w.view();
    t.open(v.tabManager(), "https://page.test/");
    t.addDownloads(w);
    WindowState& ws = v.windowState();
    ws.showAISidebar.set(true);
    ws.showFindBar.set(true);
    ws.showDownloads.set(true);
    test::settleMainContext();
    // While the user edits the address, its "Ask AI" and clear buttons show.
    OmniboxView& omnibox = v.toolbar()->omnibox();
    omnibox.field().grab_focus();
    omnibox.field().set_text("otters");
    test::settleMainContext();
    return w;
}

Gtk::Window& startPageWithVerticalTabs(AccessibleNamesTest& t, BrowserWindow& w) {
    t.theme().updateLayout([](LayoutSettings& l) { l.tabPosition = TabPosition::left; });
    t.open(w.view().tabManager(), "https://page.test/", Select::no);
    test::settleMainContext();
    return w;
}

Gtk::Window& readerOfAPage(AccessibleNamesTest& t, BrowserWindow& w) {
    t.open(w.view().tabManager(), "https://page.test/");
    w.view().windowState().showReader.set(true);
    test::settleMainContext();
    return w;
}

Gtk::Window& customizeSheet(AccessibleNamesTest& t, BrowserWindow& w) {
    return t.sheet(w, w.view().windowState().showCustomize, 0);
}

Gtk::Window& historySheet(AccessibleNamesTest& t, BrowserWindow& w) {
    t.env().history().record("https://maps.example/", "Maps of the world");
    return t.sheet(w, w.view().windowState().showHistory, 1);
}

Gtk::Window& favoritesSheet(AccessibleNamesTest& t, BrowserWindow& w) {
    return t.sheet(w, w.view().windowState().showBookmarksManager, 2);
}

Gtk::Window& bookmarkEditor(AccessibleNamesTest& t, BrowserWindow& w) {
    Gtk::Window& sheet = favoritesSheet(t, w);
    auto* favorites = dynamic_cast<BookmarksManagerView*>(sheet.get_child());
    if (!favorites || !favorites->row(0)) throw std::runtime_error("no bookmark row to edit");
    test::click(favorites->row(0)->editButton());
    test::settleMainContext();
    Gtk::Window* editor = favorites->editorWindow();
    if (!editor) throw std::runtime_error("the bookmark editor did not open");
    test::waitForPaint(*editor);
    return *editor;
}

// Every control a user can click, toggle, pick or type into is read out by a name that says what
// it does, as a screen reader hears it over AT-SPI: never nothing, never the toolkit's class name.
TEST_P(AccessibleNamesTest, EveryControlIsReadOutByItsName) {
    const Scene& scene = GetParam();
    theme().updateLayout([](LayoutSettings& l) { l.showBookmarksBar = true; });
    env().bookmarks().toggle("Docs", "https://docs.test/");
    BrowserWindow& w = show();
    Gtk::Window& shown = scene.reach(*this, w);
    test::captureWindow(shown, std::string("accessible-names-") + scene.name);

    const test::AccessibleTree tree = test::readAccessibleTree();
    ASSERT_EQ(tree.error, "") << "the accessibility tree could not be read";

    const auto dir = std::filesystem::path(NUVEX_TEST_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    std::ofstream heardFile(dir / (std::string("accessible-names-") + scene.name + ".txt"));
    std::vector<std::string> names;
    int controls = 0;
    for (const test::AccessibleNode& node : tree.nodes) {
        names.push_back(node.name);
        if (!test::isControlRole(node.role)) continue;
        ++controls;
        heardFile << node.roleName << ": " << node.name << "\n";
        EXPECT_FALSE(test::isMissingName(node.name)) << "unnamed control: " << node.where;
    }
    EXPECT_GT(controls, 5);
    for (const std::string& name : scene.heard)
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << "nothing is read out as " << name;
}

const Scene kScenes[] = {
    {"WindowWithPanelFindBarAndDownloads",
     windowWithPanelFindBarAndDownloads,
     {"Address", "Ask AI", "Clear address", "Find in page", "Previous match", "Next match", "Close find bar",
      "Summarize", "Key points", "Translate", "Compare tabs", "Model", "Ask a follow-up question", "Send",
      "Clear finished downloads", "Close downloads", "Open notes.txt", "Show notes.txt in folder", "Docs"}},
    {"StartPageWithVerticalTabs", startPageWithVerticalTabs, {"Search or ask", "Ask AI", "New tab"}},
    {"ReaderOfAPage", readerOfAPage, {"Summarize"}},
    {"CustomizeSheet", customizeSheet, {}},
    {"HistorySheet", historySheet, {"Search history", "Done"}},
    {"FavoritesSheet", favoritesSheet, {"Search favorites", "Import", "Export", "Done"}},
    {"BookmarkEditor", bookmarkEditor, {"Title", "Address", "Tags", "Notes", "Cancel", "Save"}},
};

INSTANTIATE_TEST_SUITE_P(Scenes, AccessibleNamesTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuvex
