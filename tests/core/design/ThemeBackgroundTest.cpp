/*
 * Checks the background drawn behind a theme and the two inputs it depends on.
 * BackgroundFill::plan chooses a solid colour, a gradient, or an image scaled to cover the area,
 * falling back to the colour whenever the image is unusable. BackgroundImageCache reads theme
 * image files and asks a probe for their declared pixel size. It decodes accepted files on a
 * worker thread, posts the result to the main context and raises its ready signal. Each path is
 * decoded at most once, failures included. DesktopAppearance reads the light or dark preference
 * from portal and GSettings values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "design/BackgroundImageCache.h"
#include "design/BuiltInThemes.h"
#include "design/DesktopAppearance.h"
#include "design/ThemeBackground.h"
#include "support/MainLoop.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

using test::TempDir;
using test::writeFile;

// Starts from a built-in theme and sets a background colour with a nonzero top byte, a
// black-to-red colour pair and an optional image path.
NuvexTheme withBackground(BackgroundStyle::Kind kind, std::optional<std::string> imagePath = std::nullopt) {
    NuvexTheme t = *BuiltInThemes::theme("nuvex-light");
    t.palette.background = 0x01FFFFFF;
    t.background = {kind, 0x000000, 0xFF0000, std::move(imagePath)};
    return t;
}

TEST(ThemeBackground, PlansColourGradientOrACoveringImage) {
    const DisplayColor white{1, 1, 1, 1};
    const Size2D area{800, 600};
    struct Case {
        const char* name;
        NuvexTheme theme;
        std::optional<Size2D> image;
        BackgroundFill::Kind kind;
        Rect2D rect;
    };
    // Images cover the area: the scale is the larger of the two area-to-image ratios, and the
    // result is centred. 400x100 into 800x600 scales by max(2, 6) = 6 to 2400x600 at x = (800 -
    // 2400) / 2 = -800. 100x300 scales by max(8, 2) = 8 to 800x2400 at y = -900. An image that
    // failed to load, has no path or has zero width gives the colour.
    const Case cases[] = {
        {"solid ignores its colours and image", withBackground(BackgroundStyle::Kind::solid, "/x.png"), Size2D{10, 10},
         BackgroundFill::Kind::color, {}},
        {"gradient", withBackground(BackgroundStyle::Kind::gradient), std::nullopt, BackgroundFill::Kind::gradient, {}},
        {"image wider than the area", withBackground(BackgroundStyle::Kind::image, "/x.png"), Size2D{400, 100},
         BackgroundFill::Kind::image, {-800, 0, 2400, 600}},
        {"image taller than the area", withBackground(BackgroundStyle::Kind::image, "/x.png"), Size2D{100, 300},
         BackgroundFill::Kind::image, {0, -900, 800, 2400}},
        {"image with the same shape", withBackground(BackgroundStyle::Kind::image, "/x.png"), Size2D{1600, 1200},
         BackgroundFill::Kind::image, {0, 0, 800, 600}},
        {"image that did not load", withBackground(BackgroundStyle::Kind::image, "/x.png"), std::nullopt,
         BackgroundFill::Kind::color, {}},
        {"image without a path", withBackground(BackgroundStyle::Kind::image), Size2D{10, 10}, BackgroundFill::Kind::color, {}},
        {"empty image", withBackground(BackgroundStyle::Kind::image, "/x.png"), Size2D{0, 10}, BackgroundFill::Kind::color, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fill = BackgroundFill::plan(c.theme, area, c.image);
        EXPECT_EQ(fill.kind, c.kind);
        EXPECT_EQ(fill.color, white);  // the palette's background, top byte ignored
        if (c.kind == BackgroundFill::Kind::gradient) {
            // The stored 0x000000 and 0xFF0000 become opaque black and opaque red.
            EXPECT_EQ(fill.top, (DisplayColor{0, 0, 0, 1}));
            EXPECT_EQ(fill.bottom, (DisplayColor{1, 0, 0, 1}));
        }
        if (c.kind == BackgroundFill::Kind::image) {
            EXPECT_EQ(fill.imageRect, c.rect);
        }
    }
}

// Asks for every path until each load has ended, and returns what the cache then holds.
template <class Image>
void settle(BackgroundImageCache<Image>& cache, const std::vector<std::string>& paths) {
    // image() both returns what is cached and starts a load that has not begun, so every path is
    // asked for on each pass until all have settled.
    ASSERT_TRUE(test::runUntil([&] {
        bool all = true;
        for (const auto& p : paths) {
            cache.image(p);
            all = all && cache.isSettled(p);
        }
        return all;
    }));
}

TEST(BackgroundImageCache, LoadsOnlySmallRegularFilesAndDecodesEachPathOnce) {
    TempDir dir;
    writeFile(dir / "good.png", "GOOD");
    writeFile(dir / "bad.png", "BAD");
    // A named pipe, which a plain read would block on, must come back empty without being read.
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    {
        // Sparse: 32 MiB exactly, one byte over what is accepted.
        writeFile(dir / "huge.png", "");
        ASSERT_EQ(::truncate((dir / "huge.png").c_str(), 32 << 20), 0);
        writeFile(dir / "just-under.png", "");
        // One byte less, 33554431, is still accepted and decoded.
        ASSERT_EQ(::truncate((dir / "just-under.png").c_str(), (32 << 20) - 1), 0);
    }
    std::mutex mutex;
    std::map<std::string, int> decoded;
    // The probe accepts every file at 640x480, so only the file checks and the decoder decide
    // here. The decoder counts calls per content, folds anything over 16 bytes into "large", and
    // fails for "BAD".
    BackgroundImageCache<std::string> cache(
        [](const std::string&) { return ImagePixelSize{640, 480}; },
        [&](const std::string& bytes) -> std::optional<std::string> {
            std::lock_guard lock(mutex);
            ++decoded[bytes.size() > 16 ? "large" : bytes];
            if (bytes == "BAD") return std::nullopt;
            return "image:" + std::to_string(bytes.size());
        });

    struct Case {
        std::string path;
        std::optional<std::string> image;
    };
    const Case cases[] = {
        {(dir / "good.png").string(), "image:4"},
        {(dir / "bad.png").string(), std::nullopt},
        {(dir / "fifo.png").string(), std::nullopt},
        {"/dev/zero", std::nullopt},
        {(dir / "huge.png").string(), std::nullopt},
        {(dir / "just-under.png").string(), "image:" + std::to_string((32 << 20) - 1)},
        {(dir / "missing.png").string(), std::nullopt},
        {"good.png", std::nullopt},  // relative paths mean nothing for a theme
        {"", std::nullopt},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.path);
    settle(cache, paths);
    // Two more rounds, with the main context drained between them, must be answered from the cache
    // alone.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            const std::string* image = cache.image(c.path);
            ASSERT_EQ(image != nullptr, c.image.has_value());
            if (image) {
                EXPECT_EQ(*image, *c.image);
            }
        }
        test::drainMainContext();
    }
    std::lock_guard lock(mutex);
    // Each readable file was decoded exactly once across settling and both rounds, the failed
    // "BAD" included, and the rejected paths were never decoded.
    EXPECT_EQ(decoded, (std::map<std::string, int>{{"GOOD", 1}, {"BAD", 1}, {"large", 1}}));
}

TEST(BackgroundImageCache, RefusesPicturesLargerThanAScreenNeedsBeforeDecoding) {
    struct Case {
        const char* name;
        std::optional<ImagePixelSize> declared;
        bool decoded;
    };
    // A declared size passes when both sides are nonzero and at most 16384 and the pixel count is
    // at most 40000000. 8000 x 5000 is exactly that limit, while 8000 x 5001 = 40008000 is over
    // it. 2^33 on each side fails the side limit, and its product, 2^66, would not fit in 64 bits.
    // An unknown size is refused.
    const Case cases[] = {
        {"screen sized", ImagePixelSize{3840, 2160}, true},
        {"8K", ImagePixelSize{7680, 4320}, true},
        {"widest side allowed", ImagePixelSize{16384, 2000}, true},
        {"side too long", ImagePixelSize{16385, 10}, false},
        {"tall strip", ImagePixelSize{10, 20000}, false},
        {"20000 square", ImagePixelSize{20000, 20000}, false},
        {"too many pixels", ImagePixelSize{8000, 5001}, false},
        {"at the pixel limit", ImagePixelSize{8000, 5000}, true},
        {"no width", ImagePixelSize{0, 100}, false},
        {"overflowing product", ImagePixelSize{1ull << 33, 1ull << 33}, false},
        {"size unknown", std::nullopt, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh cache over the same file, so no result carries over.
        writeFile(dir / "picture.png", "PICTURE");
        std::atomic<int> decodes = 0;
        BackgroundImageCache<std::string> cache([&](const std::string&) { return c.declared; },
                                                [&](const std::string& bytes) -> std::optional<std::string> {
                                                    ++decodes;
                                                    return bytes;
                                                });
        const std::string path = (dir / "picture.png").string();
        settle(cache, {path});
        EXPECT_EQ(decodes.load(), c.decoded ? 1 : 0);
        EXPECT_EQ(cache.image(path) != nullptr, c.decoded);
    }
}

TEST(BackgroundImageCache, DecodesOffTheMainThreadAndShowsNothingUntilReady) {
    TempDir dir;
    writeFile(dir / "slow.png", "SLOW");
    const std::string path = (dir / "slow.png").string();
    const auto mainThread = std::this_thread::get_id();

    // The decoder waits for the test to let it finish, so the main thread is seen running on
    // while it works.
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::optional<std::thread::id> decoderThread;
    BackgroundImageCache<std::string> cache(
        [](const std::string&) { return ImagePixelSize{100, 100}; },
        [&](const std::string& bytes) -> std::optional<std::string> {
            // The decoder records its thread, then blocks until released, holding the load open.
            std::unique_lock lock(mutex);
            decoderThread = std::this_thread::get_id();
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            return bytes;
        });
    int ready = 0;
    auto connection = cache.signalReady().connect([&] { ++ready; });

    // The first request starts the load and returns nothing at once instead of waiting for the
    // decode.
    EXPECT_EQ(cache.image(path), nullptr) << "the first frame shows the colour";
    EXPECT_FALSE(cache.isSettled(path));
    {
        // The worker wakes nothing on the main context, so this waits on the worker itself.
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return decoderThread.has_value(); });
        EXPECT_NE(*decoderThread, mainThread);
    }
    // Running the main context while the decoder is still blocked delivers nothing and raises no
    // ready signal.
    test::drainMainContext();
    EXPECT_EQ(cache.image(path), nullptr);
    EXPECT_EQ(ready, 0);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    // After release, the result is posted back and raises the ready signal once, and image() then
    // returns it.
    ASSERT_TRUE(test::runUntil([&] { return ready == 1; }));
    ASSERT_NE(cache.image(path), nullptr);
    EXPECT_EQ(*cache.image(path), "SLOW");
    connection.disconnect();
}

TEST(BackgroundImageCache, ACacheDestroyedMidLoadDropsTheResult) {
    TempDir dir;
    writeFile(dir / "a.png", "A");
    std::atomic<int> delivered = 0;
    {
        BackgroundImageCache<std::string> cache([](const std::string&) { return ImagePixelSize{1, 1}; },
                                                [](const std::string& bytes) { return std::optional<std::string>(bytes); });
        cache.signalReady().connect([&] { ++delivered; });
        cache.image((dir / "a.png").string());
    }  // joins the worker; its posted result must not reach the gone cache
    // Anything the worker posted has run by now, and none of it reached the signal handler.
    test::drainMainContext();
    EXPECT_EQ(delivered.load(), 0);
}

TEST(DesktopAppearance, ReadsThePortalsColourScheme) {
    auto u32 = [](guint32 v) { return Glib::Variant<guint32>::create(v); };
    auto wrap = [](const Glib::VariantBase& v) { return Glib::Variant<Glib::VariantBase>::create(v); };
    struct Case {
        const char* name;
        Glib::VariantBase value;
        std::optional<ThemeAppearance> expected;
    };
    // Portal value 1 is dark, 0 and 2 are light, and other numbers are unknown. Values may come as
    // a variant, or as a variant in a variant, inside a one-element tuple, and are unwrapped down
    // to the number. Strings and signed integers are not read.
    const Case cases[] = {
        {"dark", u32(1), ThemeAppearance::dark},
        {"no preference", u32(0), ThemeAppearance::light},
        {"light", u32(2), ThemeAppearance::light},
        {"unknown number", u32(7), std::nullopt},
        {"Read's variant in a variant in a tuple",
         Glib::VariantContainerBase::create_tuple(std::vector<Glib::VariantBase>{wrap(wrap(u32(1)))}), ThemeAppearance::dark},
        {"ReadOne's variant in a tuple",
         Glib::VariantContainerBase::create_tuple(std::vector<Glib::VariantBase>{wrap(u32(2))}), ThemeAppearance::light},
        {"a string", Glib::Variant<Glib::ustring>::create("prefer-dark"), std::nullopt},
        {"a signed number", Glib::Variant<gint32>::create(1), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopAppearance::fromPortalValue(c.value), c.expected);
    }
    // The GSettings string reads dark only for "prefer-dark"; "prefer-light" and "default" read
    // light.
    EXPECT_EQ(DesktopAppearance::fromGSettingsValue("prefer-dark"), ThemeAppearance::dark);
    EXPECT_EQ(DesktopAppearance::fromGSettingsValue("prefer-light"), ThemeAppearance::light);
    EXPECT_EQ(DesktopAppearance::fromGSettingsValue("default"), ThemeAppearance::light);
}

TEST(DesktopAppearance, WithoutASessionBusItFallsBackWithoutBlocking) {
    test::ScopedEnv env;
    // Points the session bus at a socket that does not exist and GSettings at its in-memory
    // backend, so neither source can answer.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    env.set("GSETTINGS_BACKEND", "memory");
    DesktopAppearance appearance;
    // With no answer from either source, the appearance is light.
    EXPECT_EQ(appearance.current(), ThemeAppearance::light);
    FixedSystemAppearance fixed(ThemeAppearance::dark);
    int changes = 0;
    fixed.signalChanged().connect([&] { ++changes; });
    // A fixed appearance changed by hand emits its changed signal on set.
    fixed.set(ThemeAppearance::light);
    EXPECT_EQ(fixed.current(), ThemeAppearance::light);
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace nuvex
