/*
 * Reads a whole regular file into a string under a byte cap. On failure the message goes into the
 * Result, and a typed FileReadError is filled in too when the caller asks for one. The file is
 * opened once and held by an owning descriptor. Its type and size are checked with fstat on that
 * same descriptor, so the checks apply to the file that is actually read.
 */
#include "util/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nuvex {

namespace {

// Closes on destruction, so every early return releases the descriptor; copies are deleted so it
// is never closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Fills `out` only when it is non-null; the same message goes into the failed Result.
Result<std::string> fail(FileReadError* out, ReadFailure kind, std::string message) {
    if (out) *out = {kind, message};
    return Result<std::string>::failure(std::move(message));
}

}  // namespace

Result<std::string> FileRead::regularFile(const std::filesystem::path& file, std::size_t maxBytes,
                                          FileReadError* error) {
    const std::string name = file.filename().string();
    // O_NONBLOCK keeps open() itself from waiting on a FIFO that has no writer.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        int err = errno;
        // Only ENOENT counts as missing; any other open error, such as EACCES, is unreadable.
        auto kind = err == ENOENT ? ReadFailure::missing : ReadFailure::unreadable;
        return fail(error, kind, "Could not open \u201c" + name + "\u201d: " + std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(error, ReadFailure::unreadable, "Could not read \u201c" + name + "\u201d: " + std::strerror(errno));
    // A FIFO opened without blocking, a directory or a device is rejected here, before any read.
    if (!S_ISREG(st.st_mode))
        return fail(error, ReadFailure::notRegular, "\u201c" + name + "\u201d is not a regular file.");
    // The size is checked before allocating, so the reserve below never exceeds maxBytes.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return fail(error, ReadFailure::tooLarge, "\u201c" + name + "\u201d is too large.");

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            return fail(error, ReadFailure::unreadable,
                        "Could not read \u201c" + name + "\u201d: " + std::strerror(errno));
        }
        // A read that returns zero bytes marks the end of the file.
        if (n == 0) break;
        // The file may grow while it is read; the cap holds for what is actually read.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes)
            return fail(error, ReadFailure::tooLarge, "\u201c" + name + "\u201d is too large.");
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace nuvex
