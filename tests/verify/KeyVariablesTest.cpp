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

}  // namespace
}  // namespace nuvex
