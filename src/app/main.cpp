// The program's entry: "--help" and the command-line modes run headless and create nothing of the
// windowed application (no GTK object, no environment, no store); everything else starts the
// browser, unless it was given an option it does not know.

#include <filesystem>
#include <iostream>
#include <system_error>
#include <string>
#include <vector>

#include "app/LaunchMode.h"
#include "app/WindowedArguments.h"
#include "app/WindowRenderer.h"
#include "util/TerminalText.h"
#include "services/KeyVariables.h"
#include "services/StreamingService.h"
#include "verify/SelfTest.h"
#include "verify/VerifyHarness.h"
#include "views/app/KelvoNuvexApp.h"

namespace {

// "--verify": the live verification run with its report.
int runVerification(const std::vector<std::string>& arguments) {
    return nuvex::VerifyHarness::run(arguments);
}

// "--selftest-summarize": the one-page summarization self-test.
int runSelfTest(const std::vector<std::string>& arguments) {
    return nuvex::SelfTest::summarize(arguments);
}

// No mode switch: the windowed browser, one per data folder. Its options are checked here, before
// anything starts, and the application gets the program name and the addresses only, already
// complete, so that a running instance handed them over the bus reads them as this launch meant.
int runWindowedApplication(const std::vector<std::string>& arguments) {
    std::error_code ec;
    const auto parsed = nuvex::WindowedArguments::parse(arguments, std::filesystem::current_path(ec));
    if (parsed.unknownOption) {
        std::cerr << "kelvo-nuvex: unknown option \""
                  << nuvex::TerminalText::shown(*parsed.unknownOption, nuvex::TerminalText::Lines::join) << "\"\n"
                  << "Run \"kelvo-nuvex --help\" to see what it understands.\n";
        return 2;
    }
    nuvex::WindowRenderer::apply();
    std::vector<std::string> handed{arguments.empty() ? std::string("kelvo-nuvex") : arguments.front()};
    handed.insert(handed.end(), parsed.addresses.begin(), parsed.addresses.end());
    std::vector<char*> argv;
    for (auto& argument : handed) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return nuvex::KelvoNuvexApp::create()->launch(static_cast<int>(handed.size()), argv.data());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const nuvex::LaunchMode mode = nuvex::launchModeFor(arguments);
    // No process started from here (the web engine's, their sandbox helpers) inherits an API key:
    // the modes that read the key variables keep a copy of them, the window reads only the vault.
    // The environment changes only while no other thread exists.
    const bool modeReadsKeys = mode == nuvex::LaunchMode::verify || mode == nuvex::LaunchMode::loadVault ||
                               mode == nuvex::LaunchMode::selftestSummarize;
    nuvex::KeyVariables::withdrawFromProcessEnvironment(modeReadsKeys ? nuvex::KeyVariables::Withdrawn::keep
                                                                      : nuvex::KeyVariables::Withdrawn::drop);
    // libcurl must be set up before any thread exists.
    nuvex::StreamingService::initializeNetworking();
    switch (mode) {
        case nuvex::LaunchMode::help:
            std::cout << nuvex::usageText() << std::flush;
            return 0;
        case nuvex::LaunchMode::verify:
            return runVerification(arguments);
        case nuvex::LaunchMode::loadVault:
            return nuvex::VerifyHarness::loadVault();
        case nuvex::LaunchMode::selftestSummarize:
            return runSelfTest(arguments);
        case nuvex::LaunchMode::windowed:
            return runWindowedApplication(arguments);
    }
    return 1;
}
