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
    vault().saveKeys({{"openai", "old-openai-0123456789"}, {"mistral", "old-mistral-0123456789"}});
    auto result = run({{"OPENAI_API_KEY", "new-openai-0123456789"}, {"GEMINI_API_KEY", "new-gemini-0123456789"}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "Vault updated with keys for: gemini, openai\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(vault().loadKeys(),
              (KeyMap{{"openai", "new-openai-0123456789"},
                      {"gemini", "new-gemini-0123456789"},
                      {"mistral", "old-mistral-0123456789"}}));
}

TEST_F(LoadVaultTest, StoresExactlyTheNonEmptyVariablesAndListsThemSorted) {
    struct Case {
        const char* name;
        Env variables;
        std::string line;
        KeyMap stored;  // empty: no vault file is written
    };
    const Env everyVariable = {
        {"OPENAI_API_KEY", "k-openai-0123456789abcdef"},
        {"ANTHROPIC_API_KEY", "k-anthropic-0123456789abcdef"},
        {"XAI_API_KEY", "k-xai-0123456789abcdef"},
        {"MISTRAL_API_KEY", "k-mistral-0123456789abcdef"},
        {"GEMINI_API_KEY", "k-gemini-0123456789abcdef"},
        {"DASHSCOPE_API_KEY", "k-qwen-0123456789abcdef"},
        {"DEEPSEEK_API_KEY", "k-deepseek-0123456789abcdef"},
        {"MOONSHOT_API_KEY", "k-kimi-0123456789abcdef"},
        {"PERPLEXITY_API_KEY", "k-pplx-0123456789abcdef"},
        {"TOGETHER_API_KEY", "k-together-0123456789abcdef"},
        {"DEEPINFRA_API_KEY", "k-deepinfra-0123456789abcdef"},
        {"CEREBRAS_API_KEY", "k-cerebras-0123456789abcdef"},
        {"CUSTOM_API_KEY", "k-custom-0123456789abcdef"},
        {"QWEN_API_KEY", "wrong"},
        {"KIMI_API_KEY", "wrong"},
    };
    const std::vector<Case> cases = {
        // Nothing was stored, so nothing claims it was.
        {"no variable set", {}, "", {}},
        {"empty is missing, spaces around a key stay",
         {{"OPENAI_API_KEY", ""}, {"ANTHROPIC_API_KEY", " sk-ant-0123456789 "}},
         "Vault updated with keys for: anthropic\n",
         {{"anthropic", " sk-ant-0123456789 "}}},
        {"every variable",
         everyVariable,
         "Vault updated with keys for: anthropic, cerebras, deepinfra, deepseek, gemini, kimi, mistral, "
         "openai, "
         "perplexity, qwen, together, xai\n",
         {{"openai", "k-openai-0123456789abcdef"},
          {"anthropic", "k-anthropic-0123456789abcdef"},
          {"xai", "k-xai-0123456789abcdef"},
          {"mistral", "k-mistral-0123456789abcdef"},
          {"gemini", "k-gemini-0123456789abcdef"},
          {"qwen", "k-qwen-0123456789abcdef"},
          {"deepseek", "k-deepseek-0123456789abcdef"},
          {"kimi", "k-kimi-0123456789abcdef"},
          {"perplexity", "k-pplx-0123456789abcdef"},
          {"together", "k-together-0123456789abcdef"},
          {"deepinfra", "k-deepinfra-0123456789abcdef"},
          {"cerebras", "k-cerebras-0123456789abcdef"}}},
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

// A value shorter than any key a provider issues (a variable cut short, a placeholder) is refused:
// the message names the variable and its length in characters, never the value; that provider's
// key stays as it was, the other keys are stored and the run fails.
TEST_F(LoadVaultTest, AValueTooShortForAKeyIsRefusedByItsVariableAndLength) {
    struct Case {
        const char* name;
        std::string value;
        std::string length;  // as the message says it
    };
    const std::vector<Case> cases = {
        {"one character", "e", "1 character"},
        {"two characters", "sk", "2 characters"},
        {"a single space", " ", "1 character"},
        {"one character short", "sk-0123456789ab", "15 characters"},
        // Fifteen characters in thirty bytes: counted by character.
        {"fifteen characters of two bytes each", "\u043a\u043b\u044e\u0447\u043a\u043b\u044e\u0447\u043a\u043b\u044e\u0447\u043a\u043b\u044e",
         "15 characters"},
    };
    const KeyMap before = {{"openai", "sk-old-openai-0123456789"}, {"mistral", "old-mistral-0123456789"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vault().saveKeys(before);
        auto result = run({{"OPENAI_API_KEY", c.value}, {"GEMINI_API_KEY", "gemini-0123456789ab"}});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "could not store key for openai: OPENAI_API_KEY has only " + c.length +
                                  "; an API key has at least 16\n");
        EXPECT_EQ(result.out, "Vault updated with keys for: gemini\n");
        EXPECT_EQ(vault().loadKeys(), (KeyMap{{"openai", "sk-old-openai-0123456789"},
                                              {"mistral", "old-mistral-0123456789"},
                                              {"gemini", "gemini-0123456789ab"}}));
    }

    // Sixteen characters is a key.
    std::filesystem::remove(vaultFile());
    auto result = run({{"OPENAI_API_KEY", "sk-0123456789abc"}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(vault().loadKeys(), (KeyMap{{"openai", "sk-0123456789abc"}}));
}

TEST_F(LoadVaultTest, ANewVaultIsPrivate) {
    ASSERT_EQ(run({{"XAI_API_KEY", "xai-0123456789abcdef"}}).exitStatus, 0);
    EXPECT_EQ(modeOf(appDataDir()), 0700u);
    EXPECT_EQ(modeOf(vaultFile()), 0600u);
    EXPECT_EQ(vault().loadKeys(), (KeyMap{{"xai", "xai-0123456789abcdef"}}));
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
        auto result = run({{"OPENAI_API_KEY", "sk-new-0123456789abcdef"}});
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
    auto result = run({{"OPENAI_API_KEY", "sk-openai-0123456789"}, {"GEMINI_API_KEY", "gemini-0123456789"}});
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
        auto result = run({{"MISTRAL_API_KEY", "mistral-0123456789"}}, arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, "Vault updated with keys for: mistral\n");
        EXPECT_EQ(vault().loadKeys(), (KeyMap{{"mistral", "mistral-0123456789"}}));
    }
}

// Keys too large together for the vault to be read back are not all stored: those that fit are, the
// rest are reported, and the vault opens at the next run with every key it holds.
TEST_F(LoadVaultTest, KeysTooLargeTogetherForTheVaultToReadAreReportedAndTheVaultStillOpens) {
    vault().saveKeys({{"mistral", "old-mistral-0123456789"}});
    Env large;
    for (const char* variable :
         {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "XAI_API_KEY", "GEMINI_API_KEY", "DASHSCOPE_API_KEY",
          "DEEPSEEK_API_KEY", "MOONSHOT_API_KEY", "PERPLEXITY_API_KEY", "TOGETHER_API_KEY",
          "DEEPINFRA_API_KEY", "CEREBRAS_API_KEY", "CUSTOM_API_KEY"})
        large[variable] = std::string(100 * 1024, 'k');  // the system passes up to 128 KiB in one variable
    auto first = run(large);
    EXPECT_EQ(first.exitStatus, 1);
    EXPECT_NE(first.err.find("the key vault reads."), std::string::npos) << first.err;
    EXPECT_LE(std::filesystem::file_size(vaultFile()), std::size_t{1} << 20);

    auto next = run({{"MISTRAL_API_KEY", "new-mistral-0123456789"}});
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    KeyMap keys;
    ASSERT_NO_THROW(keys = vault().loadKeys());
    EXPECT_EQ(keys["mistral"], "new-mistral-0123456789");
    EXPECT_GT(keys.size(), 5u);
}

}  // namespace
}  // namespace nuvex
