// Time to read bookmark files: parsing alone, and a whole import into an empty store (read, check,
// parse, add, save), for files of closed links, of links never closed, and of one long link text.
// A plain timing program; run it by hand:
//     build/bench/imports [links]          (default 20000; the large rows use ten times as many)
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "features/BookmarkHTML.h"
#include "features/BookmarksService.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string closedLinks(int count) {
    std::string text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    for (int i = 0; i < count; ++i)
        text += "    <DT><A HREF=\"https://" + std::to_string(i) +
                ".example/?a=1&amp;b=2\" ADD_DATE=\"1600000000\">Link " + std::to_string(i) + "</A>\n";
    return text + "</DL><p>";
}

// Loose HTML, or a file written without end tags: every link runs on to the next <DT>.
std::string unclosedLinks(int count) {
    std::string text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    for (int i = 0; i < count; ++i)
        text += "<DT><A HREF=\"https://" + std::to_string(i) + ".example/\">Link " + std::to_string(i) + "\n";
    return text + "</DL><p>";
}

std::string oneLongLink(std::size_t bytes) {
    return "<DL><p>\n<DT><A HREF=\"https://long.example/\">" + std::string(bytes, 'x') + "\n</DL><p>";
}

void row(const std::filesystem::path& dir, const char* name, const std::string& text) {
    const auto parseStart = Clock::now();
    const auto links = nuvex::BookmarkHTML::parse(text);
    const double parseMs = msSince(parseStart);

    const auto file = dir / "import.html";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::remove(dir / "bookmarks.json");
    nuvex::BookmarksService store(dir / "bookmarks.json");
    const auto importStart = Clock::now();
    const auto added = store.importHTML(file);
    const double importMs = msSince(importStart);
    store.flush();

    std::printf("%-28s %9.2f MB %8zu links %10.1f ms parse %10.1f ms import (%d added)\n", name,
                static_cast<double>(text.size()) / 1e6, links.size(), parseMs, importMs, added ? *added : -1);
}

}  // namespace

int main(int argc, char** argv) {
    int links = 20000;
    if (argc > 1) std::from_chars(argv[1], argv[1] + std::string_view(argv[1]).size(), links);
    char pattern[] = "/tmp/nuvex-bench-imports-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::filesystem::path dir(pattern);

    row(dir, "closed links", closedLinks(links));
    row(dir, "unclosed links", unclosedLinks(links));
    row(dir, "closed links, x10", closedLinks(links * 10));
    row(dir, "unclosed links, x10", unclosedLinks(links * 10));
    row(dir, "one 64 MB link text", oneLongLink(64u << 20));

    std::filesystem::remove_all(dir);
    return 0;
}
