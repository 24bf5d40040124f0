/*
 * Maps each built-in provider to the one environment variable that holds its key, reads that key
 * through a lookup the caller supplies, checks its length, and can take the key variables out of
 * the process environment. A lookup goes from provider to variable name, then to value, then to
 * the length check; usableKey() and refusal() split a value that is set into one that may be sent
 * and one that is refused. After withdrawFromProcessEnvironment() has run, processEnvironment()
 * answers key variables from the copy it stored, so that call must come once, before any other
 * thread reads.
 */
#include "services/KeyVariables.h"

#include <cstdlib>

#include "util/Utf8.h"

namespace nuvex {

const std::map<ProviderID, std::string>& KeyVariables::table() {
    // Built on the first call only; every call returns the same map, so a string_view taken from
    // it stays valid for the rest of the process.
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
    // A provider that has no entry gets nothing here, so key(), usableKey() and refusal() all
    // return nothing for it.
    if (found == variables.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> KeyVariables::key(ProviderID provider, const EnvironmentLookup& environment) {
    auto name = variableName(provider);
    if (!name) return std::nullopt;
    // The lookup takes a std::string, so the view from the table is copied into one.
    auto value = environment(std::string(*name));
    if (!value || value->empty()) return std::nullopt;
    return value;
}

bool KeyVariables::isPlausibleKey(std::string_view value) {
    // Measured with utf8::codePointCount rather than value.size(), so the byte length of the value
    // does not decide.
    return utf8::codePointCount(value) >= kMinimumKeyLength;
}

std::optional<std::string> KeyVariables::tooShortText(std::string_view variable, std::string_view value) {
    if (isPlausibleKey(value)) return std::nullopt;
    const std::size_t length = utf8::codePointCount(value);
    // A 1-character value gives "has only 1 character" with no plural s; every other length, zero
    // included, takes the s.
    return std::string(variable) + " has only " + std::to_string(length) + " character" + (length == 1 ? "" : "s") +
           "; an API key has at least " + std::to_string(kMinimumKeyLength);
}

std::optional<std::string> KeyVariables::usableKey(ProviderID provider, const EnvironmentLookup& environment) {
    auto value = key(provider, environment);
    if (!value || !isPlausibleKey(*value)) return std::nullopt;
    return value;
}

std::optional<std::string> KeyVariables::refusal(ProviderID provider, const EnvironmentLookup& environment) {
    auto value = key(provider, environment);
    if (!value) return std::nullopt;
    // The dereference holds because key() returned a value, and it does so only when
    // variableName() found the provider.
    return tooShortText(*variableName(provider), *value);
}

namespace {

// The key variables as they were when they were withdrawn from the process environment. Written
// once on the main thread before any other thread exists, only read after.
std::optional<std::map<std::string, std::string>>& withdrawnVariables() {
    static std::optional<std::map<std::string, std::string>> variables;
    return variables;
}

}  // namespace

std::optional<std::string> KeyVariables::processEnvironment(const std::string& name) {
    // Until the withdrawal the optional is empty, and every name goes straight to getenv.
    if (const auto& withdrawn = withdrawnVariables()) {
        for (const auto& [provider, variable] : table()) {
            if (variable != name) continue;
            auto found = withdrawn->find(name);
            // A key variable that was unset at withdrawal, or any of them after Withdrawn::drop,
            // answers nothing even if the live environment sets it again.
            if (found == withdrawn->end()) return std::nullopt;
            return found->second;
        }
    }
    // Names outside the table still read the live environment, before the withdrawal and after it.
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

void KeyVariables::withdrawFromProcessEnvironment(Withdrawn withdrawn) {
    std::map<std::string, std::string> kept;
    for (const auto& [provider, variable] : table()) {
        if (const char* value = std::getenv(variable.c_str())) {
            // The value is copied into the map before unsetenv, since the pointer getenv returned
            // need not outlive the removal.
            if (withdrawn == Withdrawn::keep) kept.emplace(variable, value);
            ::unsetenv(variable.c_str());
        }
    }
    // Stored even when empty, so after drop the key variables read as unset instead of falling
    // back to getenv.
    withdrawnVariables() = std::move(kept);
}

}  // namespace nuvex
