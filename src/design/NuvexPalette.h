/*
 * Declares the 13-colour palette with its JSON conversions and a std::hash specialisation defined
 * in NuvexPalette.cpp.
 */
#pragma once

#include <cstdint>
#include <functional>

#include "util/Json.h"

namespace nuvex {

// The 13 colours of a theme, each 0xRRGGBB (the top byte is ignored when drawing).
struct NuvexPalette {
    // Members are declared in the same order as kFields and as the palette columns of the built-in
    // theme rows, which fill them positionally.
    std::uint32_t background = 0;
    std::uint32_t surface = 0;
    std::uint32_t surfaceSecondary = 0;
    std::uint32_t accent = 0;
    std::uint32_t accentIndigo = 0;
    std::uint32_t accentSubtle = 0;
    std::uint32_t textPrimary = 0;
    std::uint32_t textSecondary = 0;
    std::uint32_t textTertiary = 0;
    std::uint32_t border = 0;
    std::uint32_t success = 0;
    std::uint32_t warning = 0;
    std::uint32_t danger = 0;

    friend bool operator==(const NuvexPalette&, const NuvexPalette&) = default;
    static NuvexPalette fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

}  // namespace nuvex

template <>
struct std::hash<nuvex::NuvexPalette> {
    std::size_t operator()(const nuvex::NuvexPalette& p) const noexcept;
};
