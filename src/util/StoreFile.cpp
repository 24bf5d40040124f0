#include "util/StoreFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "util/SaveMonitor.h"

namespace nuvex {

StoreFile::StoreFile(std::filesystem::path file, Clock clock, mode_t mode, std::size_t maxBytes)
    : clock_(std::move(clock)),
      maxBytes_(maxBytes),
      writer_(std::move(file), mode),
      encoder_([this](std::stop_token stop) { encodeLoop(stop); }) {}

StoreFile::~StoreFile() {
    flush();
    encoder_.request_stop();
    wake_.notify_all();
    // What this store could not read is no longer anyone's to show.
    SaveMonitor::shared().forgetUnread(path());
}

std::string StoreFile::quotedName() const {
    return "\u201c" + path().filename().string() + "\u201d";
}

void StoreFile::keepAsideBeforeFirstSave(std::string reason) {
    keepAside_ = true;
    SaveMonitor::shared().reportUnread(path(), std::move(reason));
}

void StoreFile::flush() {
    {
        std::unique_lock lock(mutex_);
        std::uint64_t target = submitted_;
        done_.wait(lock, [&] { return settled_ >= target; });
    }
    writer_.flush();
}

namespace {

// A size as a person reads it: "4.0 GiB", "257.0 MiB", "5 bytes".
std::string sizeText(std::uintmax_t bytes) {
    // fmt, not printf: the window's locale may write the decimal point as a comma.
    if (bytes >= (std::uintmax_t{1} << 30))
        return fmt::format("{:.1f} GiB", static_cast<double>(bytes) / (1 << 30));
    if (bytes >= (std::uintmax_t{1} << 20))
        return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1 << 20));
    return fmt::format("{} bytes", bytes);
}

}  // namespace

void StoreFile::encodeLoop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [&] { return static_cast<bool>(pending_); });
        if (!pending_) return;  // stopped with nothing left to encode
        auto encode = std::move(pending_);
        pending_ = nullptr;
        std::uint64_t sequence = submitted_;
        lock.unlock();
        try {
            std::string bytes = encode();
            if (bytes.size() <= maxBytes_) {
                writer_.submit(std::move(bytes));
            } else {
                // Written, it would be set aside unread at the next start, with everything in it.
                SaveMonitor::shared().report(path(), "it would take " + sizeText(bytes.size()) +
                                                         ", more than the " + sizeText(maxBytes_) +
                                                         " a start reads");
            }
        } catch (const std::exception&) {
            // A snapshot that cannot be encoded is dropped; the next change tries again.
        }
        lock.lock();
        settled_ = sequence;
        done_.notify_all();
    }
}

std::optional<std::string> StoreFile::readForLoad() {
    FileReadError error{};
    auto bytes = FileRead::regularFile(path(), maxBytes_, &error);
    if (bytes) return std::move(bytes).value();
    switch (error.kind) {
        case ReadFailure::missing:
            break;
        case ReadFailure::tooLarge: {
            std::error_code ec;
            const std::uintmax_t size = std::filesystem::file_size(path(), ec);
            keepAsideBeforeFirstSave(quotedName() + " is too large" + (ec ? "" : " (" + sizeText(size) + ")"));
            break;
        }
        case ReadFailure::notRegular:
            keepAsideBeforeFirstSave(quotedName() + " is not a regular file");
            break;
        case ReadFailure::unreadable:
            keepAsideBeforeFirstSave(quotedName() + " cannot be read");
            break;
    }
    return std::nullopt;
}

namespace {

// Renames `file` to the first free name of `base`, `base`-2, `base`-3, … and gives the name it
// took. A file already gone needs no rename, and gives an empty name.
Result<std::filesystem::path> moveAside(const std::filesystem::path& file, const std::string& base) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::filesystem::path();
    std::filesystem::path target = base;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(target, ec)); ++n)
        target = base + "-" + std::to_string(n);
    if (std::rename(file.c_str(), target.c_str()) != 0)
        return Result<std::filesystem::path>::failure(std::string("could not set the damaged file aside: ") +
                                                      std::strerror(errno));
    return target;
}

}  // namespace

void StoreFile::save(std::function<std::string()> encode) {
    if (keepAside_) {
        keepAside_ = false;
        // The writer renames the damaged file right before its first write, so nothing can
        // replace it first; a refused rename keeps the save pending and retried like a failed
        // write. The kept file is named for the time of the first change.
        auto seconds = static_cast<long long>(std::floor(clock_().unixSeconds()));
        writer_.setBeforeFirstWrite([file = path(), base = path().string() + ".corrupt-" + std::to_string(seconds)] {
            auto moved = moveAside(file, base);
            if (!moved) return Status::failure(moved.error());
            if (!moved->empty()) SaveMonitor::shared().reportKeptAside(file, *moved);
            return Status(Ok{});
        });
    }
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(encode);
        ++submitted_;
    }
    wake_.notify_one();
}

}  // namespace nuvex
