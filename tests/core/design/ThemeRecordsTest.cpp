/*
 * Tests the value types behind themes. The cases cover strict JSON decoding and encoding of
 * NuvexTheme and LayoutSettings, clamping of layout values when decoded and through clamped(),
 * packed colours turned into DisplayColor, equality and hashing, the built-in theme table with
 * exact-id lookup, and font and shadow tokens. Most decoding cases edit one member of a known-good
 * document and assert whether decodeDocument succeeds and what it yields.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "design/BuiltInThemes.h"
#include "design/DisplayColor.h"
#include "design/KelvoFont.h"
#include "design/KelvoShadow.h"
#include "design/LayoutSettings.h"
#include "design/NuvexTheme.h"
#include "util/Json.h"

namespace nuvex {
namespace {

// A complete dark theme with an image background; danger is 4294967295, the largest 32-bit value,
// and the unknown member must be ignored.
const char* kTheme = R"({
  "id": "custom-1A2B3C4D", "name": "Mine", "appearance": "dark",
  "palette": {"background": 1, "surface": 2, "surfaceSecondary": 3, "accent": 4, "accentIndigo": 5,
              "accentSubtle": 6, "textPrimary": 7, "textSecondary": 8, "textTertiary": 9, "border": 10,
              "success": 11, "warning": 12, "danger": 4294967295},
  "background": {"kind": "image", "colorA": 16777215, "colorB": 0, "imagePath": "/tmp/bg.png"},
  "unknown": "ignored"
})";

// Parses anew on each call, so every case edits its own copy.
json::Json themeJson() { return *json::parse(kTheme); }

TEST(ThemeRecords, ThemeDecodesStrictlyAndEncodesEveryField) {
    auto theme = json::decodeDocument<NuvexTheme>(kTheme);
    ASSERT_TRUE(theme) << theme.error();
    EXPECT_EQ(theme->appearance, ThemeAppearance::dark);
    EXPECT_EQ(theme->palette.danger, 4294967295u);
    EXPECT_EQ(theme->background.kind, BackgroundStyle::Kind::image);
    EXPECT_EQ(theme->background.imagePath, "/tmp/bg.png");
    // Encoding then decoding gives back an equal theme.
    EXPECT_EQ(json::decode<NuvexTheme>(json::sorted(theme->toJson())), *theme);

    struct Case {
        const char* name;
        std::function<void(json::Json&)> edit;
        bool decodes;
        std::optional<std::string> imagePath;
    };
    // Only imagePath may be absent or null. Colours must be whole numbers from 0 to 4294967295;
    // appearance and kind must match known names exactly, case included; the id must be a string
    // of at most kMaxIdBytes.
    const Case cases[] = {
        {"no imagePath", [](json::Json& j) { j["background"].erase("imagePath"); }, true, std::nullopt},
        {"null imagePath", [](json::Json& j) { j["background"]["imagePath"] = nullptr; }, true, std::nullopt},
        {"no danger", [](json::Json& j) { j["palette"].erase("danger"); }, false, {}},
        {"no palette", [](json::Json& j) { j.erase("palette"); }, false, {}},
        {"appearance Dark", [](json::Json& j) { j["appearance"] = "Dark"; }, false, {}},
        {"kind unknown", [](json::Json& j) { j["background"]["kind"] = "video"; }, false, {}},
        {"negative colour", [](json::Json& j) { j["palette"]["accent"] = -1; }, false, {}},
        {"fractional colour", [](json::Json& j) { j["palette"]["accent"] = 1.5; }, false, {}},
        {"colour above 32 bits", [](json::Json& j) { j["palette"]["accent"] = 4294967296LL; }, false, {}},
        {"colour as a string", [](json::Json& j) { j["background"]["colorA"] = "FFFFFF"; }, false, {}},
        {"id as a number", [](json::Json& j) { j["id"] = 7; }, false, {}},
        {"id at the longest", [](json::Json& j) { j["id"] = std::string(NuvexTheme::kMaxIdBytes, 'a'); }, true,
         "/tmp/bg.png"},
        {"id one byte too long",
         [](json::Json& j) { j["id"] = std::string(NuvexTheme::kMaxIdBytes + 1, 'a'); }, false, {}},
        {"id of a megabyte", [](json::Json& j) { j["id"] = "custom-" + std::string(1 << 20, 'A'); }, false, {}},
        {"imagePath as a number", [](json::Json& j) { j["background"]["imagePath"] = 7; }, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::Json j = themeJson();
        c.edit(j);
        auto decoded = json::decodeDocument<NuvexTheme>(json::dump(j));
        ASSERT_EQ(decoded.ok(), c.decodes);
        // Undecodable cases stop here; only decoded ones have an image path to compare.
        if (!c.decodes) continue;
        EXPECT_EQ(decoded->background.imagePath, c.imagePath);
        // An image path decoded as absent or null is encoded with no imagePath key at all.
        if (!c.imagePath) {
            EXPECT_FALSE(decoded->background.toJson().contains("imagePath"));  // absent, never null
        }
    }
}

TEST(ThemeRecords, LayoutDecodesStrictlyWithTheDefaultsOfANewProfile) {
    const LayoutSettings defaults;
    // Default encoding lists members in declaration order, not sorted, and writes whole doubles as
    // 1.0.
    EXPECT_EQ(json::dump(defaults.toJson()),
              R"({"tabPosition":"top","density":"comfortable","uiScale":1.0,"defaultPageZoom":1.0,"showBookmarksBar":false,"translucency":false})");
    auto roundTrip = json::decodeDocument<LayoutSettings>(
        R"({"tabPosition":"left","density":"compact","uiScale":1.25,"defaultPageZoom":2,"showBookmarksBar":true,"translucency":true})");
    ASSERT_TRUE(roundTrip);
    EXPECT_EQ(*roundTrip, (LayoutSettings{TabPosition::left, Density::compact, 1.25, 2.0, true, true}));
    // A missing translucency, a string uiScale, and a number for a bool are each rejected.
    for (const char* broken : {
             R"({"tabPosition":"top","density":"comfortable","uiScale":1,"defaultPageZoom":1,"showBookmarksBar":false})",
             R"({"tabPosition":"top","density":"comfortable","uiScale":"1","defaultPageZoom":1,"showBookmarksBar":false,"translucency":false})",
             R"({"tabPosition":"top","density":"comfortable","uiScale":1,"defaultPageZoom":1,"showBookmarksBar":0,"translucency":false})",
         }) {
        EXPECT_FALSE(json::decodeDocument<LayoutSettings>(broken)) << broken;
    }
}

// A stored layout comes from a file anyone can edit; what it holds is read as the nearest value
// the customization sheet (or, for the page zoom, the web engine) offers.
TEST(ThemeRecords, LayoutValuesOutOfRangeAreReadAsTheNearestOffered) {
    struct Case {
        const char* name;
        const char* member;
        json::Json stored;
        LayoutSettings read;
    };
    auto with = [](std::function<void(LayoutSettings&)> edit) {
        LayoutSettings l;
        edit(l);
        return l;
    };
    // uiScale is clamped to 0.85..1.3 and the page zoom to kMinPageZoom..kMaxPageZoom. Values
    // inside are kept even off the slider's steps, e.g. 1.17. Unknown, wrongly cased, numeric or
    // null density and tab position decode to the defaults instead of failing, unlike a wrongly
    // typed uiScale.
    const Case cases[] = {
        {"a million percent", "uiScale", 1000000, with([](LayoutSettings& l) { l.uiScale = 1.3; })},
        {"just above the slider", "uiScale", 1.31, with([](LayoutSettings& l) { l.uiScale = 1.3; })},
        {"largest double", "uiScale", 1.7976931348623157e308, with([](LayoutSettings& l) { l.uiScale = 1.3; })},
        {"zero", "uiScale", 0, with([](LayoutSettings& l) { l.uiScale = 0.85; })},
        {"negative", "uiScale", -2.5, with([](LayoutSettings& l) { l.uiScale = 0.85; })},
        {"smallest end", "uiScale", 0.85, with([](LayoutSettings& l) { l.uiScale = 0.85; })},
        {"largest end", "uiScale", 1.3, with([](LayoutSettings& l) { l.uiScale = 1.3; })},
        {"inside, off the slider's steps", "uiScale", 1.17, with([](LayoutSettings& l) { l.uiScale = 1.17; })},
        {"page zoom a thousandfold", "defaultPageZoom", 1000,
         with([](LayoutSettings& l) { l.defaultPageZoom = LayoutSettings::kMaxPageZoom; })},
        {"page zoom zero", "defaultPageZoom", 0,
         with([](LayoutSettings& l) { l.defaultPageZoom = LayoutSettings::kMinPageZoom; })},
        {"page zoom negative", "defaultPageZoom", -1,
         with([](LayoutSettings& l) { l.defaultPageZoom = LayoutSettings::kMinPageZoom; })},
        {"page zoom inside", "defaultPageZoom", 1.5, with([](LayoutSettings& l) { l.defaultPageZoom = 1.5; })},
        {"unknown density", "density", "roomy", LayoutSettings{}},
        {"density with a capital", "density", "Compact", LayoutSettings{}},
        {"density as a number", "density", 1, LayoutSettings{}},
        {"unknown tab position", "tabPosition", "right", LayoutSettings{}},
        {"tab position null", "tabPosition", nullptr, LayoutSettings{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the defaults and replaces a single member, so only that member can differ
        // from the defaults.
        json::Json j = json::sorted(LayoutSettings{}.toJson());
        j[c.member] = c.stored;
        auto decoded = json::decodeDocument<LayoutSettings>(json::dump(j));
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, c.read);
    }

    // Values made in the program are held to the same ranges, not-a-number and infinities too.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Made {
        double uiScale, pageZoom;
        double clampedScale, clampedZoom;
    };
    // NaN and both infinities go to 1.0 rather than to an end of the range; finite values clamp,
    // e.g. 5 to 1.3 and 0.001 to kMinPageZoom; 1.05 and 2.5 are inside and kept.
    const Made made[] = {{nan, nan, 1.0, 1.0},
                         {inf, inf, 1.0, 1.0},
                         {-inf, -inf, 1.0, 1.0},
                         {5, 0.001, 1.3, LayoutSettings::kMinPageZoom},
                         {1.05, 2.5, 1.05, 2.5}};
    for (const auto& m : made) {
        SCOPED_TRACE(testing::Message() << m.uiScale << " " << m.pageZoom);
        LayoutSettings l;
        l.uiScale = m.uiScale;
        l.defaultPageZoom = m.pageZoom;
        l.density = Density::compact;
        const LayoutSettings c = l.clamped();
        EXPECT_EQ(c.uiScale, m.clampedScale);
        EXPECT_EQ(c.defaultPageZoom, m.clampedZoom);
        // Clamping leaves the other fields as they were.
        EXPECT_EQ(c.density, Density::compact);
        // The encoding of a clamped layout must not throw.
        EXPECT_NO_THROW(json::dump(c.toJson()));
    }
    // Enum values outside the defined ones clamp to the defaults comfortable and top.
    EXPECT_EQ(LayoutSettings{.density = static_cast<Density>(7)}.clamped().density, Density::comfortable);
    EXPECT_EQ(LayoutSettings{.tabPosition = static_cast<TabPosition>(9)}.clamped().tabPosition, TabPosition::top);
}

TEST(ThemeRecords, ColoursBecomeDisplayColoursIgnoringTheTopByte) {
    // fromRGB reads 0xRRGGBB as three bytes over 255 with alpha 1, so the top byte of 0x01FFFFFF
    // is dropped and it gives white.
    EXPECT_EQ(DisplayColor::fromRGB(0x01FFFFFF), (DisplayColor{1, 1, 1, 1}));
    EXPECT_EQ(DisplayColor::fromRGB(0x000000), (DisplayColor{0, 0, 0, 1}));
    auto c = DisplayColor::fromRGB(0x1FA9A0);
    EXPECT_DOUBLE_EQ(c.red, 0x1F / 255.0);
    EXPECT_DOUBLE_EQ(c.green, 0xA9 / 255.0);
    EXPECT_DOUBLE_EQ(c.blue, 0xA0 / 255.0);
}

TEST(ThemeRecords, EqualityAndHashTakeEveryField) {
    NuvexTheme a = BuiltInThemes::all()[0];
    NuvexTheme b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<NuvexTheme>{}(a), std::hash<NuvexTheme>{}(b));
    // Flipping one bit of one colour changes both equality and the hash.
    b.palette.danger ^= 1;
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<NuvexTheme>{}(a), std::hash<NuvexTheme>{}(b));
    b = a;
    // An empty image path is not the same as none.
    b.background.imagePath = "";
    EXPECT_NE(a, b);
}

TEST(BuiltInThemes, TenThemesInOrderWithLookupByExactId) {
    std::vector<std::string> ids;
    // No built-in has an image; a solid one repeats its palette background as colorA and has
    // colorB 0xE6F5F3.
    for (const auto& t : BuiltInThemes::all()) {
        ids.push_back(t.id);
        EXPECT_FALSE(t.background.imagePath) << t.id;
        if (t.background.kind == BackgroundStyle::Kind::solid) {
            EXPECT_EQ(t.background.colorA, t.palette.background) << t.id;
            EXPECT_EQ(t.background.colorB, 0xE6F5F3u) << t.id;
        }
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"nuvex-light", "nuvex-dark", "cartographer", "midnight", "meridian", "terra",
                                             "slate", "nocturne", "rose-quartz", "aurora"}));

    const NuvexTheme& light = BuiltInThemes::all()[0];
    EXPECT_EQ(BuiltInThemes::theme("nuvex-light"), light);
    // fallback() returns the first table entry itself, not a copy.
    EXPECT_EQ(&BuiltInThemes::fallback(), &light);
    EXPECT_EQ(light.name, "Nuvex Light");
    EXPECT_EQ(light.palette, (NuvexPalette{0xFAFBFC, 0xFFFFFF, 0xF1F4F6, 0x1FA9A0, 0x4E63E0, 0xE6F5F3, 0x1A1D22, 0x6B7280,
                                           0x9CA3AF, 0xE5E9EC, 0x2FA36B, 0xD9822B, 0xD64545}));
    // Lookup is exact: other case, the empty string, a custom id and a trailing space all miss.
    for (const char* missing : {"Nuvex-Light", "", "custom-12345678", "nuvex-light "})
        EXPECT_FALSE(BuiltInThemes::theme(missing)) << missing;

    auto aurora = BuiltInThemes::theme("aurora");
    ASSERT_TRUE(aurora);
    EXPECT_EQ(aurora->name, "Aurora");
    EXPECT_EQ(aurora->appearance, ThemeAppearance::dark);
    EXPECT_EQ(aurora->background, (BackgroundStyle{BackgroundStyle::Kind::gradient, 0x10141A, 0x14201C, std::nullopt}));
    EXPECT_EQ(aurora->palette.success, 0x36D399u);
    EXPECT_EQ(aurora->palette.warning, 0xE5B04Du);
    EXPECT_EQ(BuiltInThemes::theme("midnight")->name, "Midnight Nuvex");
}

TEST(DesignTokens, FontsAndShadow) {
    // Exact values of each token, so any change to the design tokens shows up here.
    EXPECT_EQ(KelvoFont::title(), (FontToken{20, 600}));
    EXPECT_EQ(KelvoFont::control(), (FontToken{12.5, 500}));
    EXPECT_EQ(KelvoFont::caption(), (FontToken{11, 400}));
    EXPECT_EQ(KelvoShadow::soft(), (KelvoShadow::ShadowStyle{{0, 0, 0, 0.06}, 12, 0, 2}));
}

}  // namespace
}  // namespace nuvex
