// The program's entry: the command-line modes run headless and create nothing of the windowed
// application (no GTK object, no environment, no store); everything else starts the browser.

#include <iostream>
#include <string>
#include <vector>

#include "app/LaunchMode.h"
#include "app/WindowRenderer.h"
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

// No switch (or only switches the modes do not know): the windowed browser, one per data folder.
// GTK rejects switches it does not know, so the application gets the program name alone.
int runWindowedApplication(int argc, char** argv) {
    nuvex::WindowRenderer::apply();
    char* programOnly[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    return nuvex::KelvoNuvexApp::create()->launch(argc > 0 ? 1 : 0, programOnly);
}

}  // namespace

int main(int argc, char** argv) {
    // libcurl must be set up before any thread exists.
    nuvex::StreamingService::initializeNetworking();
    const std::vector<std::string> arguments(argv, argv + argc);
    switch (nuvex::launchModeFor(arguments)) {
        case nuvex::LaunchMode::verify:
            return runVerification(arguments);
        case nuvex::LaunchMode::loadVault:
            return nuvex::VerifyHarness::loadVault();
        case nuvex::LaunchMode::selftestSummarize:
            return runSelfTest(arguments);
        case nuvex::LaunchMode::windowed:
            return runWindowedApplication(argc, argv);
    }
    return 1;
}
