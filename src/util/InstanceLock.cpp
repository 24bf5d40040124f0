#include "util/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace nuvex {

InstanceLock::Claim InstanceLock::claim(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return {nullptr, ec.message()};
    // Close-on-exec: the web processes we start must not hold the folder after we are gone.
    int fd = ::open((folder / kFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return {nullptr, std::generic_category().message(errno)};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only a lock held elsewhere means "in use"; any other failure is the folder's.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return {nullptr, std::nullopt};
        return {nullptr, std::generic_category().message(error)};
    }
    return {std::unique_ptr<InstanceLock>(new InstanceLock(fd)), std::nullopt};
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& folder) {
    return claim(folder).lock;
}

InstanceLock::~InstanceLock() {
    ::close(fd_);
}

}  // namespace nuvex
