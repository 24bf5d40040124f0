#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "design/BackgroundImageCache.h"
#include "design/BuiltInThemes.h"
#include "design/DesktopAppearance.h"
#include "design/ThemeBackground.h"
#include "support/TempHome.h"

namespace nuvex {
namespace {

using test::TempDir;
using test::writeFile;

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
            EXPECT_EQ(fill.top, (DisplayColor{0, 0, 0, 1}));
            EXPECT_EQ(fill.bottom, (DisplayColor{1, 0, 0, 1}));
        }
        if (c.kind == BackgroundFill::Kind::image) {
            EXPECT_EQ(fill.imageRect, c.rect);
        }
    }
}

TEST(BackgroundImageCache, LoadsOnlySmallRegularFilesAndDecodesEachPathOnce) {
    TempDir dir;
    writeFile(dir / "good.png", "GOOD");
    writeFile(dir / "bad.png", "BAD");
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    {
        // Sparse: 32 MiB exactly, one byte over what is accepted.
        writeFile(dir / "huge.png", "");
        ASSERT_EQ(::truncate((dir / "huge.png").c_str(), 32 << 20), 0);
        writeFile(dir / "just-under.png", "");
        ASSERT_EQ(::truncate((dir / "just-under.png").c_str(), (32 << 20) - 1), 0);
    }
    std::map<std::string, int> decoded;
    BackgroundImageCache<std::string> cache([&](const std::string& bytes) -> std::optional<std::string> {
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
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            const std::string* image = cache.image(c.path);
            ASSERT_EQ(image != nullptr, c.image.has_value());
            if (image) {
                EXPECT_EQ(*image, *c.image);
            }
        }
    }
    EXPECT_EQ(decoded, (std::map<std::string, int>{{"GOOD", 1}, {"BAD", 1}, {"large", 1}}));
}

TEST(DesktopAppearance, ReadsThePortalsColourScheme) {
    auto u32 = [](guint32 v) { return Glib::Variant<guint32>::create(v); };
    auto wrap = [](const Glib::VariantBase& v) { return Glib::Variant<Glib::VariantBase>::create(v); };
    struct Case {
        const char* name;
        Glib::VariantBase value;
        std::optional<ThemeAppearance> expected;
    };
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
    EXPECT_EQ(DesktopAppearance::fromGSettingsValue("prefer-dark"), ThemeAppearance::dark);
    EXPECT_EQ(DesktopAppearance::fromGSettingsValue("prefer-light"), ThemeAppearance::light);
    EXPECT_EQ(DesktopAppearance::fromGSettingsValue("default"), ThemeAppearance::light);
}

TEST(DesktopAppearance, WithoutASessionBusItFallsBackWithoutBlocking) {
    test::ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    env.set("GSETTINGS_BACKEND", "memory");
    DesktopAppearance appearance;
    EXPECT_EQ(appearance.current(), ThemeAppearance::light);
    FixedSystemAppearance fixed(ThemeAppearance::dark);
    int changes = 0;
    fixed.signalChanged().connect([&] { ++changes; });
    fixed.set(ThemeAppearance::light);
    EXPECT_EQ(fixed.current(), ThemeAppearance::light);
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace nuvex
