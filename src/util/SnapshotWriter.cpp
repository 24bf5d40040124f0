#include "util/SnapshotWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nuvex {

SnapshotWriter::SnapshotWriter(std::filesystem::path file, mode_t mode)
    : file_(std::move(file)), mode_(mode), worker_([this](std::stop_token stop) { run(stop); }) {}

SnapshotWriter::~SnapshotWriter() {
    flush();
    worker_.request_stop();
    wake_.notify_all();
}

void SnapshotWriter::submit(std::string bytes) {
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(bytes);
        ++submitted_;
    }
    wake_.notify_one();
}

void SnapshotWriter::flush() {
    std::unique_lock lock(mutex_);
    std::uint64_t target = submitted_;
    done_.wait(lock, [&] { return settled_ >= target; });
}

std::optional<std::string> SnapshotWriter::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void SnapshotWriter::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [&] { return pending_.has_value(); });
        if (!pending_) return;  // stopped with nothing left to write
        std::string bytes = std::move(*pending_);
        pending_.reset();
        std::uint64_t sequence = submitted_;
        lock.unlock();
        Status written = writeAtomically(file_, bytes, mode_);
        lock.lock();
        lastError_ = written ? std::nullopt : std::optional<std::string>(written.error());
        settled_ = sequence;
        done_.notify_all();
    }
}

namespace {

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

Status SnapshotWriter::writeAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    std::filesystem::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    std::string tmpl = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return Status::failure(errnoText("create temporary file"));
    auto fail = [&](const char* what) {
        std::string message = errnoText(what);
        ::close(fd);
        ::unlink(tmpl.c_str());
        return Status::failure(message);
    };
    if (::fchmod(fd, mode) != 0) return fail("set file mode");
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("fsync");
    if (::close(fd) != 0) {
        std::string message = errnoText("close");
        ::unlink(tmpl.c_str());
        return Status::failure(message);
    }
    if (::rename(tmpl.c_str(), file.c_str()) != 0) {
        std::string message = errnoText("rename");
        ::unlink(tmpl.c_str());
        return Status::failure(message);
    }
    // Make the rename itself durable.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return Ok{};
}

}  // namespace nuvex
