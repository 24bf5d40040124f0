#include "util/StoreFile.h"

#include <cmath>
#include <cstdio>
#include <system_error>

namespace nuvex {

StoreFile::StoreFile(std::filesystem::path file, Clock clock, mode_t mode)
    : clock_(std::move(clock)), writer_(std::move(file), mode) {}

std::optional<std::string> StoreFile::readForLoad() {
    FileReadError error{};
    auto bytes = FileRead::regularFile(path(), FileRead::kUnlimited, &error);
    if (bytes) return std::move(bytes).value();
    if (error.kind != ReadFailure::missing) keepAside_ = true;
    return std::nullopt;
}

bool StoreFile::moveAside() {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path(), ec))) return true;
    auto seconds = static_cast<long long>(std::floor(clock_().unixSeconds()));
    std::string base = path().string() + ".corrupt-" + std::to_string(seconds);
    std::filesystem::path target = base;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(target, ec)); ++n)
        target = base + "-" + std::to_string(n);
    return std::rename(path().c_str(), target.c_str()) == 0;
}

void StoreFile::save(std::string bytes) {
    if (keepAside_) {
        // Rename on this thread, before the writer can replace the file. If the rename fails
        // the save is skipped, and the next save tries again: losing this one change is better
        // than destroying the user's old file.
        if (!moveAside()) return;
        keepAside_ = false;
    }
    writer_.submit(std::move(bytes));
}

}  // namespace nuvex
