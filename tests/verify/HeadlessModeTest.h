#pragma once

// The headless modes as real processes, under the test display, against the loopback page server
// and fake provider: what each test of the modes' processes starts from.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeProvider.h"
#include "support/PageServer.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "verify/VerifyTestSupport.h"

namespace nuvex::test {

inline constexpr const char* kOpenAIKey = "sk-test-openai-0123456789";
inline constexpr const char* kAnthropicKey = "sk-ant-test-9876543210";

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class HeadlessModeTest : public TempHomeTest {
protected:
    using Env = std::map<std::string, std::string>;

    HeadlessModeTest() { std::filesystem::create_directories(workDir() / "docs"); }

    std::filesystem::path workDir() const { return home() / "work"; }

    // Exactly the environment a user would give, plus the display of the test session.
    ProcessResult run(std::vector<std::string> arguments, Env env) const {
        arguments.insert(arguments.begin(), NUVEX_EXECUTABLE);
        return runProcess(arguments, userEnvironment(std::move(env)), workDir());
    }

    // The same run beside the test, its output going to out.txt and err.txt in the work folder.
    std::unique_ptr<StartedProcess> start(std::vector<std::string> arguments, Env env) const {
        arguments.insert(arguments.begin(), NUVEX_EXECUTABLE);
        return std::make_unique<StartedProcess>(arguments, userEnvironment(std::move(env)), workDir(),
                                                workDir() / "out.txt", workDir() / "err.txt");
    }

    Env userEnvironment(Env env) const {
        env["HOME"] = home().string();
        env["XDG_DATA_HOME"] = dataHome().string();
        env["PATH"] = "/usr/bin:/bin";
        env["NO_AT_BRIDGE"] = "1";
        env["GSETTINGS_BACKEND"] = "memory";
        for (const char* name : {"DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
            if (const char* value = std::getenv(name); value && !env.count(name)) env[name] = value;
        }
        return env;
    }

    std::string report() const { return readFile(workDir() / "docs" / "VERIFICATION.md"); }

    PageServer pages{verifyPages()};
    FakeProvider fake;
};

}  // namespace nuvex::test
