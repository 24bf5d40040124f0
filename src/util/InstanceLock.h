#pragma once

#include <filesystem>
#include <memory>

namespace nuvex {

// Claims a data folder for one process. Two processes on one folder would overwrite each other's
// stores; the desktop bus keeps a second launch out where there is one, and this lock does where
// there is none. The lock is the kernel's (flock on a file in the folder), so it goes with the
// process however that ends, and a lock file left behind by a crash claims nothing.
class InstanceLock {
public:
    static constexpr const char* kFileName = "instance.lock";

    // Takes the folder's lock, creating the folder when missing; none when another holder has it
    // (another process, or another lock object of this one) or the folder cannot be written.
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& folder);

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace nuvex
