// What one tab switch leaves behind: the browser, run as a user runs it on a display of its own,
// shows two local pages in turn with Ctrl+1 / Ctrl+2, and the figures of its whole process tree
// (anonymous memory, PSS, open files, the engine's shared-memory buffers) are read from /proc after
// a warm-up and at points along the run. Growth per switch is the figure; absolute sizes vary with
// the machine. Needs Xvfb (and a session bus for the browser):
//
//   dbus-run-session -- build/bench/tabswitch [round trips] [path/to/kelvo-nuvex]

#include <fmt/format.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ui/TabSwitching.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

struct Row {
    int switches = 0;
    nuvex::test::TreeResources tree, window;
};

// Each page fills the window with a colour of its own: a switch counts once it is drawn.
constexpr std::uint32_t kColours[] = {0xc83232, 0x3264c8};

fs::path writePage(const fs::path& folder, int n) {
    const fs::path page = folder / fmt::format("page-{}.html", n);
    std::ofstream out(page);
    out << "<!doctype html><title>Page " << n << "</title>"
        << fmt::format("<style>html{{background:#{:06x}}}</style>", kColours[n - 1]) << "<h1>Page " << n << "</h1>";
    for (int p = 0; p < 200; ++p) out << "<p>Paragraph " << p << " of page " << n << ", text enough to lay out.</p>";
    return page;
}

double perSwitch(std::size_t from, std::size_t to, int switches, double unit = 1.0) {
    return switches > 0 ? (static_cast<double>(to) - static_cast<double>(from)) / unit / switches : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int trips = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100;
    const std::string app = argc > 2 ? argv[2] : NUVEX_BENCH_APP;
    const fs::path scratch = fs::temp_directory_path() / fmt::format("nuvex-bench-tabswitch-{}", getpid());
    fs::remove_all(scratch);
    fs::create_directories(scratch / "work");
    fs::create_directories(scratch / "pages");
    std::vector<std::string> addresses;
    for (int n : {1, 2}) addresses.push_back("file://" + writePage(scratch / "pages", n).string());

    std::vector<Row> rows;
    std::string failure;
    {
        nuvex::test::TabSwitching run(
            {app, scratch / "home", scratch / "work", addresses, nullptr, {kColours[0], kColours[1]}});
        if (!run.started()) {
            failure = run.failure();
        } else {
            // A warm-up gives both tabs their view, web process and buffers.
            int switches = 0;
            auto roundTrips = [&](int n) {
                for (int i = 0; i < n; ++i) {
                    if (!run.show(0) || !run.show(1)) return false;
                    switches += 2;
                }
                return true;
            };
            if (!roundTrips(10)) failure = "a switch did not arrive: " + run.status();
            switches = 0;
            for (int done = 0; failure.empty();) {
                rows.push_back({switches, run.measure(), run.measureWindowProcess()});
                if (done == trips) break;
                const int step = std::min(trips / 4, trips - done);
                if (!roundTrips(step)) failure = "a switch did not arrive: " + run.status();
                done += step;
            }
            run.end();
        }
    }
    fs::remove_all(scratch);
    if (!failure.empty()) {
        fmt::print(stderr, "tabswitch: {}\n", failure);
        return 1;
    }

    fmt::print("Two tabs shown in turn with Ctrl+1 / Ctrl+2 (whole process tree, after 10 warm-up round trips; a switch counts once its page is on screen)\n");
    fmt::print("{:>9} {:>10} {:>9} {:>11} {:>15} {:>10} {:>15}\n", "switches", "anon MiB", "PSS MiB", "open files",
               "shared buffers", "processes", "window anon MiB");
    for (const Row& r : rows)
        fmt::print("{:>9} {:>10.1f} {:>9.1f} {:>11} {:>15} {:>10} {:>15.1f}\n", r.switches, r.tree.anonymous / kMiB,
                   r.tree.proportional / kMiB, r.tree.openFiles, r.tree.sharedBuffers, r.tree.processes,
                   r.window.anonymous / kMiB);
    const Row& first = rows.front();
    const Row& last = rows.back();
    const int n = last.switches;
    fmt::print("per switch: {:.3f} MiB anonymous, {:.3f} MiB PSS, {:.3f} open files, {:.3f} shared buffers; "
               "window process {:.3f} MiB anonymous\n",
               perSwitch(first.tree.anonymous, last.tree.anonymous, n, kMiB),
               perSwitch(first.tree.proportional, last.tree.proportional, n, kMiB),
               perSwitch(first.tree.openFiles, last.tree.openFiles, n),
               perSwitch(first.tree.sharedBuffers, last.tree.sharedBuffers, n),
               perSwitch(first.window.anonymous, last.window.anonymous, n, kMiB));
    const bool met = perSwitch(first.tree.anonymous, last.tree.anonymous, n, kMiB) < 0.25 &&
                     last.tree.openFiles <= first.tree.openFiles + 8;
    fmt::print("target (< 0.25 MiB and no open file kept per switch): {}\n", met ? "met" : "missed");
    return 0;
}
