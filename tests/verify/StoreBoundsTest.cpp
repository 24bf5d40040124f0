// The browser itself, started on store files of 4 GiB (sparse, so the disk holds none of their
// bytes) under a bound on memory: it judges them by their size, starts with what else it has, and
// sets each aside by renaming it once it has something of its own to write there.
//
// And the browser restarted on its own stores, each filled to the most it lets in, by pages and by
// the program's own imports: what it wrote is read back whole.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/SessionFile.h"
#include "design/BuiltInThemes.h"
#include "design/ThemeEngine.h"
#include "features/BookmarksService.h"
#include "models/HistoryEntry.h"
#include "models/Profile.h"
#include "support/PageServer.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "support/ui/AccessibleTree.h"
#include "support/ui/OwnDisplay.h"
#include "util/Json.h"
#include "util/StoreBounds.h"
#include "util/StoreFile.h"

namespace nuvex {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;
constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::uintmax_t kFileSize = std::uintmax_t{4} << 30;

struct FileIdentity {
    ino_t inode = 0;
    off_t size = 0;
    blkcnt_t blocks = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identity(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    return {st.st_ino, st.st_size, st.st_blocks};
}

class StoreBoundsTest : public test::TempHomeTest {
protected:
    // The bound under which a start that read a store file whole was ended by the system.
    static constexpr std::size_t kMemoryCap = 3072 * kMiB;
    static constexpr std::size_t kTaskCap = 1500;

    StoreBoundsTest() {
        fs::create_directories(workDir());
        fs::create_directories(appDataDir());
        pages_.route("/page", [this](const test::PageServer::Request& request) {
            {
                std::lock_guard lock(mutex_);
                requested_.insert(request.query.count("n") ? request.query.at("n") : "");
            }
            changed_.notify_all();
            return test::PageServer::Response{200, "text/html; charset=utf-8", "<title>Page</title><p>Page</p>"};
        });
        // A page that loads itself again and again, each time at an address of 8 MiB, the first
        // time with a title of 2 MiB; the last one goes on to /page?n=flooded. The length is in the
        // fragment, which is part of the address but never sent.
        pages_.route("/flood", [this](const test::PageServer::Request& request) {
            const int n = std::stoi(request.query.count("n") ? request.query.at("n") : "0");
            const std::string next = n + 1 < kFloodLoads
                                         ? "'/flood?n=" + std::to_string(n + 1) + "#' + 'x'.repeat(8 << 20)"
                                         : "'/page?n=flooded'";
            const std::string title = n == 0 ? std::string(2 << 20, 'T') : "Flood " + std::to_string(n);
            const std::string script =
                "addEventListener('load', () => setTimeout(() => location.replace(" + next + "), 0));";
            return test::PageServer::Response{
                200, "text/html; charset=utf-8",
                "<title>" + title + "</title><p>Flood</p><script>" + script + "</script>"};
        });
    }

    static constexpr int kFloodLoads = 5;

    ~StoreBoundsTest() override {
        if (browser_ && !browser_->poll()) {
            browser_->signal(SIGKILL);
            browser_->wait();
        }
    }

    fs::path workDir() const { return home() / "work"; }
    fs::path sessionPath() const { return SessionFile::fileFor(appDataDir(), Profile::defaultProfile()); }
    std::string address(const std::string& n) const { return pages_.url("/page?n=" + n); }

    Env environment() const {
        Env env = test::launchEnvironment(home(), dataHome());
        env["XDG_CACHE_HOME"] = (home() / "cache").string();
        return env;
    }

    void launch(const std::string& n, const std::optional<std::string>& display = std::nullopt) {
        launchAt(address(n), display);
    }

    void launchAt(const std::string& url, const std::optional<std::string>& display = std::nullopt) {
        Env env = environment();
        if (display) env["DISPLAY"] = *display;
        browser_ = std::make_unique<test::StartedProcess>(std::vector<std::string>{NUVEX_EXECUTABLE, url},
                                                          env, workDir(), workDir() / "out.txt",
                                                          workDir() / "err.txt", &cap_);
    }

    bool requested(const std::string& n) {
        std::lock_guard lock(mutex_);
        return requested_.count(n) > 0;
    }

    // Follows the browser until `done` holds; false when it ended first or its tree went past the
    // watchdog's bound (for systems without control groups), in which case it is ended at once.
    bool watchUntil(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (;;) {
            memoryPeak_ = std::max(memoryPeak_, test::treeHighWater(browser_->pid()));
            if (auto status = browser_->poll()) {
                stopped_ = "the browser ended, status " + std::to_string(*status);
                return false;
            }
            if (memoryPeak_ > kMemoryCap || std::chrono::steady_clock::now() > giveUp) {
                stopped_ = memoryPeak_ > kMemoryCap ? "ended by the watchdog" : "gave up waiting";
                browser_->signal(SIGKILL);
                browser_->wait();
                return false;
            }
            if (done()) return true;
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    int endBrowser() {
        browser_->signal(SIGTERM);
        return browser_->wait();
    }

    std::string state() const {
        return "peak " + std::to_string(memoryPeak_ / kMiB) + " MiB; " + stopped_ + "\n" +
               test::readFile(workDir() / "err.txt");
    }

    // The file set aside for `file`, if there is one.
    std::optional<fs::path> keptAside(const fs::path& file) const {
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().starts_with(file.filename().string() + ".corrupt-"))
                return entry.path();
        return std::nullopt;
    }

    fs::path bookmarksPath() const { return appDataDir() / "bookmarks.json"; }

    // Starts the browser on the page `n`, presses Ctrl+D once the page has loaded and waits until
    // the favorites are saved, then ends the browser. False, with the failure said, when it did not
    // get that far.
    bool bookmarkThePage(test::OwnDisplay& display, const std::string& n) {
        launch(n, display.name());
        const unsigned long window = display.windowOf(browser_->pid(), std::chrono::seconds(60));
        if (window == 0u) {
            ADD_FAILURE() << "no window; " << state();
            return false;
        }
        if (!watchUntil([&] { return requested(n); })) {
            ADD_FAILURE() << "the page was never asked for; " << state();
            return false;
        }
        const FileIdentity before = identity(bookmarksPath());
        if (!display.pressKeys(window, "<Control>d")) {
            ADD_FAILURE() << "the keys could not be pressed";
            return false;
        }
        if (!watchUntil([&] { return identity(bookmarksPath()).inode != before.inode; })) {
            ADD_FAILURE() << "Ctrl+D saved nothing; " << state();
            return false;
        }
        EXPECT_EQ(endBrowser(), 0) << state();
        return true;
    }

    // How many favorites the file holds, after checking that no start set it aside and that a
    // start reads it whole.
    std::size_t favoritesStored() {
        if (auto kept = keptAside(bookmarksPath())) {
            ADD_FAILURE() << "a start set the favorites aside, " << fs::file_size(*kept) << " bytes";
            return 0;
        }
        EXPECT_LE(fs::file_size(bookmarksPath()), StoreFile::kMaxBytes);
        auto store = json::parse(test::readFile(bookmarksPath()));
        if (!store) return 0;
        return store->at("bookmarks").size();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> requested_;
    test::PageServer pages_;
    test::TreeCap cap_{kMemoryCap, kTaskCap};
    std::unique_ptr<test::StartedProcess> browser_;
    std::size_t memoryPeak_ = 0;
    std::string stopped_;
};

// The history at the most it keeps: 10,000 visits, each address and title taking as much of the file
// as the history lets them, the newest first.
std::vector<HistoryEntry> largestHistory() {
    std::vector<HistoryEntry> entries;
    entries.reserve(storebounds::kHistoryEntries);
    for (std::size_t i = 0; i < storebounds::kHistoryEntries; ++i) {
        std::string url = "https://seed" + std::to_string(i) + ".example/?q=";
        url += std::string(storebounds::kHistoryAddressBytes - url.size(), 'a');
        // A quotation mark takes two bytes in the file.
        entries.push_back({Uuid::random(), std::move(url), std::string(storebounds::kTitleBytes / 2, '"'),
                           Date::fromUnix(1700000000.0 - static_cast<double>(i)), 1});
    }
    return entries;
}

// Whether the newest visit in the history file is of `url`: it stands first in the file.
bool newestVisitIs(const fs::path& history, const std::string& url) {
    std::ifstream in(history, std::ios::binary);
    std::string head(64 * 1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const auto at = head.find("\"url\":\"");
    return at != std::string::npos && head.compare(at + 7, url.size() + 1, url + "\"") == 0;
}

// The longest text among `texts` as the file counts it.
template <class Range, class Text>
std::size_t longest(const Range& records, Text text) {
    std::size_t most = 0;
    for (const auto& record : records) most = std::max(most, storebounds::textBytes(text(record)));
    return most;
}

void makeSparse(const fs::path& file) {
    { std::ofstream create(file); }
    fs::resize_file(file, kFileSize);
}

#ifdef NUVEX_EXECUTABLE

TEST_F(StoreBoundsTest, StoreFilesOfFourGigabytesAreSetAsideAndTheBrowserStartsEveryTime) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    if (!cap_.enforced()) std::cerr << "no control group: the tree is bounded by the watchdog only\n";
    const fs::path history = appDataDir() / "history.json";
    const fs::path bookmarks = appDataDir() / "bookmarks.json";
    const fs::path theme = appDataDir() / ThemeEngine::fileName(Profile::defaultProfile());
    const fs::path vault = appDataDir() / "vault.kv";
    std::map<fs::path, FileIdentity> made;
    for (const fs::path& file : {sessionPath(), history, bookmarks, theme, vault}) {
        makeSparse(file);
        made[file] = identity(file);
        ASSERT_EQ(made[file].size, static_cast<off_t>(kFileSize));
        ASSERT_LT(made[file].blocks * 512, 1 << 20) << "the file system here makes no sparse files";
    }

    // The first start: the page it is handed is visited, which gives the history and the open tabs
    // something of their own to write; each damaged file is renamed first.
    launch("first");
    ASSERT_TRUE(watchUntil([&] { return requested("first") && keptAside(history) && keptAside(sessionPath()); }))
        << state();
    EXPECT_EQ(endBrowser(), 0) << state();
    for (const fs::path& file : {history, sessionPath()}) {
        SCOPED_TRACE(file.filename().string());
        auto kept = keptAside(file);
        ASSERT_TRUE(kept);
        EXPECT_EQ(identity(*kept), made[file]) << "renamed whole, never copied or written";
    }
    auto visits = json::decodeDocument<std::vector<HistoryEntry>>(test::readFile(history));
    ASSERT_TRUE(visits) << visits.error();
    ASSERT_EQ(visits->size(), 1u);
    EXPECT_EQ(visits->front().url, address("first"));
    auto session = json::decodeDocument<SavedWindows>(test::readFile(sessionPath()));
    ASSERT_TRUE(session) << session.error();
    ASSERT_EQ(session->windows.size(), 1u);
    ASSERT_EQ(session->windows.front().tabs.size(), 1u);
    EXPECT_EQ(session->windows.front().tabs.front().url, address("first"));
    // Stores with nothing new to write keep their files as they were.
    for (const fs::path& file : {bookmarks, theme, vault}) EXPECT_EQ(identity(file), made[file]) << file;

    // The next start meets the files still there and starts as well.
    launch("second");
    ASSERT_TRUE(watchUntil([&] { return requested("second"); })) << state();
    EXPECT_EQ(endBrowser(), 0) << state();
    EXPECT_LT(memoryPeak_, kMemoryCap);
    std::cerr << "4 GiB store files: peak " << memoryPeak_ / kMiB << " MiB"
              << (cap_.memoryPeak() ? ", group " + std::to_string(*cap_.memoryPeak() / kMiB) + " MiB" : "") << "\n";
}

TEST_F(StoreBoundsTest, AHistoryAtItsLargestThatAPageKeepsLoadingWithLongAddressesIsReadBackWhole) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    const fs::path history = appDataDir() / "history.json";
    const std::vector<HistoryEntry> seeded = largestHistory();
    test::writeFile(history, json::dump(json::encode(seeded)));
    ASSERT_LE(fs::file_size(history), StoreFile::kMaxBytes);

    // No one acts: the page alone loads itself, at ever longer addresses.
    launchAt(pages_.url("/flood?n=0"));
    ASSERT_TRUE(watchUntil([&] { return newestVisitIs(history, address("flooded")); })) << state();
    EXPECT_EQ(endBrowser(), 0) << state();
    launch("second");
    ASSERT_TRUE(watchUntil([&] { return newestVisitIs(history, address("second")); })) << state();
    EXPECT_EQ(endBrowser(), 0) << state();

    if (auto kept = keptAside(history))
        FAIL() << "the next start set the history aside, " << fs::file_size(*kept) << " bytes";
    EXPECT_LE(fs::file_size(history), StoreFile::kMaxBytes);
    auto visits = json::decodeDocument<std::vector<HistoryEntry>>(test::readFile(history));
    ASSERT_TRUE(visits) << visits.error();
    EXPECT_EQ(visits->size(), seeded.size());
    EXPECT_EQ(visits->front().url, address("second"));
    std::set<std::string> urls;
    for (const auto& e : *visits) urls.insert(e.url);
    EXPECT_TRUE(urls.count(address("flooded")));
    EXPECT_TRUE(urls.count(seeded.front().url)) << "the newest visit before the page is gone";
    EXPECT_LE(longest(*visits, [](const HistoryEntry& e) { return e.url; }),
              storebounds::kHistoryAddressBytes);
    EXPECT_LE(longest(*visits, [](const HistoryEntry& e) { return e.title; }), storebounds::kTitleBytes);
}

TEST_F(StoreBoundsTest, FavoritesImportedToTheirLargestAreReadBackWholeAndCtrlDStillAddsToThem) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    test::OwnDisplay display(workDir());
    if (!display.started()) GTEST_SKIP() << "needs Xvfb";
    const fs::path bookmarks = bookmarksPath();
    // The user's own favorite, then an import of 1,200 links of 115 KB, as another browser may
    // write them; the program's own import writes the file.
    std::size_t stored = 0;
    {
        BookmarksService store(bookmarks);
        store.toggle("My own", "https://mine.example/");
        std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
        for (int i = 0; i < 1200; ++i)
            html += "<DT><A HREF=\"https://link" + std::to_string(i) +
                    ".example/?q=" + std::string(115000, 'q') + "\">Link " + std::to_string(i) + "</A>\n";
        test::writeFile(workDir() / "import.html", html);
        auto added = store.importHTML(workDir() / "import.html");
        ASSERT_TRUE(added) << added.error();
        store.flush();
        stored = store.bookmarks().size();
    }

    // Ctrl+D on a page, once its page has loaded, saves the favorites; then again, after a restart.
    ASSERT_TRUE(bookmarkThePage(display, "mark"));
    EXPECT_EQ(favoritesStored(), stored + 1);
    ASSERT_TRUE(bookmarkThePage(display, "mark"));  // the same page: Ctrl+D takes it away again
    EXPECT_EQ(favoritesStored(), stored);
}

// A quarter of a million short favorites take about 45 MB in their file, a third of what it keeps:
// whether the program imported them or an earlier build wrote them, they are kept whole, Ctrl+D
// adds to them, and the next start reads them back whole.
TEST_F(StoreBoundsTest, AQuarterMillionShortFavoritesAreKeptWholeAndCtrlDAddsToThem) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    test::OwnDisplay display(workDir());
    if (!display.started()) GTEST_SKIP() << "needs Xvfb";
    struct Case {
        const char* name;
        // Makes the favorites file; returns how many it holds.
        std::function<std::size_t()> make;
    };
    const Case cases[] = {
        {"260,000 links imported by the program",
         [&]() -> std::size_t {
             // Links as another browser writes them, each line about 173 bytes: 45 MB in all.
             std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
             for (int i = 0; i < 260000; ++i) {
                 const std::string n = std::to_string(100000 + i);
                 html += "    <DT><A HREF=\"https://site" + n + ".example/" + n +
                         "\" ADD_DATE=\"1700000000\" LAST_MODIFIED=\"1700000000\" ICON_URI=\"https://site" +
                         n + ".example/favicon.ico\">Saved link " + n + "</A>\n";
             }
             test::writeFile(workDir() / "links.html", html + "</DL><p>\n");
             EXPECT_GT(html.size(), 44'000'000u);
             BookmarksService store(bookmarksPath());
             std::string notAdded;
             auto added = store.importHTML(workDir() / "links.html", &notAdded);
             EXPECT_TRUE(added) << added.error();
             EXPECT_EQ(added ? *added : 0, 260000);
             EXPECT_EQ(notAdded, "");
             store.flush();
             return store.bookmarks().size();
         }},
        {"230,000 links in a file of 47 MB written by an earlier build",
         [&]() -> std::size_t {
             std::string text = R"({"bookmarks":[)";
             for (int i = 0; i < 230000; ++i) {
                 const std::string n = std::to_string(100000 + i);
                 text += std::string(i ? "," : "") + R"({"id":")" + Uuid::random().string() +
                         R"(","title":"Saved page )" + n + R"( of the old list.","url":"https://old)" + n +
                         R"(.example/path/to/)" + n +
                         R"(","notes":"","tags":[],"onBar":false,"createdAt":786000000.1234567})";
             }
             test::writeFile(bookmarksPath(), text + R"(],"folders":[]})");
             EXPECT_GT(fs::file_size(bookmarksPath()), 47'000'000u);
             return 230000;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bookmarksPath());
        const std::size_t stored = c.make();
        if (!bookmarkThePage(display, "mark")) continue;
        EXPECT_EQ(favoritesStored(), stored + 1);
        if (!bookmarkThePage(display, "mark")) continue;
        EXPECT_EQ(favoritesStored(), stored);
    }
}

// Favorites filled by the program's own imports to within a few hundred bytes of what their file
// keeps: Ctrl+D on a page whose favorite would not fit adds nothing, the window says so and why
// (as a screen reader reads it), the file stays as it was, and the next start reads it whole.
TEST_F(StoreBoundsTest, AtTheirTrueBoundACtrlDThatDoesNotFitIsShownRefusedAndTheFileStaysWhole) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    test::OwnDisplay display(workDir());
    if (!display.started()) GTEST_SKIP() << "needs Xvfb";
    std::size_t stored = 0;
    {
        BookmarksService store(bookmarksPath());
        // Long links fill the favorites to within one of them, short ones to within one of those.
        std::string html = "<DL><p>\n";
        for (int i = 0; i < 1200; ++i)
            html += "<DT><A HREF=\"https://long" + std::to_string(i) +
                    ".example/?q=" + std::string(115000, 'q') + "\">Long " + std::to_string(i) + "</A>\n";
        test::writeFile(workDir() / "long.html", html);
        // The page a later start takes away again is one of them.
        html = "<DL><p>\n<DT><A HREF=\"" + address("stored") + "\">Stored</A>\n";
        for (int i = 0; i < 2000; ++i)
            html += "<DT><A HREF=\"https://short" + std::to_string(i) + ".example/\">Short " +
                    std::to_string(i) + "</A>\n";
        test::writeFile(workDir() / "short.html", html);
        for (const char* file : {"long.html", "short.html"}) {
            std::string notAdded;
            auto added = store.importHTML(workDir() / file, &notAdded);
            ASSERT_TRUE(added) << added.error();
            ASSERT_NE(notAdded, "") << file << " was added whole: the favorites are not full";
        }
        store.flush();
        stored = store.bookmarks().size();
    }
    const FileIdentity full = identity(bookmarksPath());
    std::cerr << "full favorites: " << stored << " in " << full.size << " bytes\n";

    // A page whose favorite takes more than the few hundred bytes left.
    const std::string page = "full&pad=" + std::string(1000, 'p');
    launch(page, display.name());
    const unsigned long window = display.windowOf(browser_->pid(), std::chrono::seconds(60));
    ASSERT_NE(window, 0u) << state();
    ASSERT_TRUE(watchUntil([&] { return requested("full"); })) << state();
    ASSERT_TRUE(display.pressKeys(window, "<Control>d"));
    std::string said;
    test::AccessibleTree tree;
    const bool shown = watchUntil([&] {
        tree = test::readAccessibleTree(browser_->pid());
        for (const auto& node : tree.nodes)
            if (node.name.find("not added to Favorites") != std::string::npos) said = node.name;
        return !said.empty();
    });
    EXPECT_TRUE(shown) << "the window said nothing (" << tree.nodes.size() << " objects read over AT-SPI"
                       << (tree.error.empty() ? "" : ", " + tree.error) << "); " << state();
    EXPECT_EQ(
        said,
        "This page was not added to Favorites. The favorites would take more than 127 MiB, the most their "
        "file keeps.");
    EXPECT_EQ(identity(bookmarksPath()), full) << "the favorites file was written";
    EXPECT_EQ(endBrowser(), 0) << state();

    // The next start reads them all: Ctrl+D on a page among them takes just that one away.
    ASSERT_TRUE(bookmarkThePage(display, "stored"));
    EXPECT_EQ(favoritesStored(), stored - 1);
}

TEST_F(StoreBoundsTest, ThemesImportedToTheirLargestAreReadBackWhole) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    const fs::path themeFile = appDataDir() / ThemeEngine::fileName(Profile::defaultProfile());
    auto themeFileWith = [&](const std::string& name, ThemeAppearance appearance, const std::string& id,
                             std::optional<std::string> imagePath) {
        NuvexTheme theme = BuiltInThemes::fallback();
        theme.id = id;
        theme.name = name;
        theme.appearance = appearance;
        theme.background.imagePath = std::move(imagePath);
        const fs::path file = workDir() / ("import-" + std::to_string(name.size()) + ".json");
        test::writeFile(file, json::dump(theme.toJson()));
        return file;
    };
    std::string mine;
    {
        ThemeEngine engine(appDataDir(), Profile::defaultProfile());
        // Themes as long as the engine keeps them, up to the most it keeps, the user's own two last.
        const fs::path longest =
            themeFileWith(std::string(storebounds::kThemeNameBytes, 'N'), ThemeAppearance::light,
                          std::string(NuvexTheme::kMaxIdBytes, 'i'),
                          "/" + std::string(storebounds::kImagePathBytes - 1, 'p'));
        for (std::size_t i = 0; i + 2 < storebounds::kCustomThemes; ++i)
            ASSERT_TRUE(engine.importTheme(longest)) << i;
        auto light = engine.importTheme(themeFileWith("Mine", ThemeAppearance::light, "mine", std::nullopt));
        ASSERT_TRUE(light) << light.error();
        mine = light->id;
        ASSERT_TRUE(engine.importTheme(
            themeFileWith("Mine, dark", ThemeAppearance::dark, "mine-dark", std::nullopt)));
        // Themes past what the engine keeps: no more of them, and names of 15 MB.
        const fs::path huge =
            themeFileWith(std::string(15'000'000, 'H'), ThemeAppearance::light, "huge", std::nullopt);
        for (int i = 0; i < 9; ++i) engine.importTheme(huge);
        // Following the system now shows the dark one; a light desktop asks for mine.
        engine.setMatchSystem(true, ThemeAppearance::dark);
        engine.flush();
    }

    // The browser follows the desktop, which is light here, so it selects and saves the user's
    // light theme, if it read it.
    for (const std::string n : {"first", "second"}) {
        launch(n);
        ASSERT_TRUE(watchUntil([&] { return requested(n); })) << state();
        EXPECT_EQ(endBrowser(), 0) << state();
        if (auto kept = keptAside(themeFile))
            FAIL() << "a start set the themes aside, " << fs::file_size(*kept) << " bytes";
        EXPECT_LE(fs::file_size(themeFile), StoreFile::kMaxBytes);
        auto saved = json::parse(test::readFile(themeFile));
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(saved->at("customThemes").size(), storebounds::kCustomThemes);
        EXPECT_EQ(saved->at("selectedThemeID"), mine) << "the browser did not read the themes";
    }
}

TEST_F(StoreBoundsTest, ASessionOfTheLongestTabsIsReadBackWhole) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    // The program's own session file saves a window of 70 tabs at the longest address it keeps,
    // more than it has room for; the first, which is shown, is short.
    {
        SessionFile file(sessionPath());
        auto joined = file.join();
        SavedSession window;
        window.tabs.push_back({address("restored"), false, "Restored"});
        for (int i = 1; i < 70; ++i) {
            std::string url = address("tab" + std::to_string(i)) + "&pad=";
            url += std::string(storebounds::kAddressBytes - url.size(), 'p');
            window.tabs.push_back({std::move(url), i % 7 == 0, "Tab " + std::to_string(i)});
        }
        file.save(joined.id, window);
        file.flush();
    }
    ASSERT_TRUE(fs::exists(sessionPath()));
    const auto written = json::decodeDocument<SavedWindows>(test::readFile(sessionPath()));
    ASSERT_TRUE(written) << written.error();

    // The browser starts on it, shows the first tab, and saves the tabs it restored.
    browser_ = std::make_unique<test::StartedProcess>(std::vector<std::string>{NUVEX_EXECUTABLE},
                                                      environment(), workDir(), workDir() / "out.txt",
                                                      workDir() / "err.txt", &cap_);
    // A start that did not read the tabs shows its home page instead, and sets the file aside.
    ASSERT_TRUE(watchUntil([&] { return requested("restored") || keptAside(sessionPath()); })) << state();
    EXPECT_EQ(endBrowser(), 0) << state();
    if (auto kept = keptAside(sessionPath()))
        FAIL() << "the start set the open tabs aside, " << fs::file_size(*kept) << " bytes";
    EXPECT_LE(fs::file_size(sessionPath()), StoreFile::kMaxBytes);
    auto session = json::decodeDocument<SavedWindows>(test::readFile(sessionPath()));
    ASSERT_TRUE(session) << session.error();
    ASSERT_EQ(session->windows.size(), 1u);
    auto urls = [](const SavedSession& window) {
        std::vector<std::string> out;
        for (const auto& tab : window.tabs) out.push_back(tab.url);
        return out;
    };
    EXPECT_EQ(urls(session->windows.front()), urls(written->windows.front())) << "every tab saved came back";
    EXPECT_GT(session->windows.front().tabs.size(), 60u);
}

#endif

}  // namespace
}  // namespace nuvex
