#include "util/SnapshotWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "util/SaveMonitor.h"
#include "util/TerminalText.h"

namespace nuvex {

SnapshotWriter::SnapshotWriter(std::filesystem::path file, mode_t mode)
    : file_(std::move(file)), mode_(mode), worker_([this](std::stop_token stop) { run(stop); }) {}

SnapshotWriter::~SnapshotWriter() {
    flush();
    worker_.request_stop();
    {
        std::lock_guard lock(mutex_);
        cutWait_();
    }
    wake_.notify_all();
    worker_.join();
    if (lastError_) {
        // Nobody is left to show it: standard error is the last place the user can learn of it.
        // The folder's name comes from the environment: it is shown, never obeyed by the terminal.
        std::cerr << "kelvo-nuvex: could not save " << SaveMonitor::describe(file_) << " ("
                  << TerminalText::shown(file_.string() + "): " + *lastError_, TerminalText::Lines::join) << "\n";
        // Nothing retries it any more: a window must not go on promising that it will.
        SaveMonitor::shared().report(file_, std::nullopt);
    }
}

void SnapshotWriter::cutWait_() {
    cut_.request_stop();
}

void SnapshotWriter::submit(std::string bytes) {
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(bytes);
        retrying_ = false;
        ++submitted_;
        cutWait_();
    }
    wake_.notify_one();
}

void SnapshotWriter::setBeforeFirstWrite(std::function<Status()> step) {
    std::lock_guard lock(mutex_);
    beforeFirstWrite_ = std::move(step);
}

void SnapshotWriter::flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = submitted_;
    const std::uint64_t tried = attempts_;
    const bool retryNow = retrying_;
    if (retryNow) cutWait_();
    // A retry already under way counts too: its outcome is what the caller asks about.
    done_.wait(lock, [&] {
        return settled_ >= target && !writing_ && (!retryNow || attempts_ > tried || !retrying_);
    });
}

std::optional<std::string> SnapshotWriter::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void SnapshotWriter::run(std::stop_token stop) {
    SaveMonitor& monitor = SaveMonitor::shared();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [&] { return pending_.has_value(); });
        if (!pending_) return;  // stopped with nothing left to write
        // At a stop, a failed snapshot got its last try from the destructor's flush.
        if (stop.stop_requested() && retrying_) return;
        std::string bytes = std::move(*pending_);
        pending_.reset();
        retrying_ = false;
        std::uint64_t sequence = submitted_;
        writing_ = true;
        std::function<Status()> before = beforeFirstWrite_;
        lock.unlock();
        Status written = before ? before() : Status(Ok{});
        const bool beforeDone = before && written;
        if (written) written = writeAtomically(file_, bytes, mode_);
        monitor.report(file_, written ? std::nullopt : std::optional<std::string>(written.error()));
        lock.lock();
        if (beforeDone) beforeFirstWrite_ = nullptr;
        writing_ = false;
        ++attempts_;
        lastError_ = written ? std::nullopt : std::optional<std::string>(written.error());
        failuresInRow_ = written ? 0 : failuresInRow_ + 1;
        if (!written && !pending_) {
            // Keep the failed snapshot for the retry, unless a newer one already replaced it.
            pending_ = std::move(bytes);
            retrying_ = true;
        }
        settled_ = std::max(settled_, sequence);
        done_.notify_all();
        if (!retrying_ || stop.stop_requested()) continue;
        // Wait outside the lock: a new snapshot, a flush or the stop cuts the wait short.
        cut_ = std::stop_source();
        std::stop_token cut = cut_.get_token();
        const auto delay = SaveMonitor::backoff(failuresInRow_);
        lock.unlock();
        {
            std::stop_callback onStop(stop, [this] {
                std::lock_guard guard(mutex_);
                cutWait_();
            });
            monitor.retryWait()(delay, cut);
        }
        lock.lock();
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
