// The API key variables a user starts the program with stay in the program: none reaches the
// processes the web engine starts (web, network, and whatever sandbox helpers run them), whose
// environments are read from /proc while they live.

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/KeyVariables.h"
#include "support/FakeProvider.h"
#include "support/PageServer.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "verify/VerifyTestSupport.h"

namespace nuvex {
namespace {

using Env = std::map<std::string, std::string>;
using test::FakeProvider;
using test::FakeReply;
using test::ScriptStep;

#ifdef NUVEX_EXECUTABLE

// The command name the kernel keeps for a process, or nothing once it has gone.
std::string commandOf(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Every `NAME=value` of a process's environment; nothing when it cannot be read.
std::optional<std::vector<std::string>> environmentOf(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        entries.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

class KeyEnvironmentTest : public test::TempHomeTest {
protected:
    KeyEnvironmentTest() { std::filesystem::create_directories(workDir() / "docs"); }
    ~KeyEnvironmentTest() override {
        if (process_ && !process_->poll()) {
            process_->signal(SIGKILL);
            process_->wait();
        }
    }

    std::filesystem::path workDir() const { return home() / "work"; }

    // A user's environment with a key in every provider's variable.
    Env environment() const {
        Env env = test::launchEnvironment(home(), dataHome());
        for (const auto& [provider, variable] : KeyVariables::table())
            env[variable] = keyOf(variable);
        return env;
    }
    static std::string keyOf(const std::string& variable) { return "sk-live-" + variable + "-0123456789"; }

    void start(std::vector<std::string> arguments, Env env) {
        arguments.insert(arguments.begin(), NUVEX_EXECUTABLE);
        process_ = std::make_unique<test::StartedProcess>(arguments, env, workDir(), workDir() / "out.txt",
                                                          workDir() / "err.txt", &cap_);
    }
    std::string output() const {
        return test::readFile(workDir() / "out.txt") + test::readFile(workDir() / "err.txt");
    }

    // Waits, up to a generous bound, until `ready` holds and the program runs a process of each of
    // the `engine` names.
    bool waitForEngine(const std::vector<std::string>& engine, const std::function<bool()>& ready) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < limit) {
            if (process_->poll()) return false;
            bool running = true;
            for (const auto& name : engine)
                running = running && !test::descendantsNamed(process_->pid(), name).empty();
            if (running && ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Every process the program started, by command name, with the key variables its environment
    // holds; a process whose environment cannot be read shows "(unreadable)".
    std::map<std::string, std::vector<std::string>> keysHeldByDescendants(std::vector<std::string>& seen) const {
        std::map<std::string, std::vector<std::string>> held;
        for (int pid : test::descendantsNamed(process_->pid(), "")) {
            const std::string name = commandOf(pid) + " " + std::to_string(pid);
            auto entries = environmentOf(pid);
            if (!entries) {
                if (!commandOf(pid).empty()) held[name].push_back("(unreadable)");
                continue;
            }
            seen.push_back(commandOf(pid));
            for (const auto& entry : *entries) {
                for (const auto& [provider, variable] : KeyVariables::table()) {
                    if (entry.starts_with(variable + "=") || entry.find(keyOf(variable)) != std::string::npos)
                        held[name].push_back(entry.substr(0, entry.find('=')));
                }
            }
        }
        return held;
    }

    void expectNoKeyIn(const std::vector<std::string>& mustSee) {
        std::vector<std::string> seen;
        auto held = keysHeldByDescendants(seen);
        for (const auto& [process, variables] : held) {
            std::string list;
            for (const auto& v : variables) list += v + " ";
            ADD_FAILURE() << process << " holds " << list;
        }
        for (const auto& name : mustSee) {
            bool found = false;
            for (const auto& command : seen) found = found || command.starts_with(name);
            EXPECT_TRUE(found) << "no " << name << " was read";
        }
    }

    test::PageServer pages{test::verifyPages()};
    test::TreeCap cap_{4096ull * 1024 * 1024, 1500};
    std::unique_ptr<test::StartedProcess> process_;
};

TEST_F(KeyEnvironmentTest, TheBrowsersEngineProcessesInheritNoKeyVariable) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (scripts/test runs one)";
    std::atomic<bool> asked = false;
    pages.route("/held", [&](const test::PageServer::Request&) {
        asked = true;
        return test::PageServer::Response{200, "text/html; charset=utf-8", "<!doctype html><title>Held</title><p>Hi"};
    });
    start({pages.url("/held")}, environment());
    const std::vector<std::string> engine = {"WebKitWebProces", "WebKitNetworkP"};
    ASSERT_TRUE(waitForEngine(engine, [&] { return asked.load(); })) << output();
    expectNoKeyIn(engine);
    process_->signal(SIGTERM);
    EXPECT_EQ(process_->wait(), 0) << output();
}

// The modes read the keys they send, and their engine processes hold none of them.
TEST_F(KeyEnvironmentTest, TheModesEngineProcessesInheritNoKeyVariable) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> engine;  // the engine's processes alive while the summary is asked for
    };
    const std::vector<Case> cases = {
        {"self-test",
         {"--selftest-summarize", pages.url("/article.html"), "--provider", "openai"},
         {"WebKitWebProces", "WebKitNetworkP"}},
        // The extraction's pages are gone by then; the network process stays.
        {"verification run", {"--verify", "--quick", "--provider", "openai"}, {"WebKitNetworkP"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProvider fake;
        FakeReply held = FakeReply::chatStream({"Summary."});
        held.script.insert(held.script.begin(), ScriptStep::waitForGate("summary"));
        fake.enqueue(std::move(held));
        Env env = environment();
        env["KELVO_NUVEX_API_BASE"] = fake.origin();
        env["KELVO_NUVEX_VERIFY_PAGE_BASE"] = pages.url("/");
        start(c.arguments, env);
        // The mode has read the key and asks for a summary with its page's web process still alive.
        ASSERT_TRUE(
            waitForEngine(c.engine, [&] { return fake.waitUntilAtGate("summary", std::chrono::milliseconds(1)); }))
            << output();
        expectNoKeyIn(c.engine);
        EXPECT_EQ(fake.requests().at(0).header("Authorization"), "Bearer " + keyOf("OPENAI_API_KEY"));
        fake.openGate("summary");
        process_->wait();
        EXPECT_FALSE(output().find(keyOf("OPENAI_API_KEY")) != std::string::npos) << output();
    }
}

#endif

}  // namespace
}  // namespace nuvex
