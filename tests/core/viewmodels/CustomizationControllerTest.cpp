#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "design/BuiltInThemes.h"
#include "design/SystemAppearance.h"
#include "design/ThemeEngine.h"
#include "support/TempHome.h"
#include "util/Json.h"
#include "viewmodels/CustomizationController.h"

namespace nuvex {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

TEST(CustomizeRules, ExportFileNameNeverLeavesTheFolderOrEndsUpBare) {
    const std::pair<std::string, std::string> cases[] = {
        {"Nuvex Light", "Nuvex-Light.json"},
        {"Slate", "Slate.json"},
        {"a  b ", "a--b-.json"},          // every space, not runs of them
        {"Dusk/Dawn", "Dusk-Dawn.json"},  // a slash would name a folder
        {"../../etc/passwd", "..-..-etc-passwd.json"},
        {"", "theme.json"},
        {"Ros\u00e9 \u201cQuartz\u201d",
         "Ros\u00e9-\u201cQuartz\u201d.json"},  // other characters stay as they are
        {"Tab\tName", "Tab\tName.json"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(customize::exportFileName(name), expected) << name;
    }
}

TEST(CustomizeRules, UISizeLabelsShowWholePercentagesAlongTheSlider) {
    const std::pair<double, std::string> cases[] = {
        {0.85, "85%"},
        {0.9, "90%"},
        {0.95, "95%"},
        {1.0, "100%"},
        {1.05, "105%"},
        {1.1, "110%"},
        {1.15, "115%"},
        {1.2, "120%"},
        {1.25, "125%"},
        {1.3, "130%"},
        // Stored sizes off the slider show where the slider stands.
        {0.5, "85%"},
        {2.0, "130%"},
        {1.02, "100%"},
        {std::nan(""), "100%"},
    };
    for (const auto& [scale, label] : cases) {
        EXPECT_EQ(customize::percentLabel(scale), label) << scale;
    }
}

TEST(CustomizeRules, SliderSnapsToStepsOfFiveHundredthsInsideItsRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> cases[] = {
        {0.85, 0.85}, {1.3, 1.3},  {1.0, 1.0},   {1.12, 1.1},         {1.13, 1.15}, {1.149999, 1.15},
        {0.87, 0.85}, {0.88, 0.9}, {1.27, 1.25}, {1.29, 1.3},         {0.1, 0.85},  {5.0, 1.3},
        {-1.0, 0.85}, {inf, 1.3},  {-inf, 0.85}, {std::nan(""), 1.0},
    };
    for (const auto& [value, snapped] : cases) {
        // Exact: a snapped value is stored and compared, so 1.15 must be the literal 1.15.
        EXPECT_EQ(customize::snapUIScale(value), snapped) << value;
    }
    for (int step = 17; step <= 26; ++step) {
        const double v = customize::snapUIScale(step * 0.05);
        EXPECT_EQ(v, step / 20.0) << step;
        EXPECT_EQ(customize::snapUIScale(v), v) << "snapping twice changes nothing";
    }
}

TEST(CustomizeRules, ColourPackingClampsRoundsHalvesUpAndRefusesNaN) {
    const double nan = std::nan("");
    struct Case {
        double r, g, b;
        std::optional<std::uint32_t> packed;
    };
    const Case cases[] = {
        {1, 1, 1, 0xFFFFFF},          {0, 0, 0, 0x000000},
        {0.5, 0.5, 0.5, 0x808080},    {1, 0, 0, 0xFF0000},
        {0, 1, 0, 0x00FF00},          {0, 0, 1, 0x0000FF},
        {-0.2, 0.5, 1.3, 0x0080FF},  // extended range clamps
        {1e300, -1e300, 0, 0xFF0000}, {std::numeric_limits<double>::infinity(), 0, 0, 0xFF0000},
        {nan, 0, 0, std::nullopt},    {0, nan, 0, std::nullopt},
        {0, 0, nan, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(customize::packColor(c.r, c.g, c.b), c.packed) << c.r << " " << c.g << " " << c.b;
    }
    // Every channel value survives the trip through a 0…1 colour, in float as GDK keeps it too.
    for (std::uint32_t k = 0; k <= 255; ++k) {
        const double d = k / 255.0;
        const float f = static_cast<float>(d);
        EXPECT_EQ(customize::packColor(d, d, d), (k << 16) | (k << 8) | k);
        EXPECT_EQ(customize::packColor(f, 0, 1 - f), (k << 16) | (255 - k)) << k;
    }
}

class CustomizationControllerTest : public ::testing::Test {
protected:
    std::unique_ptr<ThemeEngine> open() {
        return std::make_unique<ThemeEngine>(dir.path(), Profile::defaultProfile());
    }
    std::filesystem::path storeFile() const { return dir / ThemeEngine::fileName(Profile::defaultProfile()); }

    TempDir dir;
    FixedSystemAppearance appearance{ThemeAppearance::light};
    std::unique_ptr<ThemeEngine> engine = open();
    CustomizationController controller{*engine, appearance};
};

TEST_F(CustomizationControllerTest, FirstColourEditOfABuiltInMakesASelectedCustomCopyAndLaterEditsChangeIt) {
    controller.selectTheme("terra");
    const NuvexTheme terra = *BuiltInThemes::theme("terra");
    const int saves = engine->saveRequests();

    controller.setColor(ThemeColorSlot::accent, 0x123456);
    ASSERT_EQ(engine->customThemes().size(), 1u);
    const NuvexTheme copy = engine->customThemes().back();
    EXPECT_TRUE(copy.id.starts_with("custom-")) << copy.id;
    EXPECT_EQ(copy.name, "Terra (Custom)");
    EXPECT_EQ(copy.palette.accent, 0x123456u);
    EXPECT_EQ(copy.palette.background, terra.palette.background);
    EXPECT_EQ(engine->selectedThemeID(), copy.id);
    EXPECT_EQ(engine->theme(), copy);
    EXPECT_EQ(*BuiltInThemes::theme("terra"), terra) << "the built-in stays as it was";
    EXPECT_GT(engine->saveRequests(), saves);
    EXPECT_EQ(controller.editorCaption(), "Editing \u201cTerra (Custom)\u201d. Colors apply live.");
    const auto tiles = controller.tiles();
    ASSERT_EQ(tiles.size(), BuiltInThemes::all().size() + 1);
    EXPECT_EQ(tiles.back().theme.id, copy.id);
    EXPECT_TRUE(tiles.back().selected);
    EXPECT_EQ(std::count_if(tiles.begin(), tiles.end(), [](const auto& t) { return t.selected; }), 1);

    // Later edits land in the copy: no second copy, one save each.
    const struct {
        ThemeColorSlot slot;
        std::uint32_t value;
    } edits[] = {{ThemeColorSlot::background, 0x0A0B0C},
                 {ThemeColorSlot::chrome, 0xF0E0D0},
                 {ThemeColorSlot::accent, 0xFF00FF}};
    for (const auto& e : edits) {
        const int before = engine->saveRequests();
        controller.setColor(e.slot, e.value);
        EXPECT_EQ(engine->saveRequests(), before + 1);
        EXPECT_EQ(controller.color(e.slot), e.value);
    }
    ASSERT_EQ(engine->customThemes().size(), 1u);
    // A copy: the list grows below and may move its elements.
    const NuvexPalette p = engine->customThemes()[0].palette;
    EXPECT_EQ(p.background, 0x0A0B0Cu);
    EXPECT_EQ(p.surface, 0xF0E0D0u);
    EXPECT_EQ(p.accent, 0xFF00FFu);
    EXPECT_EQ(engine->theme().palette, p) << "the selected copy is shown live";

    // Picking the colour that is already there is no edit.
    const int before = engine->saveRequests();
    controller.setColor(ThemeColorSlot::accent, 0xFF00FF);
    EXPECT_EQ(engine->saveRequests(), before);

    // Back on a built-in theme, the next edit copies that one; the first copy is left alone.
    controller.selectTheme("nuvex-dark");
    EXPECT_EQ(controller.editorCaption(), "Editing a built-in theme creates an editable copy.");
    controller.setColor(ThemeColorSlot::chrome, 0x010203);
    ASSERT_EQ(engine->customThemes().size(), 2u);
    EXPECT_EQ(engine->customThemes()[1].name, "Nuvex Dark (Custom)");
    EXPECT_EQ(engine->customThemes()[0].palette, p);
}

TEST_F(CustomizationControllerTest, AnImportedThemeWithoutTheCustomPrefixIsCopiedOnItsFirstEdit) {
    NuvexTheme shared = *BuiltInThemes::theme("slate");
    shared.id = "friends-theme";
    shared.name = "Friend's";
    writeFile(dir / "friend.json", json::dump(shared.toJson()));
    ASSERT_TRUE(controller.importFrom(dir / "friend.json"));
    EXPECT_EQ(engine->theme().id, "friends-theme");
    EXPECT_FALSE(controller.editsCustomTheme());

    controller.setColor(ThemeColorSlot::background, 0x222222);
    ASSERT_EQ(engine->customThemes().size(), 2u);
    EXPECT_EQ(engine->customThemes()[0], shared) << "the imported theme is left as imported";
    EXPECT_EQ(engine->customThemes()[1].name, "Friend's (Custom)");
    EXPECT_EQ(engine->customThemes()[1].palette.background, 0x222222u);
    EXPECT_TRUE(controller.editsCustomTheme());
}

TEST_F(CustomizationControllerTest, MatchSystemFollowsTheInjectedAppearance) {
    controller.selectTheme("aurora");    // remembered as the dark choice
    controller.selectTheme("meridian");  // and this as the light one
    appearance.set(ThemeAppearance::dark);
    controller.setMatchSystem(true);
    EXPECT_TRUE(engine->matchSystemAppearance());
    EXPECT_EQ(engine->theme().id, "aurora");
    EXPECT_EQ(engine->selectedThemeID(), "aurora");

    controller.setMatchSystem(false);
    appearance.set(ThemeAppearance::light);
    controller.setMatchSystem(true);
    EXPECT_EQ(engine->theme().id, "meridian");

    // Picking a tile stops following the system.
    controller.selectTheme("terra");
    EXPECT_FALSE(engine->matchSystemAppearance());
}

TEST_F(CustomizationControllerTest, AFailedImportChangesNothingAndSaysWhy) {
    controller.selectTheme("slate");
    engine->flush();
    const std::string stored = readFile(storeFile());

    NuvexTheme valid = *BuiltInThemes::theme("slate");
    valid.id = "custom-12345678";
    auto withoutPalette = valid.toJson();
    withoutPalette.erase("palette");
    writeFile(dir / "no-palette.json", json::dump(withoutPalette));
    writeFile(dir / "not-json.json", "{ this is not json");
    writeFile(dir / "array.json", "[1, 2, 3]");
    writeFile(dir / "huge.json", "");
    ASSERT_EQ(::truncate((dir / "huge.json").c_str(), ThemeEngine::kMaxImportBytes + 1), 0);
    writeFile(dir / "locked.json", json::dump(valid.toJson()));
    ::chmod((dir / "locked.json").c_str(), 0);
    const bool rootReadsAnything = ::geteuid() == 0;

    struct Case {
        std::string file;
        std::string mentions;
    };
    std::vector<Case> cases{
        {"no-palette.json", "palette"}, {"not-json.json", "not-json.json"}, {"array.json", "array.json"},
        {"huge.json", "too large"},     {"missing.json", "missing.json"},   {"", ""},
    };
    if (!rootReadsAnything) cases.push_back({"locked.json", "locked.json"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const int saves = engine->saveRequests();
        EXPECT_FALSE(controller.importFrom(c.file.empty() ? dir.path() : dir / c.file));
        EXPECT_TRUE(controller.errorText().starts_with("Could not import the theme. "))
            << controller.errorText();
        EXPECT_NE(controller.errorText().find(c.mentions), std::string::npos) << controller.errorText();
        EXPECT_TRUE(engine->customThemes().empty());
        EXPECT_EQ(engine->selectedThemeID(), "slate");
        EXPECT_EQ(engine->saveRequests(), saves);
    }
    engine->flush();
    EXPECT_EQ(readFile(storeFile()), stored);

    // A good import afterwards clears the message.
    int errorSignals = 0;
    auto c = controller.signalErrorChanged().connect([&] { ++errorSignals; });
    writeFile(dir / "good.json", json::dump(valid.toJson()));
    EXPECT_TRUE(controller.importFrom(dir / "good.json"));
    EXPECT_EQ(controller.errorText(), "");
    EXPECT_EQ(errorSignals, 1);
    EXPECT_EQ(engine->theme(), valid);
    c.disconnect();
}

TEST_F(CustomizationControllerTest, ExportWritesTheActiveThemeOrSaysWhyNot) {
    controller.selectTheme("rose-quartz");
    EXPECT_EQ(controller.exportFileName(), "Rose-Quartz.json");
    ASSERT_TRUE(controller.exportTo(dir / "out.json"));
    auto parsed = json::decodeDocument<NuvexTheme>(readFile(dir / "out.json"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, *BuiltInThemes::theme("rose-quartz"));

    EXPECT_FALSE(controller.exportTo(dir / "no-such-folder" / "out.json"));
    EXPECT_TRUE(controller.errorText().starts_with("Could not export the theme. ")) << controller.errorText();
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

TEST_F(CustomizationControllerTest, EachLayoutChangeSavesOnceAndRepeatingAValueSavesNothing) {
    int notifications = 0;
    auto c = engine->signalChanged().connect([&] { ++notifications; });
    struct Step {
        const char* name;
        std::function<void()> act;
        bool changes;
        std::function<bool(const LayoutSettings&)> holds;
    };
    const Step steps[] = {
        {"left", [&] { controller.setTabPosition(TabPosition::left); }, true,
         [](const LayoutSettings& l) { return l.tabPosition == TabPosition::left; }},
        {"left again", [&] { controller.setTabPosition(TabPosition::left); }, false, nullptr},
        {"compact", [&] { controller.setDensity(Density::compact); }, true,
         [](const LayoutSettings& l) { return l.density == Density::compact; }},
        {"compact again", [&] { controller.setDensity(Density::compact); }, false, nullptr},
        {"bar on", [&] { controller.setShowBookmarksBar(true); }, true,
         [](const LayoutSettings& l) { return l.showBookmarksBar; }},
        {"bar on again", [&] { controller.setShowBookmarksBar(true); }, false, nullptr},
        {"size 1.1", [&] { controller.setUIScale(1.1); }, true,
         [](const LayoutSettings& l) { return l.uiScale == 1.1; }},
        {"size 1.12 snaps to 1.1", [&] { controller.setUIScale(1.12); }, false, nullptr},
        {"size 1.13 snaps to 1.15", [&] { controller.setUIScale(1.13); }, true,
         [](const LayoutSettings& l) { return l.uiScale == 1.15; }},
        {"top", [&] { controller.setTabPosition(TabPosition::top); }, true,
         [](const LayoutSettings& l) { return l.tabPosition == TabPosition::top; }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const int saves = engine->saveRequests();
        const int before = notifications;
        s.act();
        EXPECT_EQ(engine->saveRequests() - saves, s.changes ? 1 : 0);
        EXPECT_EQ(notifications - before, s.changes ? 1 : 0);
        if (s.holds) {
            EXPECT_TRUE(s.holds(engine->layout()));
        }
    }
    EXPECT_EQ(engine->layout().density, Density::compact) << "each write changes its own field only";
    c.disconnect();
}

TEST_F(CustomizationControllerTest, AStoredSizeOffTheSliderIsShownClampedAndKeptUntilMoved) {
    struct Case {
        double stored;
        double shown;
    };
    // Sizes between the slider's steps (the engine holds every stored size inside its range).
    for (const auto& c : {Case{1.29, 1.3}, Case{0.86, 0.85}, Case{1.02, 1.0}}) {
        SCOPED_TRACE(c.stored);
        engine->updateLayout([&](LayoutSettings& l) { l.uiScale = c.stored; });
        const int saves = engine->saveRequests();
        EXPECT_EQ(controller.shownUIScale(), c.shown);
        // The slider reporting where it was put is no change.
        controller.setUIScale(c.shown);
        EXPECT_EQ(engine->layout().uiScale, c.stored);
        EXPECT_EQ(engine->saveRequests(), saves);
        // A real move saves the new value.
        const double moved = c.shown == 1.3 ? 1.25 : c.shown + 0.05;
        controller.setUIScale(moved);
        EXPECT_EQ(engine->layout().uiScale, customize::snapUIScale(moved));
        EXPECT_EQ(engine->saveRequests(), saves + 1);
    }
}

}  // namespace
}  // namespace nuvex
