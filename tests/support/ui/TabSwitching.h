#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/ui/OwnDisplay.h"

namespace nuvex::test {

// The browser run as a user runs it, as a process in a scratch home on a display of its own, with
// a window of tabs that a user switches between with Ctrl+1 … Ctrl+8. A switch counts once the
// browser has saved the tab it shows and its page is on the screen, so no key press is lost or
// taken for another, and each switch draws the page it shows.
class TabSwitching {
public:
    struct Options {
        std::string executable;
        std::filesystem::path home;      // HOME; the data, configuration and cache folders go under it
        std::filesystem::path workDir;   // the browser's output and the display's scratch files
        std::vector<std::string> addresses;  // opened on the command line, one tab each
        const TreeCap* cap = nullptr;
        // The colour each page fills the window with (0xRRGGBB): a switch counts only once the page
        // shown is on the screen. None: once the browser saved the tab it shows.
        std::vector<std::uint32_t> colours = {};
    };

    explicit TabSwitching(Options options);
    ~TabSwitching();
    TabSwitching(const TabSwitching&) = delete;
    TabSwitching& operator=(const TabSwitching&) = delete;

    // Whether the display started and the browser showed its window; else why not.
    bool started() const { return window_ != 0; }
    // Whether its display could be started (Xvfb is installed).
    bool hasDisplay() const { return display_.started(); }
    const std::string& failure() const { return failure_; }
    bool hasWindowManager() const { return display_.hasWindowManager(); }
    int pid() const;

    // Presses Ctrl+<index + 1> and waits until the browser shows that tab (saved and on screen).
    bool show(int index);
    // The active tab index of the first saved window; none while the file is missing or unreadable.
    std::optional<long> savedActiveIndex() const;

    // The browser with its web, network and helper processes; the browser's own process alone.
    TreeResources measure() const { return treeResources(pid()); }
    TreeResources measureWindowProcess() const { return processResources(pid()); }
    // Whether the browser still runs; else how it ended.
    std::string status();
    // What the browser printed on its error stream.
    std::string errors() const;
    // Ends the browser as the desktop session does; its exit status.
    int end();

private:
    bool onScreen(int index);
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds patience) const;
    Options options_;
    OwnDisplay display_;
    std::unique_ptr<StartedProcess> browser_;
    unsigned long window_ = 0;
    std::string failure_;
};

}  // namespace nuvex::test
