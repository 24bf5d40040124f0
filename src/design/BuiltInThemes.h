#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "design/NuvexTheme.h"

namespace nuvex {

// The ten themes every installation has, in the order the theme picker shows them.
class BuiltInThemes {
public:
    BuiltInThemes() = delete;

    static const std::vector<NuvexTheme>& all();

    // The first built-in theme with exactly this id (case-sensitive).
    static std::optional<NuvexTheme> theme(std::string_view id);

    // "nuvex-light": what is shown wherever a theme id names no theme.
    static const NuvexTheme& fallback();
};

}  // namespace nuvex
