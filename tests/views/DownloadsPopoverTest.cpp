/*
 * Tests the downloads panel against a DownloadManager driven by hand. Each test starts downloads
 * under int keys whose addresses serve as download IDs, moves them through progress, finish, fail
 * and clear, and checks the row the panel keeps for each item. The panel sits alone in a shown
 * window with a recording launcher, so open and show-in-folder presses become recorded calls. The
 * close callback only counts presses. A last test drives a real window over a loopback server and
 * watches a download run to completion in the panel.
 */
#include <gtest/gtest.h>

#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <limits>

#include "RealPageWindow.h"
#include "app/WindowState.h"
#include "browser/DownloadManager.h"
#include "support/ui/RecordingLauncher.h"
#include "views/Icons.h"
#include "views/browser/DownloadsPopover.h"

namespace nuvex {
namespace {

using Call = test::RecordingLauncher::Call;
using State = DownloadItem::State;

// The panel alone in a shown window, over a download manager driven step by step.
// Ends a download as the engine does once every announced byte arrived (a download that ends
// short of them is failed).
void finishWhole(DownloadManager& downloads, int& key) {
    // Finds the item for `key` to learn its announced total. If no item matches, only finish is
    // called.
    for (const auto& item : downloads.items()) {
        if (item.downloadID == &key) {
            downloads.progress(&key, item.totalBytes, item.totalBytes);
            break;
        }
    }
    downloads.finish(&key);
}

class DownloadsPopoverTest : public test::TempHomeTest {
protected:
    void SetUp() override {
        // The panel is managed, so the window owns it once it is set as the child.
        panel = Gtk::make_managed<DownloadsPopover>(downloads, [this] { ++closes; }, launcher);
        panel->set_valign(Gtk::Align::START);
        panel->set_halign(Gtk::Align::END);
        panel->set_margin(8);
        window.add_css_class("nuvex-browser");
        window.set_child(*panel);
        // Shown at 600×700. An ASSERT failing in SetUp stops the test before its body runs.
        ASSERT_TRUE(test::showAndSettle(window, 600, 700));
    }
    void TearDown() override {
        // Removing the managed panel destroys it while the manager and launcher it was given are
        // still alive.
        window.unset_child();
        test::settleMainContext();
        theme.flush();
    }

    // A download started under `key`, its first item.
    const DownloadItem& start(int& key, const std::string& name, std::int64_t total = 100) {
        // `total` is the announced size, 100 unless given.
        downloads.begin(&key, name, total);
        return item(key);
    }
    const DownloadItem& item(int& key) {
        // The destination path is unique per download; the name is the last component.
        for (const auto& i : downloads.items())
            if (i.downloadID == &key) return i;
        // Throwing fails the calling test instead of handing back a reference to nothing.
        throw std::runtime_error("no such download");
    }
    DownloadRow& rowOf(int& key) {
        // Rows are looked up by the item's id, not by the key. A missing row throws just as a
        // missing item does.
        DownloadRow* row = panel->row(item(key).id);
        if (!row) throw std::runtime_error("no row");
        return *row;
    }

    ThemeEngine theme{dataHome(), Profile::defaultProfile()};
    ThemeStyle style{theme};
    DownloadManager downloads{dataHome() / "Downloads"};
    test::RecordingLauncher launcher;
    Gtk::Window window;
    DownloadsPopover* panel = nullptr;
    int closes = 0;
};

TEST_F(DownloadsPopoverTest, WithNoDownloadsItShowsTheHeaderAndTheEmptyText) {
    EXPECT_FALSE(panel->clearButton().get_visible());
    EXPECT_TRUE(panel->emptyLabel().get_visible());
    EXPECT_EQ(panel->emptyLabel().get_text(), "No downloads yet");
    EXPECT_FALSE(panel->list().get_visible());
    EXPECT_EQ(panel->get_width(), DownloadsPopover::kWidth);
    test::captureWindow(window, "downloads-panel-empty");
    test::click(panel->closeButton());
    test::settleMainContext();
    EXPECT_EQ(closes, 1);
}

TEST_F(DownloadsPopoverTest, EachStateShowsItsIconBarTextAndButtons) {
    struct Case {
        std::function<void(DownloadManager&, int&)> reach;
        std::string_view symbol;
        const char* iconClass;
        bool bar;
        std::string status;
        bool buttons;
    };
    // Running rows show the bar with no status or buttons. Finished rows show "Completed" with
    // open and reveal buttons. Failed rows show "Failed" without buttons.
    const std::vector<Case> cases = {
        {[](DownloadManager&, int&) {}, "arrow.down.circle", "nuvex-in-progress", true, "", false},
        {[](DownloadManager& d, int& k) { finishWhole(d, k); }, "checkmark.circle.fill", "nuvex-finished", false,
         "Completed", true},
        {[](DownloadManager& d, int& k) { d.fail(&k); }, "exclamationmark.circle.fill", "nuvex-failed", false,
         "Failed", false},
    };
    // Sized before any element's address is taken, so the keys' addresses stay fixed for the whole
    // loop.
    std::vector<int> keys(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        start(keys[i], "file" + std::to_string(i) + ".txt");
        c.reach(downloads, keys[i]);
        DownloadRow& row = rowOf(keys[i]);
        EXPECT_EQ(std::string(row.icon().get_icon_name()), icons::themeName(c.symbol)) << i;
        EXPECT_TRUE(row.icon().has_css_class(c.iconClass)) << i;
        EXPECT_EQ(row.bar().get_visible(), c.bar) << i;
        EXPECT_EQ(row.status().get_visible(), !c.status.empty()) << i;
        if (!c.status.empty()) {
            EXPECT_EQ(std::string(row.status().get_text()), c.status) << i;
        }
        EXPECT_EQ(row.openButton().get_visible(), c.buttons) << i;
        EXPECT_EQ(row.revealButton().get_visible(), c.buttons) << i;
        EXPECT_EQ(std::string(row.name().get_text()), "file" + std::to_string(i) + ".txt") << i;
    }
    EXPECT_FALSE(panel->emptyLabel().get_visible());
    // Each of the three downloads has exactly one row, and the empty text is hidden.
    EXPECT_EQ(panel->rows().size(), cases.size());
}

TEST_F(DownloadsPopoverTest, TheBarFractionStaysBetweenEmptyAndFull) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t received, total;
        double fraction;
    };
    // The fraction is clamped to [0, 1]. More than announced gives 1, a negative count gives 0,
    // and a total of zero or less gives 0. One byte of the int64 maximum still gives a tiny
    // positive fraction.
    for (const Case& c : std::vector<Case>{{0, 100, 0.0},
                                           {25, 100, 0.25},
                                           {100, 100, 1.0},
                                           {150, 100, 1.0},  // the server sent more than it announced
                                           {-10, 100, 0.0},
                                           {50, 0, 0.0},  // size never announced
                                           {50, -1, 0.0},
                                           {kMax, 1, 1.0},
                                           {1, kMax, 1.0 / static_cast<double>(kMax)}}) {
        const double f = DownloadsPopover::fraction(c.received, c.total);
        EXPECT_DOUBLE_EQ(f, c.fraction) << c.received << "/" << c.total;
    }

    // Through the manager, as a download reports it.
    int key = 0;
    start(key, "big.iso", 1000);
    // 4000 of 1000 fills the bar. A later report with total 0 empties it but keeps it visible.
    downloads.progress(&key, 4000, 1000);
    EXPECT_DOUBLE_EQ(rowOf(key).barFraction(), 1.0);
    downloads.progress(&key, 300, 0);
    EXPECT_DOUBLE_EQ(rowOf(key).barFraction(), 0.0) << "an unknown size shows an empty bar";
    EXPECT_TRUE(rowOf(key).bar().get_visible());
}

TEST_F(DownloadsPopoverTest, ProgressMovesTheBarOfTheSameRow) {
    int key = 0, other = 0;
    start(key, "a.bin", 200);
    DownloadRow* row = &rowOf(key);
    downloads.progress(&key, 50, 200);
    EXPECT_DOUBLE_EQ(row->barFraction(), 0.25);
    // Starting a second download in between must not rebuild the first row.
    start(other, "b.bin");
    downloads.progress(&key, 150, 200);
    EXPECT_EQ(&rowOf(key), row) << "updated in place, not rebuilt";
    EXPECT_DOUBLE_EQ(row->barFraction(), 0.75);
    finishWhole(downloads, key);
    EXPECT_EQ(&rowOf(key), row);
    EXPECT_EQ(row->status().get_text(), "Completed");
    // Rows follow the manager's order.
    auto rows = panel->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], panel->row(downloads.items()[0].id));
    EXPECT_EQ(rows[1], panel->row(downloads.items()[1].id));
}

TEST_F(DownloadsPopoverTest, ClearRemovesOnlyFinishedRowsAndIsOfferedOnlyForThem) {
    int done = 0, broken = 0, running = 0;
    start(done, "done.txt");
    start(broken, "broken.txt");
    start(running, "running.txt");
    // Only a finished row can be cleared. With one failed and one running download, the clear
    // button stays hidden.
    downloads.fail(&broken);
    EXPECT_FALSE(panel->clearButton().get_visible()) << "failed and running rows cannot be cleared";
    finishWhole(downloads, done);
    EXPECT_TRUE(panel->clearButton().get_visible());
    DownloadRow* brokenRow = &rowOf(broken);

    // Clearing keeps the failed and running rows, and the failed one is still the same widget as
    // before.
    test::click(panel->clearButton());
    EXPECT_EQ(panel->rows().size(), 2u);
    EXPECT_EQ(&rowOf(broken), brokenRow);
    EXPECT_NE(panel->row(item(running).id), nullptr);
    EXPECT_FALSE(panel->clearButton().get_visible());
}

TEST_F(DownloadsPopoverTest, OpenAndShowInFolderReachTheLauncherForFinishedFilesOnly) {
    int done = 0, running = 0;
    start(done, "report.pdf");
    start(running, "later.pdf");
    finishWhole(downloads, done);
    // fileURL is read only after the finish, so it is expected to hold the file.
    const auto file = *item(done).fileURL;

    test::click(rowOf(done).openButton());
    test::click(rowOf(done).revealButton());
    EXPECT_EQ(launcher.calls, (std::vector<Call>{{Call::Kind::open, file}, {Call::Kind::showInFolder, file}}));

    // A running download has no file to open yet, even when its hidden buttons are pressed.
    launcher.calls.clear();
    test::click(rowOf(running).openButton());
    EXPECT_TRUE(launcher.calls.empty());
    // A row whose download left the list reaches nothing.
    DownloadRow& stale = rowOf(done);
    // An extra reference keeps the row widget alive after clearFinished drops it from the panel,
    // so its buttons can still be pressed. Those presses must produce no launcher call.
    auto* keep = &stale;
    keep->reference();
    downloads.clearFinished();
    test::click(keep->openButton());
    test::click(keep->revealButton());
    keep->unreference();
    EXPECT_TRUE(launcher.calls.empty());
}

TEST_F(DownloadsPopoverTest, LongNamesStayOnOneLineAndManyRowsScrollUnderAFixedHeader) {
    int shortKey = 0, longKey = 0;
    start(shortKey, "a.txt");
    // A 300-character name with a line break must take one line's height and must not widen the
    // panel.
    start(longKey, std::string(300, 'x') + "\nsecond line.txt");
    test::settleMainContext();
    ASSERT_TRUE(test::waitForPaint(window));
    EXPECT_EQ(rowOf(longKey).name().get_height(), rowOf(shortKey).name().get_height());
    EXPECT_EQ(panel->get_width(), DownloadsPopover::kWidth) << "a long name never widens the panel";

    // Twenty more rows in mixed states. The list grows to within 40 px of its height limit and no
    // further.
    std::vector<int> keys(20);
    for (std::size_t i = 0; i < keys.size(); ++i) start(keys[i], "file" + std::to_string(i) + ".bin");
    downloads.progress(&keys[19], 40, 100);
    finishWhole(downloads, keys[18]);
    downloads.fail(&keys[17]);
    test::settleMainContext();
    ASSERT_TRUE(test::waitForPaint(window));
    EXPECT_LE(panel->list().get_height(), DownloadsPopover::kMaxListHeight);
    EXPECT_GT(panel->list().get_height(), DownloadsPopover::kMaxListHeight - 40);
    test::captureWindow(window, "downloads-panel-many");
}

// A real window over real web views: a download from the loopback server appears and completes.
class DownloadsInWindowTest : public test::RealPageWindow {};

TEST_F(DownloadsInWindowTest, ARealDownloadAppearsRunsAndCompletesInThePanel) {
    // A 512 KiB body, read back from the saved file at the end and compared.
    const std::string body(512 * 1024, 'z');
    server.route("/report.bin", test::PageServer::Response{200, "application/octet-stream", body});
    server.route("/page", {200, "text/html; charset=utf-8", "<title>Page</title><p>text</p>"});
    test::RecordingLauncher recorder;
    WindowSlots slots = WindowSlots::standard();
    // The standard slots, with the downloads factory swapped for one using the recording launcher.
    slots.downloadsPanel = DownloadsPopover::factory(recorder);
    BrowserWindowView& view = open(std::move(slots));
    loadFromAddressBar(view, server.url("/page"));
    view.windowState().showDownloads.set(true);
    auto* panel = dynamic_cast<DownloadsPopover*>(view.downloadsPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->emptyLabel().get_visible());

    // What the panel showed at each announcement of the manager.
    std::vector<bool> barShown;
    DownloadManager& downloads = view.tabManager().downloads();
    // On each change to the items, records whether the first row showed its bar, to prove the
    // download was seen running before it finished.
    ScopedConnection watch = downloads.itemsChanged().connect([&] {
        auto rows = panel->rows();
        if (!rows.empty()) barShown.push_back(rows[0]->bar().get_visible());
    });
    view.tabManager().activeTab()->load(server.url("/report.bin"));
    // Waits until the first item leaves inProgress, whichever state it reaches. The next assert
    // then requires that state to be finished.
    ASSERT_TRUE(test::runUntil([&] {
        return !downloads.items().empty() && downloads.items()[0].state != DownloadItem::State::inProgress;
    }));
    const DownloadItem done = downloads.items()[0];
    ASSERT_EQ(done.state, DownloadItem::State::finished);
    ASSERT_FALSE(barShown.empty());
    EXPECT_TRUE(barShown.front()) << "the download ran with a bar before it completed";
    DownloadRow* row = panel->row(done.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(row->name().get_text()), "report.bin");
    EXPECT_EQ(row->status().get_text(), "Completed");
    EXPECT_EQ(test::readFile(*done.fileURL), body);
    test::click(row->openButton());
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{Call::Kind::open, *done.fileURL}}));
    captureWhenPainted(view.tabManager().activeTab(), "downloads-panel-in-window");
}

}  // namespace
}  // namespace nuvex
