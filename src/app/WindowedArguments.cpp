/*
 * Turns the windowed browser's command line into complete addresses and keeps the first unknown
 * option. Each argument after the program name is tried first as a path to an existing file, then
 * as address-bar text resolved against the standard search site; an argument that yields neither
 * is dropped. usageText returns the fixed help text.
 */
#include "app/WindowedArguments.h"

#include <glib.h>

#include <system_error>

#include "browser/OmniIntent.h"
#include "browser/SearchSite.h"

namespace nuvex {

namespace {

// The file address of `argument` when it names something on disk; none otherwise.
std::optional<std::string> fileAddress(const std::string& argument, const std::filesystem::path& workingDirectory) {
    std::filesystem::path path(argument);
    // A relative argument is resolved against the given working directory, so the caller decides
    // which folder counts.
    if (path.is_relative()) path = workingDirectory / path;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    // Makes the path free of "." and ".." before it becomes a file address.
    path = std::filesystem::weakly_canonical(path, ec);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // When the path cannot become a URI, the argument is not a file address and is read as typed
    // text instead.
    if (!uri) return std::nullopt;
    std::string address(uri);
    g_free(uri);
    return address;
}

}  // namespace

WindowedArguments WindowedArguments::parse(const std::vector<std::string>& arguments,
                                           const std::filesystem::path& workingDirectory) {
    WindowedArguments out;
    bool optionsEnded = false;
    // Index 0 is the program name and is skipped.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.starts_with("-")) {
            // Only the first unknown option is kept; later ones are skipped and never read as
            // addresses.
            if (!out.unknownOption) out.unknownOption = argument;
            continue;
        }
        // A blank argument (an unset variable in a script) asks for nothing: as a path it would name
        // the working folder, as typed text an empty search.
        if (argument.find_first_not_of(" \t\n\r\f\v") == std::string::npos) continue;
        if (auto file = fileAddress(argument, workingDirectory)) {
            out.addresses.push_back(*file);
        } else if (auto address = OmniIntent::resolve(argument).url(SearchSite::standard())) {
            out.addresses.push_back(*address);
        }
    }
    return out;
}

const char* usageText() {
    return "Usage:\n"
           "  kelvo-nuvex [address...]\n"
           "      Starts the browser, or brings the running one forward, and opens each address\n"
           "      (a web address, a file, or words to search for) in a new tab.\n"
           "  kelvo-nuvex --load-vault\n"
           "      Copies API keys from environment variables into the key vault and says which\n"
           "      providers it stored.\n"
           "  kelvo-nuvex --selftest-summarize <url> [--provider <id>] [--model <id>]\n"
           "      Loads one page without a window and streams its summary to the terminal.\n"
           "  kelvo-nuvex --verify [--quick] [--provider <id>]\n"
           "      Checks page extraction and every provider with a key, and writes the report to\n"
           "      docs/VERIFICATION.md.\n"
           "  kelvo-nuvex --help\n"
           "      Prints this text.\n";
}

}  // namespace nuvex
