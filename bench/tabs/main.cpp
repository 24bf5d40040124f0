// Memory and web processes of the browser ten seconds after it restored a session of 1, 20 and 100
// local pages, each beside the one-tab figures. The browser runs as its own process in a scratch
// home, as a user starts it; the figures cover its whole process tree. Needs a display: run it under
// xvfb-run.
//
//   xvfb-run -a dbus-run-session -- build/bench/tabs [path/to/kelvo-nuvex] [seconds]

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/SessionFile.h"
#include "support/Process.h"

namespace {

namespace fs = std::filesystem;

// Proportional set size of one process in kB: shared pages split among their users, so the sum
// over a tree counts each page once.
long pssKB(int pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
    }
    return 0;
}

// User and system CPU seconds a process has used so far.
double cpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field) fields.push_back(field);
    // Fields after the command start at "state" (field 3): utime and stime are fields 14 and 15.
    if (fields.size() < 13) return 0;
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Figures {
    int tabs = 0;
    double pssMB = 0;
    int webProcesses = 0;
    double cpu = 0;
};

// A folder of local pages and a session file that names them, the middle one active.
void writeSession(const fs::path& dataHome, const fs::path& pages, int tabs) {
    nuvex::SavedSession session;
    for (int i = 0; i < tabs; ++i) {
        const fs::path page = pages / fmt::format("page-{}.html", i);
        std::ofstream out(page);
        out << "<!doctype html><title>Page " << i << "</title><h1>Page " << i << "</h1>";
        for (int p = 0; p < 40; ++p)
            out << "<p>Paragraph " << p << " of a local page that the session brings back.</p>";
        session.tabs.push_back(nuvex::SavedTab{"file://" + page.string(), false, fmt::format("Page {}", i)});
    }
    session.activeIndex = tabs / 2;
    const fs::path folder = dataHome / "KelvoNuvex";
    fs::create_directories(folder);
    std::ofstream(nuvex::SessionFile::fileFor(folder, nuvex::Profile::defaultProfile()))
        << nuvex::json::dump(session.toJson());
}

Figures measure(const std::string& app, int tabs, int seconds) {
    const fs::path scratch = fs::temp_directory_path() / fmt::format("nuvex-bench-tabs-{}-{}", getpid(), tabs);
    fs::remove_all(scratch);
    for (const char* dir : {"home", "data", "config", "cache", "pages"}) fs::create_directories(scratch / dir);
    writeSession(scratch / "data", scratch / "pages", tabs);

    const pid_t child = fork();
    if (child == 0) {
        setenv("HOME", (scratch / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        execl(app.c_str(), app.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // A benchmark measures the real thing: the browser is given real time to settle.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));

    Figures f;
    f.tabs = tabs;
    std::vector<int> tree = nuvex::test::descendantsNamed(child, "");
    tree.push_back(child);
    long pss = 0;
    for (int pid : tree) {
        pss += pssKB(pid);
        f.cpu += cpuSeconds(pid);
    }
    f.pssMB = static_cast<double>(pss) / 1024.0;
    f.webProcesses = static_cast<int>(nuvex::test::descendantsNamed(child, "WebKitWebProces").size());

    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    for (int pid : tree)
        if (pid != child) kill(pid, SIGKILL);
    fs::remove_all(scratch);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        fmt::print(stderr, "tabs: needs a display; run it under xvfb-run -a dbus-run-session\n");
        return 2;
    }
    const std::string app = argc > 1 ? argv[1] : NUVEX_BENCH_APP;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    std::vector<Figures> rows;
    for (int tabs : {1, 20, 100}) {
        rows.push_back(measure(app, tabs, seconds));
        fmt::print(stderr, "measured {} tabs\n", tabs);
    }
    const Figures& one = rows.front();
    fmt::print("Restored session, {} s after start (whole process tree)\n", seconds);
    fmt::print("{:>6} {:>10} {:>9} {:>14} {:>11} {:>9}\n", "tabs", "PSS MB", "x 1 tab", "web processes",
               "CPU s", "x 1 tab");
    for (const Figures& f : rows) {
        fmt::print("{:>6} {:>10.1f} {:>9.2f} {:>14} {:>11.2f} {:>9.2f}\n", f.tabs, f.pssMB, f.pssMB / one.pssMB,
                   f.webProcesses, f.cpu, one.cpu > 0 ? f.cpu / one.cpu : 0.0);
    }
    const Figures& hundred = rows.back();
    const bool met = hundred.pssMB < 1.5 * one.pssMB && hundred.webProcesses == one.webProcesses;
    fmt::print("target (100 tabs < 1.5x one tab's PSS, one web process per live tab): {}\n",
               met ? "met" : "missed");
    return 0;
}
