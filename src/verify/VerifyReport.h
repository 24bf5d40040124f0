#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "verify/VerifyConsole.h"
#include "verify/VerifyResult.h"

namespace nuvex {

// The Markdown report of a verification run and its console summary.
class VerifyReport {
public:
    VerifyReport() = delete;

    // Where the report goes, relative to the current directory. The folder is not created.
    static constexpr const char* kRelativePath = "docs/VERIFICATION.md";

    // The report text: the header block, then one table per section that has rows ("Extraction",
    // "Models", "Actions", "Privacy"), rows sorted by provider then subject. `notices` are lines
    // said in the introduction (a test run against loopback servers says so there). Each cell and
    // notice is cellText().
    static std::string render(const std::vector<VerifyResult>& rows, const std::vector<std::string>& notices,
                              const KeyRedactor& redactor = {});

    // Replaces any earlier file; the error text when the file could not be written.
    static std::optional<std::string> write(const std::filesystem::path& file, const std::string& text);

    // Writes the report to `directory` / kRelativePath and prints the summary: the failed rows
    // between two rules, the totals, and where the full table is (or, on standard error, why it
    // could not be written).
    static void publish(const std::vector<VerifyResult>& rows, const std::vector<std::string>& notices,
                        const std::filesystem::path& directory, VerifyConsole& console);

    // "1.0s", whatever the locale; "—" for no latency.
    static std::string latencyText(const std::optional<double>& seconds);
    // A cell's text as the report holds it: keys replaced as `redactor` says, then shown on one line
    // with no control character, as the console shows it (TerminalText).
    static std::string cellText(std::string_view text, const KeyRedactor& redactor);
};

}  // namespace nuvex
