#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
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

// Bounds on a process and everything it starts, so that a program gone wrong cannot exhaust the
// machine: a control group of its own (cgroup v2, or the memory and pids hierarchies of v1) where the
// system lets the test make one, and the user's process limit, which binds where the test does not
// run as root. A test also watches the tree itself (see treeHighWater) for systems that give neither.
class TreeCap {
public:
    TreeCap(std::size_t memoryBytes, std::size_t tasks);
    // Ends whatever is still in the group and removes it.
    ~TreeCap();
    TreeCap(const TreeCap&) = delete;
    TreeCap& operator=(const TreeCap&) = delete;

    // Whether a control group bounds the tree.
    bool enforced() const { return !groups_.empty(); }
    std::size_t memoryBytes() const { return memoryBytes_; }
    std::size_t tasks() const { return tasks_; }
    // Moves the calling process into the group and sets its limits; for a child between fork and
    // exec, so only what is safe there.
    void enterFromChild() const noexcept;
    // The most memory the group has held, where the system keeps that figure.
    std::optional<std::size_t> memoryPeak() const;

private:
    std::size_t memoryBytes_;
    std::size_t tasks_;
    std::vector<std::filesystem::path> groups_;
    std::vector<std::string> procsFiles_;  // made beforehand: the child cannot allocate
    std::optional<std::filesystem::path> peakFile_;
};

// A process running beside the test, its standard output and error going to files, so that a test
// can read what it printed while it still runs. The destructor kills it if it was not waited for.
class StartedProcess {
public:
    StartedProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                   const std::filesystem::path& workingDirectory, const std::filesystem::path& outFile,
                   const std::filesystem::path& errFile, const TreeCap* cap = nullptr);
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    // Waits for it to end; its exit status, -1 when it did not exit normally.
    int wait();
    // Its exit status once it has ended (-1 when it did not exit normally); nothing while it runs.
    std::optional<int> poll();
    // Its process id while it has not been waited for; -1 after. Never hand it to kill() as it is:
    // kill(-1, …) signals every process this user may signal. Use signal().
    int pid() const { return pid_; }
    // Sends `signal` while it has not been waited for; false once it has (its id may be another's).
    bool signal(int signal);

private:
    int pid_ = -1;
    std::optional<int> status_;
};

// The environment a launched browser runs in: `home` and `dataHome` as its user's folders, the
// test's own display and session bus, and no accessibility bus or desktop settings.
std::map<std::string, std::string> launchEnvironment(const std::filesystem::path& home,
                                                     const std::filesystem::path& dataHome);

// The live processes descended from `root` (not `root` itself) whose command name, as the kernel
// keeps it (15 bytes at most), starts with `name`.
std::vector<int> descendantsNamed(int root, const std::string& name);

// The sum of the peak resident memory (VmHWM) of `root` and every live process descended from it.
std::size_t treeHighWater(int root);

// What a process tree holds now, summed over `root` and every live process descended from it.
struct TreeResources {
    std::size_t anonymous = 0;      // resident anonymous memory (RssAnon), bytes
    std::size_t proportional = 0;   // proportional set size (Pss), bytes: shared pages counted once
    std::size_t openFiles = 0;      // open file descriptors
    std::size_t sharedBuffers = 0;  // of those, the engine's shared-memory buffers (memfd)
    std::size_t processes = 0;
};
TreeResources treeResources(int root);
// The same of one process alone.
TreeResources processResources(int pid);

// The engine's web processes started by this process.
std::vector<int> webProcesses();

}  // namespace nuvex::test
