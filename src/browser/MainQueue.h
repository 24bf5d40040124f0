#pragma once

#include <functional>

namespace nuvex {

// Runs work on a later turn of the main loop. Production posts GLib idle sources; tests hold the
// work and run it by hand, so "one turn later" is something a test can see and drive.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;

    // The process's GLib main context.
    static MainQueue& main();
};

}  // namespace nuvex
