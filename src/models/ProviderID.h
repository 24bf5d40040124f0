#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/Json.h"

namespace nuvex {

// The AI services the browser can talk to. The order is the order of every list built from it.
enum class ProviderID {
    openai,
    anthropic,
    xai,
    mistral,
    gemini,
    qwen,
    deepseek,
    kimi,
    perplexity,
    together,
    deepinfra,
    cerebras,
    custom,
};

inline constexpr std::array<ProviderID, 13> kAllProviders = {
    ProviderID::openai,   ProviderID::anthropic, ProviderID::xai,        ProviderID::mistral,  ProviderID::gemini,
    ProviderID::qwen,     ProviderID::deepseek,  ProviderID::kimi,       ProviderID::perplexity,
    ProviderID::together, ProviderID::deepinfra, ProviderID::cerebras,   ProviderID::custom,
};

// The lower-case name stored in files and the vault ("openai").
std::string_view rawValue(ProviderID provider);
// Exact, case-sensitive match against the raw values.
std::optional<ProviderID> providerFromRawValue(std::string_view text);
// The user-visible name ("Google Gemini").
std::string_view displayName(ProviderID provider);
// The provider's public API address over https without a trailing slash; none for `custom`.
std::optional<std::string> defaultBaseURL(ProviderID provider);
// Every provider but `custom`, in order.
std::vector<ProviderID> builtInProviders();

}  // namespace nuvex

namespace nuvex::json {
template <>
struct EnumStrings<ProviderID> {
    static constexpr std::pair<ProviderID, std::string_view> table[] = {
        {ProviderID::openai, "openai"},         {ProviderID::anthropic, "anthropic"},
        {ProviderID::xai, "xai"},               {ProviderID::mistral, "mistral"},
        {ProviderID::gemini, "gemini"},         {ProviderID::qwen, "qwen"},
        {ProviderID::deepseek, "deepseek"},     {ProviderID::kimi, "kimi"},
        {ProviderID::perplexity, "perplexity"}, {ProviderID::together, "together"},
        {ProviderID::deepinfra, "deepinfra"},   {ProviderID::cerebras, "cerebras"},
        {ProviderID::custom, "custom"},
    };
};
}  // namespace nuvex::json

// A provider hashes as its raw value.
template <>
struct std::hash<nuvex::ProviderID> {
    std::size_t operator()(nuvex::ProviderID p) const noexcept {
        return std::hash<std::string_view>{}(nuvex::rawValue(p));
    }
};
