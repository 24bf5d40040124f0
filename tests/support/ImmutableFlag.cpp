/*
 * Sets the immutable attribute when constructed and clears it in clear() or the destructor, only
 * if setting it succeeded.
 */
#include "support/ImmutableFlag.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace nuvex::test {

namespace {

// Reads the current flags and changes only FS_IMMUTABLE_FL; failing to open, read or write returns
// false.
bool changeFlag(const std::filesystem::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace

ImmutableFlag::ImmutableFlag(std::filesystem::path path) : path_(std::move(path)) {
    set_ = changeFlag(path_, true);
}

ImmutableFlag::~ImmutableFlag() {
    clear();
}

void ImmutableFlag::clear() {
    // set_ is reset even when clearing fails, so the destructor does not try again after clear().
    if (set_) changeFlag(path_, false);
    set_ = false;
}

}  // namespace nuvex::test
