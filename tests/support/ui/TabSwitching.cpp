/*
 * Runs the browser executable as a child process on a private Xvfb display with a scratch home,
 * and switches its tabs with Ctrl+digit. Each switch is confirmed from two sides: the session file
 * the browser writes and the colour sampled near the foot of its window. Construction starts the
 * display, builds the environment, launches the process and waits for its window. started() is
 * false if any of these steps failed, and failure() says why. show() presses the keys and then
 * polls through waitFor, which gives up as soon as the browser exits.
 */
#include "support/ui/TabSwitching.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "browser/SessionFile.h"
#include "models/Profile.h"
#include "support/TempHome.h"

namespace nuvex::test {

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path dataHomeOf(const std::filesystem::path& home) {
    return home / "data";
}

}  // namespace

TabSwitching::TabSwitching(Options options) : options_(std::move(options)), display_(options_.workDir) {
    if (!display_.started()) {
        failure_ = "no Xvfb to run the browser on";
        return;
    }
    for (const char* dir : {"data", "config", "cache", "runtime"})
        std::filesystem::create_directories(options_.home / dir);
    // XDG_RUNTIME_DIR must be private to its owner (mode 0700), as the XDG base directory rules
    // require.
    std::filesystem::permissions(options_.home / "runtime", std::filesystem::perms::owner_all);
    // A minimal environment, so the browser reads nothing from the real home. The memory GSettings
    // backend and NO_AT_BRIDGE keep it off the host's settings and accessibility bus.
    std::map<std::string, std::string> env{{"HOME", options_.home.string()},
                                           {"XDG_DATA_HOME", dataHomeOf(options_.home).string()},
                                           {"XDG_CONFIG_HOME", (options_.home / "config").string()},
                                           {"XDG_CACHE_HOME", (options_.home / "cache").string()},
                                           {"XDG_RUNTIME_DIR", (options_.home / "runtime").string()},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"DISPLAY", display_.name()},
                                           {"NO_AT_BRIDGE", "1"},
                                           {"GSETTINGS_BACKEND", "memory"}};
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    std::vector<std::string> argv{options_.executable};
    argv.insert(argv.end(), options_.addresses.begin(), options_.addresses.end());
    browser_ = std::make_unique<StartedProcess>(argv, env, options_.workDir, options_.workDir / "out.txt",
                                                options_.workDir / "err.txt", options_.cap);
    // Waits up to a minute for the process's first mapped window. On failure window_ stays 0,
    // which is what started() checks.
    window_ = display_.windowOf(browser_->pid(), std::chrono::seconds(60));
    if (!window_) failure_ = "the browser showed no window\n" + errors();
}

TabSwitching::~TabSwitching() {
    // A browser still running ends with the run; the cap, if any, ends what it started.
    if (browser_ && !browser_->poll()) {
        browser_->signal(SIGKILL);
        browser_->wait();
    }
}

int TabSwitching::pid() const {
    return browser_ ? browser_->pid() : -1;
}

bool TabSwitching::waitFor(const std::function<bool()>& done, std::chrono::milliseconds patience) const {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        if (done()) return true;
        // done() is tried before the deadline test, so a condition that already holds passes even
        // with zero patience. An exited browser ends the wait at once, since nothing will change
        // after that.
        if (Clock::now() >= deadline || !browser_ || browser_->poll()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<long> TabSwitching::savedActiveIndex() const {
    const auto file = SessionFile::fileFor(dataHomeOf(options_.home) / "KelvoNuvex", Profile::defaultProfile());
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    std::string text;
    try {
        text = readFile(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto read = json::decodeDocument<SavedWindows>(text);
    if (!read || read.value().windows.empty()) return std::nullopt;
    return static_cast<long>(read.value().windows.front().activeIndex);
}

bool TabSwitching::onScreen(int index) {
    // A tab with no colour given is judged by its saved index alone, so the screen check passes.
    if (static_cast<std::size_t>(index) >= options_.colours.size()) return true;
    // Near the foot of the window, in the middle: the page, whatever the bars above it show.
    auto near = [](std::uint32_t a, std::uint32_t b) {
        // Each of the three channels must be within 8. 0x336699 against 0x3a6699 differs by 7 in
        // red and passes; 0x336699 against 0x406699 differs by 13 and fails.
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 8)
                return false;
        return true;
    };
    // The point 400 pixels left of the right edge and 40 up from the bottom.
    const auto seen = display_.colourAt(window_, -400, -40);
    return seen && near(*seen, options_.colours[static_cast<std::size_t>(index)]);
}

bool TabSwitching::show(int index) {
    if (!started()) return false;
    // Tab index 2 is reached with "<Control>3".
    const std::string accelerator = "<Control>" + std::to_string(index + 1);
    // A press the window did not take (it had no keyboard yet) is made once more.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A failed send is retried at once, without waiting.
        if (!display_.pressKeys(window_, accelerator)) continue;
        if (waitFor([&] { return savedActiveIndex() == index && onScreen(index); },
                    std::chrono::seconds(attempt == 2 ? 30 : 10)))
            return true;
    }
    return false;
}

std::string TabSwitching::status() {
    if (!browser_) return "not started";
    const auto ended = browser_->poll();
    if (!ended) {
        const auto colour = display_.colourAt(window_, -400, -40);
        char shown[16] = "none";
        // The '#', six hex digits and the terminator fit in the 16-byte buffer.
        if (colour) std::snprintf(shown, sizeof shown, "#%06x", *colour);
        return "running, showing tab " + std::to_string(savedActiveIndex().value_or(-1)) + ", colour " + shown;
    }
    return "ended, status " + std::to_string(*ended);
}

std::string TabSwitching::errors() const {
    try {
        return readFile(options_.workDir / "err.txt");
    } catch (const std::exception&) {
        return {};
    }
}

int TabSwitching::end() {
    if (!browser_) return -1;
    browser_->signal(SIGTERM);
    return browser_->wait();
}

}  // namespace nuvex::test
