// How long a browser window stops answering while its "Favorites" sheet opens on favorites as long
// as the store keeps them, and while a large bookmark file is imported through the sheet.
//
// The window is the real one (its pages are fakes: no web process is needed here), over a store
// file written beforehand. For each set of favorites it prints the longest stall of the main loop
// from the moment the sheet is asked for (as Ctrl+Alt+B asks for it) until the sheet has painted
// three frames, and the same for its neighbours: scrolling the list to its end, typing one letter
// into the search field, opening the editor on the first favorite, typing one letter at the end of
// the editor's address field (as a key press does: the "insert-at-cursor" of the focused text
// widget, until the editor has painted it), exporting every favorite to a file, and opening the
// first favorite in a tab, whose address the address field shows. Each stall
// is also given as a ratio to the same act on as many favorites with short texts, measured in the
// same run: a ratio near 1 means the length of the texts costs nothing. Beside each stall is the
// most processor time the main thread itself spent in one stall, which on a busy machine tells the
// program's own work from other processes' time.
//
// The History sheet is opened the same way on 10,000 visits with addresses of 8 KiB and titles of
// 2 KiB, the most the history keeps, against 10,000 short ones.
//
// Then an import, through the sheet, of a 141 MB bookmark file of 1,200 links of 117 KB (the
// favorites keep what fits their bound), against an import of 1,200 short links; it prints the
// longest stall from the start of the import until the imported rows have painted, and how long
// the import took.
//
// Needs a display: run it under xvfb-run.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- build/bench/favorites
//
// The target: every stall of opening the sheet under 100 ms. NUVEX_BENCH_ONLY=favorites, history
// or import runs one part alone; NUVEX_BENCH_VERBOSE=1 lists every stall over a frame.

#include <fmt/format.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../common/StallClock.h"
#include "app/AppEnvironment.h"
#include "app/WindowRenderer.h"
#include "app/WindowState.h"
#include "browser/MainQueue.h"
#include "browser/SearchSite.h"
#include "design/ThemeEngine.h"
#include "features/BookmarksService.h"
#include "models/Bookmark.h"
#include "models/HistoryEntry.h"
#include "support/MainLoop.h"
#include "support/ui/FakePage.h"
#include "support/ui/Gtk.h"
#include "support/ui/WindowCapture.h"
#include "util/Date.h"
#include "util/Json.h"
#include "util/Uuid.h"
#include "views/SheetWindow.h"
#include "views/ThemeStyle.h"
#include "views/app/BrowserWindow.h"
#include "views/browser/BrowserWindowView.h"
#include "views/browser/OmniboxView.h"
#include "views/browser/ToolbarView.h"
#include "views/library/BookmarksManagerView.h"
#include "views/library/HistoryView.h"

namespace {

using namespace nuvex;
using bench::millisecondsBetween;
using bench::StallClock;
using bench::SteadyClock;
namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::minutes(10);

// Words, so that titles and addresses are shaped as text is, not as one repeated glyph.
std::string words(std::size_t bytes, const std::string& start) {
    static const std::string kWords[] = {"otters ", "hold ", "hands ", "while ", "they ", "sleep ", "so ",
                                         "that ",   "they ", "do ",    "not ",   "drift ", "apart "};
    std::string text = start;
    for (std::size_t i = 0; text.size() < bytes; ++i) text += kWords[i % std::size(kWords)];
    text.resize(bytes);
    return text;
}

std::string address(int i, std::size_t bytes) {
    std::string text = "https://link" + std::to_string(i) + ".example/?q=";
    for (std::size_t k = 0; text.size() < bytes; ++k) text += "otters-hold-hands-"[k % 18];
    text.resize(bytes);
    return text;
}

struct Set {
    const char* name;
    int count;
    std::size_t titleBytes;
    std::size_t addressBytes;
};

// The store file as the browser writes it, with `set.count` favorites off the bookmarks bar (as an
// import leaves them) but for the first ten, which the bar shows.
void writeStore(const fs::path& file, const Set& set) {
    json::OrderedJson list = json::OrderedJson::array();
    for (int i = 0; i < set.count; ++i) {
        Bookmark b;
        b.id = Uuid::random();
        b.title = words(set.titleBytes, "Favorite " + std::to_string(i) + " ");
        b.url = address(i, set.addressBytes);
        b.onBar = i < 10;
        list.push_back(b.toJson());
    }
    json::OrderedJson store = json::OrderedJson::object();
    store["bookmarks"] = std::move(list);
    store["folders"] = json::OrderedJson::array();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json::dump(store);
}

// A bookmark file of `count` links whose addresses make it about `bytes` long.
fs::path writeImport(const fs::path& file, int count, std::size_t bytes) {
    const std::size_t each = bytes / static_cast<std::size_t>(count);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    // What a line holds besides its address.
    constexpr std::size_t kAround = 32;
    for (int i = 0; i < count; ++i)
        out << "<DT><A HREF=\"" << address(i, each > kAround + 30 ? each - kAround : 30) << "\">Link " << i << "</A>\n";
    out << "</DL><p>";
    return file;
}

struct Stall {
    double longestMs = 0;
    double busiestCpuMs = 0;
    double tookMs = 0;
    bool done = false;
};

// Runs `act`, then the main loop until `done` holds and `window` has painted three frames.
template <class Act, class Done>
Stall measure(const char* what, Gtk::Window* (*windowOf)(BrowserWindow&), BrowserWindow& browser, Act act,
              Done done) {
    Stall stall;
    StallClock clock;
    const auto start = SteadyClock::now();
    act();
    const double actMs = millisecondsBetween(start, SteadyClock::now());
    stall.done = test::runUntil(done, kPatience);
    if (std::getenv("NUVEX_BENCH_VERBOSE"))
        fmt::print(stderr, "{}: the act itself took {:.1f} ms, then {:.1f} ms until done\n", what, actMs,
                   millisecondsBetween(start, SteadyClock::now()) - actMs);
    if (Gtk::Window* shown = windowOf(browser))
        for (int i = 0; i < 3; ++i) test::waitForPaint(*shown);
    stall.tookMs = millisecondsBetween(start, SteadyClock::now());
    stall.longestMs = clock.longest;
    stall.busiestCpuMs = clock.busiest;
    if (std::getenv("NUVEX_BENCH_VERBOSE"))
        for (const auto& [at, gap] : clock.over16)
            fmt::print(stderr, "{}: stall of {:.1f} ms ended {:.0f} ms after the start\n", what, gap, at);
    return stall;
}

// One window over the data folder, with its sheet, built and torn down around a measurement.
class Browser {
public:
    explicit Browser(const fs::path& folder)
        : folder_(folder),
          env_(std::make_shared<AppEnvironment>(folder / "KelvoNuvex")),
          theme_(folder, Profile::defaultProfile()),
          style_(theme_) {
        window_ = std::make_unique<BrowserWindow>(
            Profile::defaultProfile(),
            WindowServices{theme_, env_,
                           TabServices{pages_, MainQueue::main(), [] { return test::endlessAI(); }, folder,
                                       site_, folder / "Downloads"}});
        test::showAndSettle(*window_, 1280, 820);
        for (int i = 0; i < 5; ++i) test::waitForPaint(*window_);
    }
    ~Browser() {
        window_->view().windowState().showBookmarksManager.set(false);
        window_->view().windowState().showHistory.set(false);
        window_->close();
        window_.reset();
        test::drainMainContext();
        env_->bookmarks().flush();
        env_->history().flush();
        theme_.flush();
    }

    BrowserWindow& window() { return *window_; }
    BookmarksService& store() { return env_->bookmarks(); }

    // The sheet window showing a `View`, once it is shown.
    template <class View>
    static Gtk::Window* sheetWindowOf(BrowserWindow& window) {
        for (const auto& sheet : window.view().sheets())
            if (sheet->window() && dynamic_cast<View*>(sheet->window()->get_child())) return sheet->window();
        return nullptr;
    }
    static BookmarksManagerView* viewOf(BrowserWindow& window) {
        Gtk::Window* shown = sheetWindowOf<BookmarksManagerView>(window);
        return shown ? dynamic_cast<BookmarksManagerView*>(shown->get_child()) : nullptr;
    }

    // Raises the flag of the sheet showing a `View`, as its key does.
    template <class View>
    Stall openSheet(const char* what, Published<bool>& flag) {
        return measure(
            what, &sheetWindowOf<View>, *window_, [&] { flag.set(true); },
            [this] {
                Gtk::Window* shown = sheetWindowOf<View>(*window_);
                return shown && shown->get_mapped();
            });
    }
    Stall openFavorites(const char* what) {
        return openSheet<BookmarksManagerView>(what, window_->view().windowState().showBookmarksManager);
    }

private:
    fs::path folder_;
    test::FakePageFactory pages_;
    SearchSite site_{"https://search.test/"};
    std::shared_ptr<AppEnvironment> env_;
    ThemeEngine theme_;
    ThemeStyle style_;
    std::unique_ptr<BrowserWindow> window_;
};

// The history file as the browser writes it, `set.count` visits newest first, a minute apart.
void writeHistory(const fs::path& file, const Set& set) {
    json::OrderedJson list = json::OrderedJson::array();
    const double now = Date::now().unixSeconds();
    for (int i = 0; i < set.count; ++i) {
        HistoryEntry e;
        e.id = Uuid::random();
        e.url = address(i, set.addressBytes);
        e.title = words(set.titleBytes, "Visit " + std::to_string(i) + " ");
        e.lastVisit = Date::fromUnix(now - 60.0 * i);
        e.visitCount = 1;
        list.push_back(e.toJson());
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json::dump(list);
}

Stall measureHistory(const Set& set, const fs::path& home) {
    const fs::path folder = home / (std::string("history-") + set.name);
    fs::create_directories(folder / "KelvoNuvex");
    writeHistory(folder / "KelvoNuvex" / "history.json", set);
    Browser browser(folder);
    return browser.openSheet<HistoryView>(set.name, browser.window().view().windowState().showHistory);
}

struct SheetFigures {
    const Set* set = nullptr;
    Stall open, scroll, search, edit, type, exported, address;
};

SheetFigures measureSheet(const Set& set, const fs::path& home) {
    const fs::path folder = home / set.name;
    fs::create_directories(folder / "KelvoNuvex");
    writeStore(folder / "KelvoNuvex" / "bookmarks.json", set);
    SheetFigures figures;
    figures.set = &set;
    Browser browser(folder);
    if (browser.store().bookmarks().size() != static_cast<std::size_t>(set.count))
        fmt::print(stderr, "{}: the store read {} favorites of {}\n", set.name, browser.store().bookmarks().size(),
                   set.count);
    figures.open = browser.openFavorites(set.name);
    BookmarksManagerView* view = Browser::viewOf(browser.window());
    if (!view) return figures;
    test::captureWindow(*Browser::sheetWindowOf<BookmarksManagerView>(browser.window()),
                        fmt::format("bench-favorites-{}", set.count));

    // To the end of the list, which binds rows the sheet had not built yet.
    test::runUntil([&] { return view->list().settled(); }, kPatience);
    auto adjustment = view->list().get_vadjustment();
    figures.scroll = measure(
        set.name, &Browser::sheetWindowOf<BookmarksManagerView>, browser.window(),
        [&] { adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size()); }, [] { return true; });
    // One letter into the search field: every favorite holds a "q" in its address.
    figures.search = measure(
        set.name, &Browser::sheetWindowOf<BookmarksManagerView>, browser.window(),
        [&] { view->searchField().set_text("q"); }, [] { return true; });
    // The editor of the first favorite, whose fields show its whole texts.
    view->searchField().set_text("");
    test::runUntil([&] { return view->row(0) != nullptr; }, kPatience);
    figures.edit = measure(
        set.name, &Browser::sheetWindowOf<BookmarksManagerView>, browser.window(),
        [&] {
            if (BookmarkRow* row = view->row(0)) row->editButton().activate();
        },
        [&] { return view->editorWindow() && view->editorWindow()->get_mapped(); });
    // One letter typed at the end of the address, where the keyboard's text widget puts it.
    if (BookmarkEditor* editor = view->editor()) {
        Gtk::Window& editorWindow = *view->editorWindow();
        for (int i = 0; i < 3; ++i) test::waitForPaint(editorWindow);
        editor->urlField().textView().grab_focus();
        GtkWidget* typing = gtk_window_get_focus(editorWindow.gobj());
        if (typing) g_signal_emit_by_name(typing, "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, 1, FALSE);
        test::drainMainContext();
        const std::size_t before = view->manager().editing() ? view->manager().editing()->bookmark.url.size() : 0;
        figures.type = measure(
            set.name, +[](BrowserWindow& window) -> Gtk::Window* {
                BookmarksManagerView* shown = Browser::viewOf(window);
                return shown ? shown->editorWindow() : nullptr;
            },
            browser.window(),
            [&] {
                if (typing) g_signal_emit_by_name(typing, "insert-at-cursor", "x");
            },
            [&] {
                const auto& draft = view->manager().editing();
                return draft && draft->bookmark.url.size() == before + 1 && draft->bookmark.url.ends_with('x');
            });
    }
    view->manager().cancelEditing();
    // An export of every favorite to a bookmark file, until the file is there.
    const fs::path exported = folder / "exported.html";
    fs::remove(exported);
    figures.exported = measure(
        set.name, &Browser::sheetWindowOf<BookmarksManagerView>, browser.window(),
        [&] { view->manager().exportTo(exported); }, [&] { return fs::exists(exported); });
    // The favorite opened in a tab, whose address the address field shows.
    browser.window().view().windowState().showBookmarksManager.set(false);
    test::drainMainContext();
    const std::string url = browser.store().bookmarks().front().url;
    OmniboxView& omnibox = browser.window().view().toolbar()->omnibox();
    figures.address = measure(
        set.name, +[](BrowserWindow& window) -> Gtk::Window* { return &window; }, browser.window(),
        [&] { browser.window().view().tabManager().newTab(url, Select::yes); },
        [&] { return !omnibox.field().get_text().empty(); });
    return figures;
}

struct ImportFigures {
    const char* name = "";
    Stall stall;
    std::size_t added = 0;
};

ImportFigures measureImport(const char* name, const fs::path& file, const fs::path& home) {
    const fs::path folder = home / (std::string("import-") + fs::path(file).stem().string());
    fs::create_directories(folder / "KelvoNuvex");
    ImportFigures figures;
    figures.name = name;
    Browser browser(folder);
    browser.openFavorites(name);
    BookmarksManagerView* view = Browser::viewOf(browser.window());
    if (!view) return figures;
    // What the sheet does with the file the picker gives it.
    figures.stall = measure(
        name, &Browser::sheetWindowOf<BookmarksManagerView>, browser.window(),
        [&] { view->manager().importFrom(file); }, [&] { return view->list().count() > 0; });
    figures.added = browser.store().bookmarks().size();
    test::captureWindow(*Browser::sheetWindowOf<BookmarksManagerView>(browser.window()),
                        fmt::format("bench-favorites-import-{}", fs::path(file).stem().string()));
    return figures;
}
double ratio(double value, double floor) { return floor > 0 ? value / floor : 0; }


void printLine(const char* act, const Set& set, const Stall& s, const Stall& floor) {
    fmt::print("{:>16} {:>10} {:>11.1f} ms {:>9.1f} ms {:>7.0f} ms | {:>11.1f} ms {:>8.1f}{}\n", set.name, act,
               s.longestMs, s.busiestCpuMs, s.tookMs, floor.longestMs, ratio(s.longestMs, floor.longestMs),
               s.done ? "" : "  (not shown in time)");
    std::fflush(stdout);
}

void printHeader() {
    fmt::print("{:>16} {:>10} {:>14} {:>12} {:>10} | {:>14} {:>8}\n", "set", "act", "longest stall", "stall CPU",
               "took", "floor stall", "ratio");
}

}  // namespace

int main() {
    WindowRenderer::apply();
    test::ensureGtk();
    char pattern[] = "/tmp/nuvex-bench-favorites-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    const fs::path home(made);
    // NUVEX_BENCH_ONLY=favorites, history or import runs that part alone (for profiling).
    const char* only = std::getenv("NUVEX_BENCH_ONLY");
    auto runs = [&](std::string_view part) { return !only || part == only; };
    bool met = true;

    if (runs("favorites")) {
        fmt::print("the Favorites sheet of a real window, opened on favorites at the store's bounds\n");
        fmt::print("(titles of 2 KiB; the floor is as many favorites with short texts, in the same run)\n\n");
        printHeader();
        const Set shortFew{"60-short", 60, 24, 40};
        const Set longFew{"60-of-2MiB", 60, 2048, 2u << 20};
        const Set shortMany{"1150-short", 1150, 24, 40};
        const Set longMany{"1150-of-110KB", 1150, 2048, 110'000};
        for (const auto& [floorSet, set] : {std::pair{&shortFew, &longFew}, std::pair{&shortMany, &longMany}}) {
            const SheetFigures floor = measureSheet(*floorSet, home);
            printLine("open", *floorSet, floor.open, floor.open);
            const SheetFigures figures = measureSheet(*set, home);
            printLine("open", *set, figures.open, floor.open);
            printLine("scroll", *set, figures.scroll, floor.scroll);
            printLine("search", *set, figures.search, floor.search);
            printLine("edit", *set, figures.edit, floor.edit);
            printLine("type", *set, figures.type, floor.type);
            printLine("export", *set, figures.exported, floor.exported);
            printLine("address", *set, figures.address, floor.address);
            met = met && figures.open.done && figures.open.longestMs < 100;
        }
        fmt::print("target (opening the sheet at the bounds: longest stall < 100 ms): {}\n\n", met ? "met" : "NOT met");
    }

    if (runs("history")) {
        fmt::print("the History sheet, opened on visits at the history's bounds (10,000 visits, titles of 2 KiB)\n\n");
        printHeader();
        const Set shortVisits{"10000-short", 10000, 24, 40};
        const Set longVisits{"10000-of-8KiB", 10000, 2048, 8192};
        const Stall floor = measureHistory(shortVisits, home);
        printLine("open", shortVisits, floor, floor);
        printLine("open", longVisits, measureHistory(longVisits, home), floor);
        fmt::print("\n");
    }

    if (runs("import")) {
        fmt::print("an import through the sheet, until its rows have painted\n\n");
        fmt::print("{:>22} {:>10} {:>14} {:>12} {:>10} {:>10}\n", "file", "added", "longest stall", "stall CPU",
                   "took", "ratio");
        const ImportFigures small =
            measureImport("1,200 short links", writeImport(home / "short.html", 1200, 100'000), home);
        const ImportFigures large =
            measureImport("141 MB, 1,200 links", writeImport(home / "large.html", 1200, 141'000'000), home);
        for (const ImportFigures* f : {&small, &large})
            fmt::print("{:>22} {:>10} {:>11.1f} ms {:>9.1f} ms {:>7.0f} ms {:>10.1f}{}\n", f->name, f->added,
                       f->stall.longestMs, f->stall.busiestCpuMs, f->stall.tookMs,
                       ratio(f->stall.longestMs, small.stall.longestMs), f->stall.done ? "" : "  (not done in time)");
        fmt::print("(the large file is {} bytes)\n", fs::file_size(home / "large.html"));
    }
    fs::remove_all(home);
    return 0;
}
