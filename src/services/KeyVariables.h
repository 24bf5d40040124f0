#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "models/ProviderID.h"

namespace nuvex {

// Looks up one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The command-line modes take API keys only from environment variables, one per provider. This
// is the one table from provider to variable that every mode reads, and that the texts telling the
// user how to add a key name. `custom` has no variable, so no mode ever finds a key for it.
class KeyVariables {
public:
    // Every built-in provider with its variable. Callers that need an order take it from
    // builtInProviders(), not from walking this map.
    static const std::map<ProviderID, std::string>& table();

    static std::optional<std::string_view> variableName(ProviderID provider);

    // The provider's key: its variable's value, unchanged, when set and not empty (a single space
    // is a key; an empty value is not).
    static std::optional<std::string> key(ProviderID provider, const EnvironmentLookup& environment);

    // No provider issues a key shorter than this many characters. A shorter value is a variable cut
    // short or a placeholder: it is never stored, and never hidden in text, where masking one or two
    // characters would garble every word that holds them.
    static constexpr std::size_t kMinimumKeyLength = 16;
    // The value has at least kMinimumKeyLength characters.
    static bool isPlausibleKey(std::string_view value);

    // The real process environment.
    static std::optional<std::string> processEnvironment(const std::string& name);
};

}  // namespace nuvex
