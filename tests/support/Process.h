#pragma once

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
// leaks in, API keys included) and collects both output streams.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment);

}  // namespace nuvex::test
