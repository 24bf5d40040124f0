#pragma once

#include <filesystem>

namespace nuvex::test {

// A window manager (openbox) on the display this process's GTK uses, for as long as the object
// lives, so that windows are framed, placed and focused as on a desktop. Nothing is started where
// a window manager already manages the display, where the display is not X11 or where openbox is
// not installed. It ends with the object, and with the process if that ends first.
//
// The display is shared with every test that runs at the same time: only a test that runs alone
// (a serial one) may bring a window manager to it.
class DisplayWindowManager {
public:
    // Scratch files (openbox's home, its output) go under `workDir`.
    explicit DisplayWindowManager(const std::filesystem::path& workDir);
    ~DisplayWindowManager();
    DisplayWindowManager(const DisplayWindowManager&) = delete;
    DisplayWindowManager& operator=(const DisplayWindowManager&) = delete;

    // Whether a window manager manages the display now: this one, or one that was there before.
    bool managed() const;
    // Whether this object started the one that manages it.
    bool started() const { return pid_ > 0; }

private:
    int pid_ = -1;
};

}  // namespace nuvex::test
