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

// A process running beside the test, its standard output and error going to files, so that a test
// can read what it printed while it still runs. The destructor kills it if it was not waited for.
class StartedProcess {
public:
    StartedProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                   const std::filesystem::path& workingDirectory, const std::filesystem::path& outFile,
                   const std::filesystem::path& errFile);
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    // Waits for it to end; its exit status, -1 when it did not exit normally.
    int wait();

private:
    int pid_ = -1;
};

// The live processes descended from `root` (not `root` itself) whose command name, as the kernel
// keeps it (15 bytes at most), starts with `name`.
std::vector<int> descendantsNamed(int root, const std::string& name);

// The engine's web processes started by this process.
std::vector<int> webProcesses();

}  // namespace nuvex::test
