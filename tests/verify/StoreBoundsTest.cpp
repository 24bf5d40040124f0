// The browser itself, started on store files of 4 GiB (sparse, so the disk holds none of their
// bytes) under a bound on memory: it judges them by their size, starts with what else it has, and
// sets each aside by renaming it once it has something of its own to write there.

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
#include "design/ThemeEngine.h"
#include "models/HistoryEntry.h"
#include "models/Profile.h"
#include "support/PageServer.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "util/Json.h"

namespace nuvex {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;
constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::uintmax_t kFileSize = std::uintmax_t{4} << 30;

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
    }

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

    void launch(const std::string& n) {
        browser_ = std::make_unique<test::StartedProcess>(std::vector<std::string>{NUVEX_EXECUTABLE, address(n)},
                                                          environment(), workDir(), workDir() / "out.txt",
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

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> requested_;
    test::PageServer pages_;
    test::TreeCap cap_{kMemoryCap, kTaskCap};
    std::unique_ptr<test::StartedProcess> browser_;
    std::size_t memoryPeak_ = 0;
    std::string stopped_;
};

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

#endif

}  // namespace
}  // namespace nuvex
