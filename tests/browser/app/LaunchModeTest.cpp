/*
 * Drives launchModeFor with a table of argument vectors and their expected modes, including the
 * program alone, an empty vector, and switches that differ from a known one by case, a trailing
 * space, an attached value or a single dash. Only an exact whole argument selects a mode. Help
 * outranks verify, verify outranks load-vault, and load-vault outranks the summarize self-test.
 * Every other vector is windowed.
 */
#include <gtest/gtest.h>

#include "app/LaunchMode.h"

namespace nuvex {
namespace {

TEST(LaunchMode, WholeArgumentSwitchesDecideInTheirFixedOrder) {
    struct Case {
        std::vector<std::string> arguments;
        LaunchMode mode;
    };
    // The first element plays the program path, as argv does.
    const std::string program = "/usr/bin/kelvo-nuvex";
    const std::vector<Case> cases = {
        {{program}, LaunchMode::windowed},
        {{program, "--verify"}, LaunchMode::verify},
        {{program, "--load-vault"}, LaunchMode::loadVault},
        {{program, "--selftest-summarize", "https://example.com"}, LaunchMode::selftestSummarize},
        {{program, "--selftest-summarize"},
         LaunchMode::selftestSummarize},  // the mode reports the usage error
        {{program, "--load-vault", "--verify"}, LaunchMode::verify},
        {{program, "--selftest-summarize", "--load-vault"}, LaunchMode::loadVault},
        {{program, "--selftest-summarize", "x", "--verify", "--quick"}, LaunchMode::verify},
        {{program, "--quick"}, LaunchMode::windowed},
        {{program, "--provider", "openai"}, LaunchMode::windowed},
        {{program, "--load-vault=yes"}, LaunchMode::windowed},
        {{program, "--LOAD-VAULT"}, LaunchMode::windowed},
        {{program, "--verify "}, LaunchMode::windowed},
        {{program, "-verify"}, LaunchMode::windowed},
        {{}, LaunchMode::windowed},
        {{program, "--help"}, LaunchMode::help},
        {{program, "-h"}, LaunchMode::help},
        {{program, "--verify", "--help"}, LaunchMode::help},
        {{program, "https://example.com", "--help"}, LaunchMode::help},
        {{program, "--HELP"}, LaunchMode::windowed},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Brackets each argument so that an empty or space-padded one stays visible in the failure
        // message.
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(launchModeFor(c.arguments), c.mode) << shown;
    }
}

}  // namespace
}  // namespace nuvex
