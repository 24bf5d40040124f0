#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "models/ProviderID.h"
#include "util/Json.h"

namespace nuvex {

// The classes of AI work for which the user picks a model.
enum class AIActionClass { fast, standard, deep };

inline constexpr std::array<AIActionClass, 3> kAllAIActionClasses = {
    AIActionClass::fast, AIActionClass::standard, AIActionClass::deep};

// A chosen model: identifiers repeat across providers, so the provider is part of the choice.
struct ModelSelection {
    ProviderID provider = ProviderID::openai;
    std::string id;

    friend auto operator<=>(const ModelSelection&, const ModelSelection&) = default;
};

}  // namespace nuvex

namespace nuvex::json {
template <>
struct EnumStrings<AIActionClass> {
    static constexpr std::pair<AIActionClass, std::string_view> table[] = {
        {AIActionClass::fast, "fast"}, {AIActionClass::standard, "standard"}, {AIActionClass::deep, "deep"}};
};
}  // namespace nuvex::json
