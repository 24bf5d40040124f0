#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/Json.h"

namespace nuvex {

// How a window background is drawn: the palette's background colour, a top-to-bottom gradient,
// or an image that covers the window.
struct BackgroundStyle {
    enum class Kind { solid, gradient, image };

    Kind kind = Kind::solid;
    std::uint32_t colorA = 0;  // gradient top, 0xRRGGBB
    std::uint32_t colorB = 0;  // gradient bottom, 0xRRGGBB
    std::optional<std::string> imagePath;

    friend bool operator==(const BackgroundStyle&, const BackgroundStyle&) = default;
    static BackgroundStyle fromJson(const json::Json& j);
    json::OrderedJson toJson() const;
};

}  // namespace nuvex

namespace nuvex::json {
template <>
struct EnumStrings<BackgroundStyle::Kind> {
    static constexpr std::pair<BackgroundStyle::Kind, std::string_view> table[] = {
        {BackgroundStyle::Kind::solid, "solid"},
        {BackgroundStyle::Kind::gradient, "gradient"},
        {BackgroundStyle::Kind::image, "image"}};
};
}  // namespace nuvex::json

template <>
struct std::hash<nuvex::BackgroundStyle> {
    std::size_t operator()(const nuvex::BackgroundStyle& b) const noexcept;
};
