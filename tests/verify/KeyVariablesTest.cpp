#include <gtest/gtest.h>

#include <map>

#include "verify/KeyVariables.h"
#include "verify/VerifyHarness.h"

namespace nuvex {
namespace {

EnvironmentLookup fakeEnvironment(std::map<std::string, std::string> variables) {
    return [variables](const std::string& name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

TEST(KeyVariables, EveryBuiltInProviderHasOneVariableAndCustomNone) {
    EXPECT_EQ(KeyVariables::table().size(), 12u);
    for (ProviderID provider : builtInProviders()) EXPECT_TRUE(KeyVariables::variableName(provider));
    EXPECT_FALSE(KeyVariables::variableName(ProviderID::custom));
    EXPECT_EQ(KeyVariables::variableName(ProviderID::qwen), "DASHSCOPE_API_KEY");
    EXPECT_EQ(KeyVariables::variableName(ProviderID::kimi), "MOONSHOT_API_KEY");
    EXPECT_EQ(&VerifyHarness::environmentKeys(), &KeyVariables::table());
}

TEST(KeyVariables, AKeyIsANonEmptyValueTakenUnchanged) {
    auto env = fakeEnvironment({{"OPENAI_API_KEY", " sk \n"},
                                {"ANTHROPIC_API_KEY", ""},
                                {"QWEN_API_KEY", "wrong name"},
                                {"KIMI_API_KEY", "wrong name"},
                                {"CUSTOM_API_KEY", "never read"}});
    struct Case {
        ProviderID provider;
        std::optional<std::string> key;
    };
    const std::vector<Case> cases = {
        {ProviderID::openai, " sk \n"},   {ProviderID::anthropic, std::nullopt},
        {ProviderID::xai, std::nullopt},  {ProviderID::qwen, std::nullopt},
        {ProviderID::kimi, std::nullopt}, {ProviderID::custom, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyVariables::key(c.provider, env), c.key) << rawValue(c.provider);
}

// A mode sends a variable's value only when it is long enough to be a key; a shorter one is said by
// its variable and length, in the same words wherever it is refused.
TEST(KeyVariables, AValueTooShortForAKeyIsNotUsableAndIsSaidByItsVariableAndLength) {
    struct Case {
        const char* name;
        std::optional<std::string> value;  // of OPENAI_API_KEY; none: unset
        bool usable;
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases = {
        {"unset", std::nullopt, false, std::nullopt},
        {"empty", "", false, std::nullopt},
        {"one space", " ", false, "OPENAI_API_KEY has only 1 character; an API key has at least 16"},
        {"fourteen characters", "sk-SECRET-4242", false,
         "OPENAI_API_KEY has only 14 characters; an API key has at least 16"},
        {"fifteen characters of two bytes each",
         "\u043a\u043b\u044e\u0447\u043a\u043b\u044e\u0447\u043a\u043b\u044e\u0447\u043a\u043b\u044e", false,
         "OPENAI_API_KEY has only 15 characters; an API key has at least 16"},
        {"sixteen characters", "sk-0123456789abc", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> variables;
        if (c.value) variables["OPENAI_API_KEY"] = *c.value;
        auto env = fakeEnvironment(variables);
        EXPECT_EQ(KeyVariables::usableKey(ProviderID::openai, env), c.usable ? c.value : std::nullopt);
        EXPECT_EQ(VerifyHarness::apiKey(ProviderID::openai, env), c.usable ? c.value : std::nullopt);
        EXPECT_EQ(KeyVariables::refusal(ProviderID::openai, env), c.refusal);
        if (c.refusal && c.value != " ") {
            EXPECT_EQ(c.refusal->find(*c.value), std::string::npos) << "the value is never said";
        }
    }
    EXPECT_FALSE(KeyVariables::refusal(ProviderID::custom, fakeEnvironment({{"CUSTOM_API_KEY", "c"}})));
}

}  // namespace
}  // namespace nuvex
