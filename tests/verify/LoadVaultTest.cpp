#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>

#include "services/SecureKeyStore.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

using Env = std::map<std::string, std::string>;
using KeyMap = SecureKeyStore::KeyMap;

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Runs the real executable with a private home, data folder and machine identity. The test reads
// the vault back in-process under the same identity.
class LoadVaultTest : public test::TempHomeTest {
protected:
    static constexpr const char* kMachineID = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

    LoadVaultTest() { env_.set("KELVO_NUVEX_MACHINE_ID", kMachineID); }

    std::filesystem::path vaultFile() const { return appDataDir() / "vault.kv"; }
    SecureKeyStore vault() const { return SecureKeyStore(vaultFile()); }

    test::ProcessResult run(const Env& keys, std::vector<std::string> arguments = {"--load-vault"}) const {
        Env env = keys;
        env["HOME"] = home().string();
        env["XDG_DATA_HOME"] = dataHome().string();
        env["KELVO_NUVEX_MACHINE_ID"] = kMachineID;
        env["PATH"] = "/usr/bin:/bin";
        arguments.insert(arguments.begin(), NUVEX_EXECUTABLE);
        return test::runProcess(arguments, env);
    }
};

TEST_F(LoadVaultTest, MergesFoundKeysIntoTheKeysAlreadyStored) {
    vault().saveKeys({{"openai", "old-openai"}, {"mistral", "old-mistral"}});
    auto result = run({{"OPENAI_API_KEY", "new-openai"}, {"GEMINI_API_KEY", "new-gemini"}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "Vault updated with keys for: gemini, openai\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(vault().loadKeys(),
              (KeyMap{{"openai", "new-openai"}, {"gemini", "new-gemini"}, {"mistral", "old-mistral"}}));
}

TEST_F(LoadVaultTest, StoresExactlyTheNonEmptyVariablesAndListsThemSorted) {
    struct Case {
        const char* name;
        Env variables;
        std::string line;
        KeyMap stored;  // empty: no vault file is written
    };
    const Env everyVariable = {
        {"OPENAI_API_KEY", "k-openai"},
        {"ANTHROPIC_API_KEY", "k-anthropic"},
        {"XAI_API_KEY", "k-xai"},
        {"MISTRAL_API_KEY", "k-mistral"},
        {"GEMINI_API_KEY", "k-gemini"},
        {"DASHSCOPE_API_KEY", "k-qwen"},
        {"DEEPSEEK_API_KEY", "k-deepseek"},
        {"MOONSHOT_API_KEY", "k-kimi"},
        {"PERPLEXITY_API_KEY", "k-pplx"},
        {"TOGETHER_API_KEY", "k-together"},
        {"DEEPINFRA_API_KEY", "k-deepinfra"},
        {"CEREBRAS_API_KEY", "k-cerebras"},
        {"CUSTOM_API_KEY", "k-custom"},
        {"QWEN_API_KEY", "wrong"},
        {"KIMI_API_KEY", "wrong"},
    };
    const std::vector<Case> cases = {
        // Nothing was stored, so nothing claims it was.
        {"no variable set", {}, "", {}},
        {"empty is missing, a space is a key",
         {{"OPENAI_API_KEY", ""}, {"ANTHROPIC_API_KEY", " "}},
         "Vault updated with keys for: anthropic\n",
         {{"anthropic", " "}}},
        {"every variable",
         everyVariable,
         "Vault updated with keys for: anthropic, cerebras, deepinfra, deepseek, gemini, kimi, mistral, "
         "openai, "
         "perplexity, qwen, together, xai\n",
         {{"openai", "k-openai"},
          {"anthropic", "k-anthropic"},
          {"xai", "k-xai"},
          {"mistral", "k-mistral"},
          {"gemini", "k-gemini"},
          {"qwen", "k-qwen"},
          {"deepseek", "k-deepseek"},
          {"kimi", "k-kimi"},
          {"perplexity", "k-pplx"},
          {"together", "k-together"},
          {"deepinfra", "k-deepinfra"},
          {"cerebras", "k-cerebras"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(vaultFile());
        auto result = run(c.variables);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, c.line);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(std::filesystem::exists(vaultFile()), !c.stored.empty());
        EXPECT_EQ(vault().loadKeys(), c.stored);
    }
}

TEST_F(LoadVaultTest, ANewVaultIsPrivate) {
    ASSERT_EQ(run({{"XAI_API_KEY", "x-1"}}).exitStatus, 0);
    EXPECT_EQ(modeOf(appDataDir()), 0700u);
    EXPECT_EQ(modeOf(vaultFile()), 0600u);
    EXPECT_EQ(vault().loadKeys(), (KeyMap{{"xai", "x-1"}}));
}

// A found key that cannot be stored is reported and fails the run; the vault is left as it was.
TEST_F(LoadVaultTest, AKeyThatCannotBeStoredIsReportedAndFailsTheRun) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"too short", [&] { test::writeFile(vaultFile(), std::string(20, 'x')); },
         "The key vault is damaged or belongs to another machine."},
        {"another machine's",
         [&] {
             SecureKeyStore(vaultFile(), [] {
                 return crypto::SecureBytes::fromText("other machine");
             }).saveKeys({{"openai", "theirs"}});
         },
         "The key vault is damaged or belongs to another machine."},
        {"unreadable", [&] { std::filesystem::create_directory(vaultFile()); },
         "Could not read the key vault: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(appDataDir());
        std::filesystem::create_directories(appDataDir());
        c.prepare();
        const bool isFile = std::filesystem::is_regular_file(vaultFile());
        const std::string before = isFile ? test::readFile(vaultFile()) : "";
        auto result = run({{"OPENAI_API_KEY", "sk-new"}});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "") << "no key was stored";
        EXPECT_EQ(result.err, "could not store key for openai: " + c.reason + "\n");
        if (isFile) {
            EXPECT_EQ(test::readFile(vaultFile()), before);
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(vaultFile()));
        }
    }

    // The data folder cannot be created: every found key fails on its own line.
    std::filesystem::remove_all(appDataDir());
    test::writeFile(appDataDir(), "in the way");
    auto result = run({{"OPENAI_API_KEY", "o"}, {"GEMINI_API_KEY", "g"}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "") << "no key was stored";
    EXPECT_NE(result.err.find("could not store key for gemini: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("could not store key for openai: "), std::string::npos) << result.err;
    EXPECT_EQ(test::readFile(appDataDir()), "in the way");
}

TEST_F(LoadVaultTest, TheSwitchIsFoundAnywhereAndBeatsTheSelfTest) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--quick", "--load-vault"}, {"--load-vault", "--selftest-summarize", "https://example.com"}}) {
        std::filesystem::remove(vaultFile());
        auto result = run({{"MISTRAL_API_KEY", "m"}}, arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, "Vault updated with keys for: mistral\n");
        EXPECT_EQ(vault().loadKeys(), (KeyMap{{"mistral", "m"}}));
    }
}

}  // namespace
}  // namespace nuvex
