#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nuvex {

// What the windowed browser is asked on its command line: addresses to open, each in a new tab.
// Every argument after the program is an address, except that one starting with "-" is an option,
// and the browser knows none ("--" ends the options, so an address may start with "-" after it).
struct WindowedArguments {
    // Each address as a complete address to load: a path to an existing file becomes its file
    // address (relative to `workingDirectory`), anything else is read as the address bar reads
    // typed text, words becoming a search.
    std::vector<std::string> addresses;
    // The first option given, which the browser does not know.
    std::optional<std::string> unknownOption;

    static WindowedArguments parse(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingDirectory);
};

// The usage of the windowed browser and of every command-line mode, for "--help".
const char* usageText();

}  // namespace nuvex
