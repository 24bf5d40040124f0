#include "util/StoreFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace nuvex {

StoreFile::StoreFile(std::filesystem::path file, Clock clock, mode_t mode)
    : clock_(std::move(clock)),
      writer_(std::move(file), mode),
      encoder_([this](std::stop_token stop) { encodeLoop(stop); }) {}

StoreFile::~StoreFile() {
    flush();
    encoder_.request_stop();
    wake_.notify_all();
}

void StoreFile::flush() {
    {
        std::unique_lock lock(mutex_);
        std::uint64_t target = submitted_;
        done_.wait(lock, [&] { return settled_ >= target; });
    }
    writer_.flush();
}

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
            writer_.submit(encode());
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
    auto bytes = FileRead::regularFile(path(), FileRead::kUnlimited, &error);
    if (bytes) return std::move(bytes).value();
    if (error.kind != ReadFailure::missing) keepAside_ = true;
    return std::nullopt;
}

namespace {

// Renames `file` to the first free name of `base`, `base`-2, `base`-3, … A file already gone
// needs no rename.
Status moveAside(const std::filesystem::path& file, const std::string& base) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return Ok{};
    std::filesystem::path target = base;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(target, ec)); ++n)
        target = base + "-" + std::to_string(n);
    if (std::rename(file.c_str(), target.c_str()) != 0)
        return Status::failure(std::string("could not set the damaged file aside: ") + std::strerror(errno));
    return Ok{};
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
            return moveAside(file, base);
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
