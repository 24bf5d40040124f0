#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "views/shared/FileLauncher.h"

namespace nuvex::test {

// A launcher that only records what it was asked to open or show, in order.
class RecordingLauncher final : public FileLauncher {
public:
    struct Call {
        enum class Kind { open, showInFolder } kind;
        std::filesystem::path file;
        friend bool operator==(const Call&, const Call&) = default;
    };

    void open(const std::filesystem::path& file) override { calls.push_back({Call::Kind::open, file}); }
    void showInFolder(const std::filesystem::path& file) override {
        calls.push_back({Call::Kind::showInFolder, file});
    }

    std::vector<Call> calls;
};

}  // namespace nuvex::test
