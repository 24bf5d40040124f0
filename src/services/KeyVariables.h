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
    // short or a placeholder: it is never stored or sent (so no provider can quote it back), and
    // never hidden in text, where masking one or two characters would garble every word that holds
    // them.
    static constexpr std::size_t kMinimumKeyLength = 16;
    // The value has at least kMinimumKeyLength characters.
    static bool isPlausibleKey(std::string_view value);
    // What is wrong with `value`, found in `variable`, when it is too short to be a key
    // ("OPENAI_API_KEY has only 14 characters; an API key has at least 16"): the variable and the
    // value's length in characters, never the value. Nothing when it is long enough.
    static std::optional<std::string> tooShortText(std::string_view variable, std::string_view value);

    // The key a mode may send: key(), when it is long enough to be one. A shorter value is no key
    // for that provider; it is never sent.
    static std::optional<std::string> usableKey(ProviderID provider, const EnvironmentLookup& environment);
    // When the provider's variable holds a value too short to be a key, tooShortText() of it.
    static std::optional<std::string> refusal(ProviderID provider, const EnvironmentLookup& environment);

    // The real process environment. Once the key variables have been withdrawn from it, they are
    // answered from the copy kept then (none when it was dropped).
    static std::optional<std::string> processEnvironment(const std::string& name);

    // Takes every key variable out of the process environment, so that no process this one starts
    // (the web engine's processes and their sandbox helpers among them) inherits a key. `keep` holds
    // a copy for processEnvironment() to answer from: the modes send the keys; the window never
    // reads them. Call once, on the main thread, before any other thread starts.
    enum class Withdrawn { keep, drop };
    static void withdrawFromProcessEnvironment(Withdrawn withdrawn);
};

}  // namespace nuvex
