#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _XDisplay Display;

namespace nuvex::test {

class StartedProcess;

// A virtual X server of its own (Xvfb) for a program run as a process, with a window manager when
// one is installed: key presses sent there reach the program's window and no other test's, and no
// other test's window takes the keyboard from it. Keys go through XTEST, as a user's do.
class OwnDisplay {
public:
    // Starts the server on a free display number, its scratch files under `workDir`.
    explicit OwnDisplay(const std::filesystem::path& workDir, int width = 1600, int height = 1000);
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // Whether the server runs (Xvfb is installed and started).
    bool started() const { return x_ != nullptr; }
    // The value of DISPLAY for programs that are to use it (":N").
    const std::string& name() const { return name_; }
    bool hasWindowManager() const { return manager_ != nullptr; }

    // The first mapped top-level window of process `pid`, waited for up to `patience`; 0 when none.
    unsigned long windowOf(int pid, std::chrono::milliseconds patience);
    // Gives `window` the keyboard and presses a GTK-style accelerator ("<Control>1", "<Control>t",
    // "Escape"), then releases every key. False when the keys could not be sent.
    bool pressKeys(unsigned long window, std::string_view accelerator);

    // The colour (0xRRGGBB) on screen at (x, y) of `window`, counted from its bottom right corner
    // when negative; none when that point is off the screen.
    std::optional<std::uint32_t> colourAt(unsigned long window, int x, int y);

private:
    bool activate(unsigned long window);
    std::unique_ptr<StartedProcess> server_, manager_;
    Display* x_ = nullptr;
    std::string name_;
};

}  // namespace nuvex::test
