#pragma once

#include <sigc++/signal.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "util/FileRead.h"
#include "util/MainThreadMailbox.h"

namespace nuvex {

// The pixel size an image file declares in its header.
struct ImagePixelSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    friend bool operator==(const ImagePixelSize&, const ImagePixelSize&) = default;
};

// Theme background images by path, each read and decoded at most once, never on the main thread.
//
// A theme's image path can come from an imported file, so it is trusted with nothing: only an
// absolute path to a regular file under 32 MiB is read (never a FIFO or a device, never without
// bound), and the image's declared pixel size is read from its header before anything is
// decoded. A small file can declare a huge picture (a 1 MB PNG of 20000 × 20000 pixels decodes to
// 1.6 GB), so a side over 16384 pixels or more pixels than an 8K screen has, with room to spare,
// is refused undecoded; so is a file whose size cannot be read at all.
//
// `image()` answers at once: the first request for a path starts its load on a worker thread
// and returns null, as does every request until the load ends; then `signalReady` fires on the
// main thread and the image (or, for a path that failed, null for good: no retrying on every
// frame) is there. Painters draw the theme's colour meanwhile. `Image` is the toolkit's decoded
// image; the header reader and the decoder are the toolkit's and run on the worker.
template <class Image>
class BackgroundImageCache {
public:
    static constexpr std::size_t kMaxBytes = (32u << 20) - 1;
    static constexpr std::uint64_t kMaxSide = 16384;
    static constexpr std::uint64_t kMaxPixels = 40'000'000;  // an 8K screen has 33.2 million

    using Prober = std::function<std::optional<ImagePixelSize>(const std::string& bytes)>;
    using Decoder = std::function<std::optional<Image>(const std::string& bytes)>;

    BackgroundImageCache(Prober probe, Decoder decode)
        : probe_(std::move(probe)),
          decode_(std::move(decode)),
          mailbox_(
              MainThreadMailbox::create([alive = std::weak_ptr<bool>(alive_)] { return !alive.expired(); })) {
    }
    BackgroundImageCache(const BackgroundImageCache&) = delete;
    BackgroundImageCache& operator=(const BackgroundImageCache&) = delete;
    // Waits for loads still running; their results are dropped.
    ~BackgroundImageCache() { alive_.reset(); }

    // The decoded image, or null while it loads and when the path gives none. Main thread.
    const Image* image(const std::string& path) {
        auto it = entries_.find(path);
        if (it == entries_.end()) {
            it = entries_.emplace(path, Entry{}).first;
            start(path);
        }
        return it->second.image ? &*it->second.image : nullptr;
    }

    // Whether the load of `path` has ended (with or without an image).
    bool isSettled(const std::string& path) const {
        auto it = entries_.find(path);
        return it != entries_.end() && !it->second.loading;
    }

    // Fires on the main thread each time a load ends.
    sigc::signal<void()>& signalReady() { return ready_; }

    // Whether a picture of this declared size may be decoded.
    static bool acceptable(const ImagePixelSize& size) {
        return size.width > 0 && size.height > 0 && size.width <= kMaxSide && size.height <= kMaxSide &&
               size.width * size.height <= kMaxPixels;
    }

    // Everything a load does, in order; runs on the worker.
    static std::optional<Image> load(const std::string& path, const Prober& probe, const Decoder& decode) {
        if (path.empty() || !std::filesystem::path(path).is_absolute()) return std::nullopt;
        auto bytes = FileRead::regularFile(path, kMaxBytes);
        if (!bytes) return std::nullopt;
        auto size = probe(*bytes);
        if (!size || !acceptable(*size)) return std::nullopt;
        return decode(*bytes);
    }

private:
    struct Entry {
        bool loading = true;
        std::optional<Image> image;
    };

    void start(const std::string& path) {
        // The worker owns copies of everything it uses; only the mailbox leads back here, and it
        // drops the result once this cache is gone.
        workers_.emplace_back([path, probe = probe_, decode = decode_, mailbox = mailbox_, this] {
            auto image = load(path, probe, decode);
            mailbox->post([this, path, image = std::move(image)]() mutable {
                auto it = entries_.find(path);
                if (it == entries_.end()) return;
                it->second.loading = false;
                it->second.image = std::move(image);
                ready_.emit();
            });
        });
    }

    Prober probe_;
    Decoder decode_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<MainThreadMailbox> mailbox_;
    std::unordered_map<std::string, Entry> entries_;
    sigc::signal<void()> ready_;
    // Last: joined first when the cache goes, while everything they could touch still exists.
    std::vector<std::jthread> workers_;
};

}  // namespace nuvex
