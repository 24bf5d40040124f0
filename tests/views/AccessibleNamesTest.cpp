#include <gtest/gtest.h>
#include <gtkmm/revealer.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/WindowState.h"
#include "browser/DownloadManager.h"
#include "features/HistoryService.h"
#include "support/MainLoop.h"
#include "support/ui/AccessibleTree.h"
#include "views/SheetWindow.h"
#include "views/WindowFixture.h"
#include "views/app/UnsavedChangesDialog.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/ToolbarView.h"
#include "views/library/BookmarksManagerView.h"

namespace nuvex {
namespace {

class AccessibleNamesTest;

// One state of a window a user can reach: the tab placement the window opens with, then what is
// done on the shown window, giving the window to look at. `heard` lists names a listener must hear
// in it, so a walk that missed the part cannot pass unnoticed.
struct Scene {
    const char* name;
    TabPosition tabs;
    std::function<Gtk::Window&(AccessibleNamesTest&, BrowserWindow&)> reach;
    std::vector<std::string> heard;
};

void PrintTo(const Scene& scene, std::ostream* out) {
    *out << scene.name;
}

// The real application as WindowFixture builds it, its tabs' AI runners on a provider whose answer
// begins and then waits to be stopped, so the panel shows an answer and its stop button for as long
// as the test looks.
class AccessibleNamesTest : public test::WindowFixture, public ::testing::WithParamInterface<Scene> {
protected:
    void SetUp() override {
        test::TabsFixture::SetUp();
        KelvoNuvexApp::Options options;
        options.dataDirectory = dataHome();
        auto begunAnswers = [] {
            return std::make_unique<AIService>([](const AIModel&) {
                return std::make_unique<test::EndlessClient>("Otters hold hands while they sleep.");
            });
        };
        options.tabs.emplace(
            TabServices{pages, queue, begunAnswers, dataHome(), site, dataHome() / "Downloads"});
        options.appearance = desktop;
        app = KelvoNuvexApp::create(std::move(options));
        ASSERT_TRUE(app->register_application());
    }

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

    // The question a quit asks when a store still cannot be written, over `w`.
    Gtk::Window& unsavedChangesDialog(BrowserWindow& w) {
        const std::vector<SaveFailure> failures{{dataHome() / "bookmarks.json", "Operation not permitted"}};
        dialog_ = std::make_unique<UnsavedChangesDialog>(w, failures, [](UnsavedChangesDialog::Answer) {});
        dialog_->present();
        test::waitForPaint(*dialog_);
        return *dialog_;
    }

private:
    int running_ = 0, failed_ = 0, finished_ = 0;
    std::unique_ptr<UnsavedChangesDialog> dialog_;
};

Gtk::Window& windowWithPanelFindBarAndDownloads(AccessibleNamesTest& t, BrowserWindow& w) {
    BrowserWindowView& v = w.view();
    Tab& tab = t.open(v.tabManager(), "https://page.test/");
    t.addDownloads(w);
    // A request under way shows the panel's stop button and the answer so far.
    test::startEndlessRun(tab.ai());
    if (!test::runUntil([&] { return !tab.ai().output().empty(); }))
        throw std::runtime_error("the answer never began");
    WindowState& ws = v.windowState();
    ws.showAISidebar.set(true);
    ws.showFindBar.set(true);
    ws.showDownloads.set(true);
    test::settleMainContext();
    // The panel slides in on the frame clock; the picture is taken once it is in.
    auto* revealer = v.aiSidebar() ? dynamic_cast<Gtk::Revealer*>(v.aiSidebar()->get_parent()) : nullptr;
    if (!revealer || !test::runUntil([&] { return revealer->get_child_revealed(); }))
        throw std::runtime_error("the AI panel never came in");
    // While the user edits the address, its "Ask AI" and clear buttons show.
    OmniboxView& omnibox = v.toolbar()->omnibox();
    omnibox.field().grab_focus();
    omnibox.field().set_text("otters");
    test::settleMainContext();
    return w;
}

Gtk::Window& startPageBesideABackgroundTab(AccessibleNamesTest& t, BrowserWindow& w) {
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
    t.env().history().record("https://rivers.example/two", "Second page about rivers");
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

Gtk::Window& unsavedChangesDialog(AccessibleNamesTest& t, BrowserWindow& w) {
    return t.unsavedChangesDialog(w);
}

// Every control a user can click, toggle, pick or type into is read out by a name that says what
// it does, as a screen reader hears it over AT-SPI: never nothing, never the toolkit's class name.
TEST_P(AccessibleNamesTest, EveryControlIsReadOutByItsName) {
    const Scene& scene = GetParam();
    theme().updateLayout([&](LayoutSettings& l) {
        l.showBookmarksBar = true;
        l.tabPosition = scene.tabs;
    });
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
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
            << "nothing is read out as " << name;
}

const Scene kScenes[] = {
    {"WindowWithPanelFindBarAndDownloads",
     TabPosition::top,
     windowWithPanelFindBarAndDownloads,
     {"Search or enter website name", "Ask AI", "Clear", "Docs", "Find on page", "Previous match",
      "Next match", "Close find bar", "Summarize", "Key points", "Translate", "Compare tabs", "Stop",
      "Answer", "Ask a follow-up about this page", "Send", "Close downloads", "Open", "Show in folder"}},
    {"StartPageWithVerticalTabs",
     TabPosition::left,
     startPageBesideABackgroundTab,
     {"Search, enter a URL, or ask AI", "Ask AI", "New tab"}},
    {"ReaderOfAPage", TabPosition::top, readerOfAPage, {"Summarize", "Article"}},
    {"CustomizeSheet", TabPosition::top, customizeSheet, {"Nuvex Light", "Accent", "Background", "Chrome"}},
    {"HistorySheet",
     TabPosition::top,
     historySheet,
     {"Search history", "Clear history", "Delete \u201cMaps of the world\u201d",
      "Delete \u201cSecond page about rivers\u201d", "Done"}},
    {"FavoritesSheet",
     TabPosition::top,
     favoritesSheet,
     {"Search favorites", "Edit \u201cDocs\u201d", "Delete \u201cDocs\u201d", "Import", "Export", "Done"}},
    {"BookmarkEditor",
     TabPosition::top,
     bookmarkEditor,
     {"Title", "URL", "Tags (comma-separated)", "Notes", "Show on bookmarks bar"}},
    {"UnsavedChangesDialog", TabPosition::top, unsavedChangesDialog, {"Quit Anyway", "Keep Trying"}},
};

INSTANTIATE_TEST_SUITE_P(Scenes, AccessibleNamesTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace nuvex
