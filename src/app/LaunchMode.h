#pragma once

#include <string>
#include <vector>

namespace nuvex {

// What one run of the program does, decided from its command-line arguments alone.
enum class LaunchMode {
    help,               // "--help" or "-h": the usage of every mode
    verify,             // "--verify"
    loadVault,          // "--load-vault"
    selftestSummarize,  // "--selftest-summarize"
    windowed,           // none of the three
};

// A switch counts only as a whole argument, at any position, case-sensitive; when several are
// given, the first of "--help" (or "-h"), "--verify", "--load-vault", "--selftest-summarize" wins.
// The modes read their own options from the full list, the windowed browser its own too
// (WindowedArguments); nothing else is looked at here.
LaunchMode launchModeFor(const std::vector<std::string>& arguments);

}  // namespace nuvex
