#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace nuvex {

// Claims a data folder for one process. Two processes on one folder would overwrite each other's
// stores; the desktop bus keeps a second launch out where there is one, and this lock does where
// there is none. The lock is the kernel's (flock on a file in the folder), so it goes with the
// process however that ends, and a lock file left behind by a crash claims nothing.
class InstanceLock {
public:
    static constexpr const char* kFileName = "instance.lock";

    // What a claim on a folder came to: the lock, or why there is none.
    struct Claim {
        std::unique_ptr<InstanceLock> lock;
        // Why the folder cannot be used at all (it cannot be made, or the lock file in it cannot be
        // opened), as the system says it; none when the folder is fine and another holder has it.
        std::optional<std::string> problem;
    };

    // Takes the folder's lock, creating the folder when missing. Without the lock, the claim says
    // whether another holder has it (another process, or another lock object of this one) or the
    // folder cannot be used.
    static Claim claim(const std::filesystem::path& folder);
    // The lock alone; none for either reason.
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& folder);

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace nuvex
