#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nuvex::test {

struct ProcessResult {
    int exitStatus = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv` to completion with exactly `environment` (nothing of the test's own environment
// leaks in, API keys included) and collects both output streams. It runs in `workingDirectory` when
// one is given, else in the test's own.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment,
                         const std::filesystem::path& workingDirectory = {});

// The live processes descended from `root` (not `root` itself) whose command name, as the kernel
// keeps it (15 bytes at most), starts with `name`.
std::vector<int> descendantsNamed(int root, const std::string& name);

// The engine's web processes started by this process.
std::vector<int> webProcesses();

}  // namespace nuvex::test
