#include "services/KeyVariables.h"

#include <cstdlib>

#include "util/Utf8.h"

namespace nuvex {

const std::map<ProviderID, std::string>& KeyVariables::table() {
    static const std::map<ProviderID, std::string> variables = {
        {ProviderID::openai, "OPENAI_API_KEY"},
        {ProviderID::anthropic, "ANTHROPIC_API_KEY"},
        {ProviderID::xai, "XAI_API_KEY"},
        {ProviderID::mistral, "MISTRAL_API_KEY"},
        {ProviderID::gemini, "GEMINI_API_KEY"},
        {ProviderID::qwen, "DASHSCOPE_API_KEY"},
        {ProviderID::deepseek, "DEEPSEEK_API_KEY"},
        {ProviderID::kimi, "MOONSHOT_API_KEY"},
        {ProviderID::perplexity, "PERPLEXITY_API_KEY"},
        {ProviderID::together, "TOGETHER_API_KEY"},
        {ProviderID::deepinfra, "DEEPINFRA_API_KEY"},
        {ProviderID::cerebras, "CEREBRAS_API_KEY"},
    };
    return variables;
}

std::optional<std::string_view> KeyVariables::variableName(ProviderID provider) {
    const auto& variables = table();
    auto found = variables.find(provider);
    if (found == variables.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> KeyVariables::key(ProviderID provider, const EnvironmentLookup& environment) {
    auto name = variableName(provider);
    if (!name) return std::nullopt;
    auto value = environment(std::string(*name));
    if (!value || value->empty()) return std::nullopt;
    return value;
}

bool KeyVariables::isPlausibleKey(std::string_view value) {
    return utf8::codePointCount(value) >= kMinimumKeyLength;
}

std::optional<std::string> KeyVariables::processEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace nuvex
