/*
 * Maps each provider to its display name and default API address through one switch, and turns
 * providers to and from their stored names through the shared enum string table; also lists the
 * built-in providers in enum order.
 */
#include "models/ProviderID.h"

namespace nuvex {

namespace {

struct ProviderInfo {
    std::string_view displayName;
    std::string_view baseURL;  // empty: none
};

// One switch holds both strings, so a new enumerator needs a case here as well as in the string
// table.
constexpr ProviderInfo info(ProviderID p) {
    switch (p) {
        case ProviderID::openai: return {"OpenAI", "https://api.openai.com/v1"};
        case ProviderID::anthropic: return {"Anthropic", "https://api.anthropic.com/v1"};
        case ProviderID::xai: return {"xAI", "https://api.x.ai/v1"};
        case ProviderID::mistral: return {"Mistral", "https://api.mistral.ai/v1"};
        case ProviderID::gemini: return {"Google Gemini", "https://generativelanguage.googleapis.com/v1beta/openai"};
        case ProviderID::qwen: return {"Alibaba Qwen", "https://dashscope-intl.aliyuncs.com/compatible-mode/v1"};
        case ProviderID::deepseek: return {"DeepSeek", "https://api.deepseek.com"};
        case ProviderID::kimi: return {"Kimi", "https://api.moonshot.ai/v1"};
        case ProviderID::perplexity: return {"Perplexity", "https://api.perplexity.ai"};
        case ProviderID::together: return {"Together AI", "https://api.together.xyz/v1"};
        case ProviderID::deepinfra: return {"DeepInfra", "https://api.deepinfra.com/v1/openai"};
        case ProviderID::cerebras: return {"Cerebras", "https://api.cerebras.ai/v1"};
        case ProviderID::custom: return {"Custom", ""};
    }
    // Reached only for a value outside the listed enumerators, which gets empty strings.
    return {"", ""};
}

}  // namespace

std::string_view rawValue(ProviderID provider) { return json::enumToString(provider); }

std::optional<ProviderID> providerFromRawValue(std::string_view text) {
    return json::enumFromString<ProviderID>(text);
}

std::string_view displayName(ProviderID provider) { return info(provider).displayName; }

// An empty address means there is none, as for custom, so it becomes nullopt rather than an empty
// string.
std::optional<std::string> defaultBaseURL(ProviderID provider) {
    auto url = info(provider).baseURL;
    if (url.empty()) return std::nullopt;
    return std::string(url);
}

// Keeps the order of kAllProviders and leaves out only custom, giving the other 12.
std::vector<ProviderID> builtInProviders() {
    std::vector<ProviderID> out;
    for (auto p : kAllProviders)
        if (p != ProviderID::custom) out.push_back(p);
    return out;
}

}  // namespace nuvex
