/*
 * Helpers for tests that start and watch other processes on Linux. `runProcess` forks, execs with
 * exactly the given environment, and gathers stdout and stderr through pipes until both close,
 * then reaps the child. StartedProcess runs a program in the background with its output sent to
 * files. It can run it inside a TreeCap, whose control groups (cgroup v2, or one per v1 hierarchy)
 * bound memory and task count; the child joins them between fork and exec. The /proc readers
 * follow parent links to find a process tree and add up its memory, open files and shared buffers.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace nuvex::test {

namespace {

// Owns both ends of a pipe. The ends are close-on-exec, so they never leak into started programs;
// `dup2` onto stdout or stderr gives the child copies that stay open.
class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read() const { return fds_[0]; }
    int write() const { return fds_[1]; }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }

private:
    // Each end is set to -1 once closed, so closing it early and then destroying the Pipe closes
    // it only once.
    void closeEnd(int i) {
        if (fds_[i] >= 0) ::close(fds_[i]);
        fds_[i] = -1;
    }
    std::array<int, 2> fds_{-1, -1};
};

}  // namespace

// `argv[0]` must be a path, because `execve` does not search PATH, and the child gets only
// `environment`. The char pointers point into `argv` and `envStrings`, which the forked child
// still holds when it calls `execve`.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment,
                         const std::filesystem::path& workingDirectory) {
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);

    Pipe out, err;
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(out.write(), STDOUT_FILENO);
        ::dup2(err.write(), STDERR_FILENO);
        // Exit code 126 means chdir failed and 127 means exec failed. The parent cannot tell these
        // apart from a program that exits with the same codes itself.
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    // The parent must drop its write ends, or a read would never see end of file and the loop
    // would never end.
    out.closeWrite();
    err.closeWrite();

    ProcessResult result;
    std::array<pollfd, 2> polls{{{out.read(), POLLIN, 0}, {err.read(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    // The number of pipes not yet at end of file. Reading both together keeps the child from
    // blocking on a full pipe while the parent waits on the other.
    int open = 2;
    while (open > 0) {
        // The wait has no timeout. A poll error other than an interruption ends the loop with
        // whatever output has arrived so far.
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < polls.size(); ++i) {
            // POLLHUP and POLLERR count as readable, so the read that returns 0 or an error
            // retires the pipe; a retired pipe has fd -1, which poll ignores.
            if (polls[i].fd < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = ::read(polls[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                polls[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit code only for a normal exit; a child killed by a signal gives -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

namespace {

// "NAME=value" strings in the map's order, which is sorted by name.
std::vector<std::string> environmentStrings(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> out;
    for (const auto& [name, value] : environment) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

namespace {

// The control-group path of this process in the hierarchy that holds `controller` ("" for v2).
std::optional<std::string> ownGroup(const std::string& controller) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // "id:controllers:path"
        auto first = line.find(':');
        // With no colon at all, `first + 1` wraps to 0; the check below drops such a line anyway.
        auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // A v2 line is "0::/path", with an empty controller field. On a v1 line, wrapping the list
        // in commas matches whole names only: looking for "cpu" in ",cpu,cpuacct," matches
        // ",cpu,", while "acct" finds nothing.
        if (controller.empty() ? controllers.empty() : ("," + controllers + ",").find("," + controller + ",") !=
                                                                std::string::npos)
            return path;
    }
    return std::nullopt;
}

// Flushes before checking, so a value the kernel refuses on write shows up as a failed stream; a
// file that cannot be opened also gives false.
bool writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// A new group beside nothing else, under this process's own group of the hierarchy at `mount`.
std::optional<std::filesystem::path> makeGroup(const std::filesystem::path& mount, const std::string& path) {
    // Numbers the groups this process makes: the second group in pid 4242 is "nuvex-test-4242-2".
    // `relative_path` drops the leading "/", so the group lands under `mount` instead of replacing
    // it.
    static int made = 0;
    const auto group = mount / std::filesystem::path(path).relative_path() /
                       ("nuvex-test-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
    std::error_code ec;
    // A folder that already exists is refused as well.
    if (!std::filesystem::create_directory(group, ec) || ec) return std::nullopt;
    return group;
}

}  // namespace

// A group is kept only when its limits were written; otherwise it is removed again. Failures are
// silent: with no group kept, `enterFromChild` only sets the rlimit and `memoryPeak` stays empty.
TreeCap::TreeCap(std::size_t memoryBytes, std::size_t tasks) : memoryBytes_(memoryBytes), tasks_(tasks) {
    auto keep = [this](const std::filesystem::path& group) {
        groups_.push_back(group);
        procsFiles_.push_back((group / "cgroup.procs").string());
    };
    auto drop = [](const std::filesystem::path& group) {
        std::error_code ec;
        std::filesystem::remove(group, ec);
    };
    const std::filesystem::path root = "/sys/fs/cgroup";
    // `cgroup.controllers` at the root marks the unified v2 hierarchy.
    if (std::filesystem::exists(root / "cgroup.controllers")) {
        // v2: one group bounds both, where memory and pids are delegated to this process's group.
        if (auto own = ownGroup("")) {
            if (auto group = makeGroup(root, *own)) {
                // Both limits must be accepted. This needs the memory and pids controllers to be
                // enabled for this process's group.
                if (writeText(*group / "memory.max", std::to_string(memoryBytes)) &&
                    writeText(*group / "pids.max", std::to_string(tasks))) {
                    keep(*group);
                    if (std::filesystem::exists(*group / "memory.peak")) peakFile_ = *group / "memory.peak";
                } else {
                    drop(*group);
                }
            }
        }
        return;
    }
    // v1: a group in each of the two hierarchies.
    if (auto own = ownGroup("memory"); own && std::filesystem::exists(root / "memory")) {
        if (auto group = makeGroup(root / "memory", *own)) {
            if (writeText(*group / "memory.limit_in_bytes", std::to_string(memoryBytes))) {
                keep(*group);
                peakFile_ = *group / "memory.max_usage_in_bytes";
            } else {
                drop(*group);
            }
        }
    }
    if (auto own = ownGroup("pids"); own && std::filesystem::exists(root / "pids")) {
        if (auto group = makeGroup(root / "pids", *own)) {
            if (writeText(*group / "pids.max", std::to_string(tasks)))
                keep(*group);
            else
                drop(*group);
        }
    }
}

// Removing a group fails while it still holds processes. Each round kills those listed and waits
// up to five seconds for each to end, for at most 20 rounds; after that the group is silently left
// in place.
TreeCap::~TreeCap() {
    for (const auto& group : groups_) {
        // What is left in the group ends with the test; the group goes once each has ended.
        for (int round = 0; round < 20; ++round) {
            std::error_code ec;
            if (std::filesystem::remove(group, ec)) break;
            std::ifstream procs(group / "cgroup.procs");
            int pid = 0;
            while (procs >> pid) {
                ::kill(pid, SIGKILL);
                // A pidfd becomes readable once its process has ended; a process already gone
                // gives no pidfd and is skipped.
                const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
                if (fd < 0) continue;
                pollfd ended{fd, POLLIN, 0};
                ::poll(&ended, 1, 5000);
                ::close(fd);
            }
        }
    }
}

// Runs in the forked child before exec. It uses only open, write, close and setrlimit, on strings
// built in the parent. Writing "0" to `cgroup.procs` moves the writing process into the group, and
// a group that cannot be opened is skipped.
void TreeCap::enterFromChild() const noexcept {
    const std::string self = "0\n";
    for (const auto& file : procsFiles_) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) continue;
        [[maybe_unused]] auto written = ::write(fd, self.data(), self.size());
        ::close(fd);
    }
    // Binds only where the user is not root; the group bounds it there.
    rlimit processes{static_cast<rlim_t>(tasks_), static_cast<rlim_t>(tasks_)};
    ::setrlimit(RLIMIT_NPROC, &processes);
}

// Empty when there is no peak file or it cannot be read as a number.
std::optional<std::size_t> TreeCap::memoryPeak() const {
    if (!peakFile_) return std::nullopt;
    std::ifstream in(*peakFile_);
    std::size_t bytes = 0;
    if (!(in >> bytes)) return std::nullopt;
    return bytes;
}

// Both files are truncated and created with mode 0600 before the fork, so the child only has to
// `dup2` them; the parent then closes its copies. If either file fails to open, it throws before
// forking.
StartedProcess::StartedProcess(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& environment,
                               const std::filesystem::path& workingDirectory, const std::filesystem::path& outFile,
                               const std::filesystem::path& errFile, const TreeCap* cap) {
    auto envStrings = environmentStrings(environment);
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0) throw std::runtime_error("cannot open the output files");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child joins the groups before exec, so the program and everything it starts count
        // against the limits from the first instruction.
        if (cap) cap->enterFromChild();
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
}

// A process not yet reaped is killed with SIGKILL and then reaped.
StartedProcess::~StartedProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

// A small fixed environment: settings live in memory rather than on disk, and the display and
// session-bus variables pass through only when this process has them set.
std::map<std::string, std::string> launchEnvironment(const std::filesystem::path& home,
                                                     const std::filesystem::path& dataHome) {
    std::map<std::string, std::string> env{{"HOME", home.string()},
                                           {"XDG_DATA_HOME", dataHome.string()},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"NO_AT_BRIDGE", "1"},
                                           {"GSETTINGS_BACKEND", "memory"}};
    // The sanitizers' settings go along too: a build under AddressSanitizer reads them at start,
    // and without them it would check the started program for leaks the run chose not to report.
    for (const char* name : {"DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                             "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env[name] = value;
    return env;
}

// False once the process has been reaped, or when kill fails.
bool StartedProcess::signal(int signal) {
    if (pid_ <= 0) return false;
    return ::kill(pid_, signal) == 0;
}

// Blocks until the process ends. Once it has been reaped, every later call returns the cached
// status.
int StartedProcess::wait() {
    if (pid_ <= 0) return status_.value_or(-1);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return *status_;
}

// Empty while the process still runs. The first call that sees it end reaps it, and later calls
// return the cached status.
std::optional<int> StartedProcess::poll() {
    if (pid_ <= 0) return status_;
    int status = 0;
    const int ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended != pid_) return std::nullopt;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

// Only names that begin with `name` match, so an empty name matches every process; the root itself
// is left out and zombies are skipped.
std::vector<int> descendantsNamed(int root, const std::string& name) {
    // Parent links from /proc; a process that ends while it is read is simply left out.
    std::map<int, int> parents;
    std::map<int, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pidText = entry.path().filename().string();
        if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
        auto open = line.find('(');
        // The last ')' is used, because the command itself may hold parentheses.
        auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (state == "Z") continue;
        const int pid = std::stoi(pidText);
        parents[pid] = parent;
        names[pid] = line.substr(open + 1, close - open - 1);
    }
    std::vector<int> out;
    for (const auto& [pid, comm] : names) {
        if (pid == root || !comm.starts_with(name)) continue;
        // Climbs parent links until it meets the root, or reaches pid 1, pid 0 or a parent that
        // was not read. For example, with root 100 and the chain 300→200→100, pid 300 is included.
        for (int up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up == root) {
                out.push_back(pid);
                break;
            }
        }
    }
    return out;
}

// Adds each process's VmHWM (peak resident size) in kB and returns bytes. Pages shared between
// processes count once per process, and a process that has ended adds 0.
std::size_t treeHighWater(int root) {
    std::vector<int> tree = descendantsNamed(root, "");
    tree.push_back(root);
    std::size_t total = 0;
    for (int pid : tree) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("VmHWM:")) continue;
            std::istringstream fields(line.substr(6));
            std::size_t kilobytes = 0;
            fields >> kilobytes;
            total += kilobytes * 1024;
            break;
        }
    }
    return total;
}

TreeResources processResources(int pid) {
    TreeResources total;
    // "<field>:   <n> kB" from a /proc status file; 0 when the process is gone.
    auto bytes = [](const std::filesystem::path& file, std::string_view field) -> std::size_t {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.starts_with(field)) continue;
            std::istringstream fields(line.substr(field.size()));
            std::size_t kilobytes = 0;
            fields >> kilobytes;
            return kilobytes * 1024;
        }
        return 0;
    };
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    std::filesystem::directory_iterator fds(proc / "fd", ec);
    // A process whose fd folder cannot be read yields all zeros, with `processes` left at 0, so
    // sums skip it.
    if (ec) return total;  // ended meanwhile
    total.processes = 1;
    total.anonymous = bytes(proc / "status", "RssAnon:");
    total.proportional = bytes(proc / "smaps_rollup", "Pss:");
    for (const auto& fd : fds) {
        ++total.openFiles;
        const auto target = std::filesystem::read_symlink(fd.path(), ec);
        // A buffer is counted when its descriptor's link target names WebKitSharedMemory.
        if (!ec && target.string().find("WebKitSharedMemory") != std::string::npos) ++total.sharedBuffers;
    }
    return total;
}

// The root plus every descendant found, each read on its own; processes that end during the walk
// add nothing.
TreeResources treeResources(int root) {
    std::vector<int> tree = descendantsNamed(root, "");
    tree.push_back(root);
    TreeResources total;
    for (int pid : tree) {
        const TreeResources one = processResources(pid);
        total.anonymous += one.anonymous;
        total.proportional += one.proportional;
        total.openFiles += one.openFiles;
        total.sharedBuffers += one.sharedBuffers;
        total.processes += one.processes;
    }
    return total;
}

std::vector<int> webProcesses() {
    // Kernel command names are cut to 15 characters, so the name is matched as a prefix.
    return descendantsNamed(static_cast<int>(getpid()), "WebKitWebProces");
}

}  // namespace nuvex::test
