#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "util/FileRead.h"

namespace nuvex {

// Theme background images by path, each read and decoded at most once. A theme's image path
// can come from an imported file, so it is trusted with nothing: only an absolute path to a
// regular file under 32 MiB is read (never a FIFO or a device, never without bound), and a path
// that fails is remembered as failed, so the painter draws the theme's colour without retrying
// on every frame. `Image` is the toolkit's decoded image; the decoder is the toolkit's.
template <class Image>
class BackgroundImageCache {
public:
    static constexpr std::size_t kMaxBytes = (32u << 20) - 1;
    using Decoder = std::function<std::optional<Image>(const std::string& bytes)>;

    explicit BackgroundImageCache(Decoder decode) : decode_(std::move(decode)) {}

    // The decoded image, or null when the path gives none.
    const Image* image(const std::string& path) {
        auto it = cache_.find(path);
        if (it == cache_.end()) it = cache_.emplace(path, load(path)).first;
        return it->second ? &*it->second : nullptr;
    }

private:
    std::optional<Image> load(const std::string& path) const {
        if (path.empty() || !std::filesystem::path(path).is_absolute()) return std::nullopt;
        auto bytes = FileRead::regularFile(path, kMaxBytes);
        if (!bytes) return std::nullopt;
        return decode_(*bytes);
    }

    Decoder decode_;
    std::unordered_map<std::string, std::optional<Image>> cache_;
};

}  // namespace nuvex
