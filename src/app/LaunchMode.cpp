/*
 * Maps the command line to one launch mode by looking for exact switch arguments.
 */
#include "app/LaunchMode.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace nuvex {

LaunchMode launchModeFor(const std::vector<std::string>& arguments) {
    static constexpr std::array<std::pair<std::string_view, LaunchMode>, 5> kSwitches = {{
        {"--help", LaunchMode::help},
        {"-h", LaunchMode::help},
        {"--verify", LaunchMode::verify},
        {"--load-vault", LaunchMode::loadVault},
        {"--selftest-summarize", LaunchMode::selftestSummarize},
    }};
    // The table's order, not the arguments' order, picks the winner: "--verify --help" still gives
    // help.
    for (const auto& [name, mode] : kSwitches) {
        if (std::find(arguments.begin(), arguments.end(), name) != arguments.end()) return mode;
    }
    return LaunchMode::windowed;
}

}  // namespace nuvex
