// What the program does with its command line before any mode or window starts, as a real process.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CommandLineTest : public test::TempHomeTest {
protected:
    // No display and no bus: a run that tried to open a window could not, and would say so.
    test::ProcessResult run(std::vector<std::string> arguments) const {
        std::map<std::string, std::string> env{{"HOME", home().string()},
                                               {"XDG_DATA_HOME", dataHome().string()},
                                               {"PATH", "/usr/bin:/bin"},
                                               {"NO_AT_BRIDGE", "1"},
                                               {"GSETTINGS_BACKEND", "memory"},
                                               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
        arguments.insert(arguments.begin(), NUVEX_EXECUTABLE);
        return test::runProcess(arguments, env, home());
    }

    // Nothing of the browser's data was made.
    bool dataFolderUntouched() const { return !std::filesystem::exists(dataHome() / "KelvoNuvex"); }
};

TEST_F(CommandLineTest, HelpPrintsTheUsageOfEveryModeAndOpensNothing) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"https://example.test/", "--help"}, {"--verify", "--help"}, {"--load-vault", "--help"}}) {
        SCOPED_TRACE(arguments.front());
        auto result = run(arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        for (const char* usage : {"kelvo-nuvex [address...]", "kelvo-nuvex --load-vault",
                                  "kelvo-nuvex --selftest-summarize <url> [--provider <id>] [--model <id>]",
                                  "kelvo-nuvex --verify [--quick] [--provider <id>]", "kelvo-nuvex --help"})
            EXPECT_TRUE(contains(result.out, usage)) << usage << "\n" << result.out;
        EXPECT_TRUE(dataFolderUntouched());
    }
}

TEST_F(CommandLineTest, AnUnknownOptionIsNamedOnStandardErrorAndEndsWithTwo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    for (const auto& c : std::vector<Case>{{{"--frobnicate"}, "--frobnicate"},
                                           {{"https://example.test/", "-x"}, "-x"},
                                           {{"--quick"}, "--quick"},
                                           {{"--load-vault=yes"}, "--load-vault=yes"},
                                           // An option is said back as text, never as controls
                                           // for the terminal: ESC, BEL and a C1 byte are shown.
                                           {{"--bogus\x1b]0;Title\x07\x1b[2J\x9b"},
                                            "--bogus\u241b]0;Title\u2407\u241b[2J\uFFFD"}}) {
        SCOPED_TRACE(c.named);
        auto result = run(c.arguments);
        EXPECT_EQ(result.exitStatus, 2) << result.out << result.err;
        EXPECT_TRUE(contains(result.err, "unknown option \"" + c.named + "\"")) << result.err;
        EXPECT_TRUE(contains(result.err, "--help")) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(dataFolderUntouched());
    }
}

}  // namespace
}  // namespace nuvex
