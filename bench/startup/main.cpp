// Start-up of one browser process under X: the time from exec to its first window mapped, and the
// memory (PSS) of its whole process tree once it has settled. The `run` script beside this file
// starts Kelvo Nuvex and GNOME Web the same way and prints the ratios.
//
//   startup <settle-seconds> -- <program> [arguments...]
//
// prints one line: "map_ms=<n> pss_kib=<n> processes=<n>". The program runs with the environment
// this bench was given; it is ended (with its children) after the measurement.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Every process below `root` (its children, theirs, and so on), `root` included.
std::set<pid_t> processTree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name may hold spaces: the fields after it start past the last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state;
        pid_t parent;
        rest >> state >> parent;
        children[parent].push_back(static_cast<pid_t>(std::stol(name)));
    }
    std::set<pid_t> tree{root};
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        pid_t p = todo.back();
        todo.pop_back();
        for (pid_t c : children[p])
            if (tree.insert(c).second) todo.push_back(c);
    }
    return tree;
}

long pssKiB(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
        rollup.ignore(1 << 16, '\n');
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::string(argv[2]) != "--") {
        std::cerr << "usage: startup <settle-seconds> -- <program> [arguments...]\n";
        return 2;
    }
    const double settle = std::atof(argv[1]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::cerr << "startup: no X display\n";
        return 2;
    }
    // Without a window manager every top-level window is a child of the root: its mapping is a
    // MapNotify on the root's substructure.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    setpgid(child, child);

    long mapMs = -1;
    const auto limit = start + std::chrono::seconds(60);
    while (mapMs < 0 && Clock::now() < limit) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) {
                mapMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
                break;
            }
        }
        if (mapMs < 0) {
            // Wait on the display connection itself, so the event is seen when it comes.
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(ConnectionNumber(display), &fds);
            timeval tv{0, 100000};
            select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &tv);
        }
    }

    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    long pss = 0;
    auto tree = processTree(child);
    for (pid_t p : tree) pss += pssKiB(p);

    kill(-child, SIGTERM);
    for (pid_t p : tree) kill(p, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (pid_t p : processTree(child)) kill(p, SIGKILL);
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);

    std::cout << "map_ms=" << mapMs << " pss_kib=" << pss << " processes=" << tree.size() << "\n";
    return mapMs < 0 ? 1 : 0;
}
