/*
 * Tests ThemeEngine against real files in a temporary directory, with a manual clock and a
 * scripted UUID source, so every id and file name can be checked exactly. Each test opens an
 * engine through the fixture and drives it with select, setMatchSystem, followSystem,
 * ensureCustom, updateCustom, duplicateForEditing, importTheme, exportTheme or updateLayout. It
 * then checks both the in-memory state and the JSON store file. The store file is read only after
 * flush, directly or through saved(). A second open() on the same directory shows what loads back.
 * Broken or out-of-range store files are written by hand before an engine is opened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <limits>
#include <optional>

#include "design/BuiltInThemes.h"
#include "design/ThemeEngine.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "util/Json.h"
#include "util/StoreFile.h"

namespace nuvex {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// "custom-" and eight upper-case hexadecimal digits.
bool isNewCustomID(const std::string& id) {
    // 15 characters is the 7 of "custom-" plus 8 digits, so a shorter, longer or differently
    // prefixed id fails here.
    if (id.size() != 15 || !id.starts_with("custom-")) return false;
    // Only the characters after the prefix are checked, and lower-case a–f is rejected, so
    // "custom-abcdef01" does not count as new.
    return std::all_of(id.begin() + 7, id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The store file name the tests expect the engine to use inside its directory; the first test
// checks storeURL against it.
constexpr const char* kFileName = "theme-00000000-0000-0000-0000-0000000D58E2.json";

// UUIDs that a test hands out in order, then random ones.
class ScriptedUuids {
public:
    // Parses and queues a UUID; the source hands them out first in, first out.
    void push(const std::string& text) { queue_->push_back(*Uuid::parse(text)); }
    // The closure holds its own copy of the shared pointer, so every engine opened from the
    // fixture draws from the same queue, whether UUIDs were pushed before or after the engine was
    // made.
    std::function<Uuid()> source() {
        return [queue = queue_] {
            // Once the scripted UUIDs run out, ids are random, so tests that push nothing still
            // get fresh ids.
            if (queue->empty()) return Uuid::random();
            Uuid next = queue->front();
            queue->pop_front();
            return next;
        };
    }

private:
    // Shared rather than owned outright so the closures handed to engines see the same queue as
    // push().
    std::shared_ptr<std::deque<Uuid>> queue_ = std::make_shared<std::deque<Uuid>>();
};

class ThemeEngineTest : public ::testing::Test {
protected:
    // Every engine the fixture opens uses this one path.
    std::filesystem::path file() const { return dir_ / kFileName; }
    // Each call builds a new engine on the same directory, so a later open() reads what an earlier
    // engine flushed.
    std::unique_ptr<ThemeEngine> open() {
        return std::make_unique<ThemeEngine>(dir_.path(), Profile::defaultProfile(),
                                             ThemeEngine::Options{clock_.clock(), uuids_.source()});
    }
    // Flushes so the file is current, then parses it; a parse failure is recorded as a test
    // failure, and an empty Json is returned so the caller's lookups still run.
    json::Json saved(ThemeEngine& engine) {
        engine.flush();
        auto parsed = json::parse(readFile(file()));
        EXPECT_TRUE(parsed);
        return parsed ? *parsed : json::Json();
    }
    // Copies the built-in "slate" under a new id and names it "Custom " plus the id, e.g.
    // customTheme("ocean") is named "Custom ocean"; used both for import files and for
    // hand-written store files.
    NuvexTheme customTheme(std::string id, ThemeAppearance appearance = ThemeAppearance::light) {
        NuvexTheme t = *BuiltInThemes::theme("slate");
        t.id = std::move(id);
        t.name = "Custom " + t.id;
        t.appearance = appearance;
        return t;
    }

    TempDir dir_;
    // The clock stays at 1765546000 seconds, and that number appears in the name of the corrupt
    // file kept aside.
    test::ManualClock clock_{Date::fromUnix(1765546000)};
    ScriptedUuids uuids_;
};

TEST_F(ThemeEngineTest, ANewProfileStartsWithTheDefaultsAndWritesNothing) {
    auto engine = open();
    // A new profile shows the fallback, follows the system, and remembers nuvex-light and
    // nuvex-dark for the two appearances.
    EXPECT_EQ(engine->theme(), BuiltInThemes::fallback());
    EXPECT_TRUE(engine->matchSystemAppearance());
    EXPECT_EQ(engine->selectedThemeID(), "nuvex-light");
    EXPECT_EQ(engine->lightThemeID(), "nuvex-light");
    EXPECT_EQ(engine->darkThemeID(), "nuvex-dark");
    EXPECT_EQ(engine->layout(), LayoutSettings{});
    EXPECT_TRUE(engine->customThemes().empty());
    EXPECT_EQ(engine->storeURL(), dir_ / kFileName);
    engine->flush();
    // An untouched default profile leaves no store file even after flush.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ThemeEngineTest, SavesCompactSortedJsonThatLoadsBack) {
    auto engine = open();
    // Invoked at once: writes a dark custom theme to mine.json and passes that path to
    // importTheme.
    engine->importTheme([&] {
        writeFile(dir_ / "mine.json", json::dump(customTheme("custom-0000AAAA", ThemeAppearance::dark).toJson()));
        return dir_ / "mine.json";
    }());
    // A second, unrelated change, so the file holds both a custom theme and a non-default layout.
    engine->updateLayout([](LayoutSettings& l) { l.tabPosition = TabPosition::left; });
    engine->flush();
    const std::string text = readFile(file());
    // No newline anywhere means the store is written compact.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // rfind with position 0 is a starts-with test: customThemes comes first, and inside the theme
    // appearance, background and colorA are also in sorted order.
    EXPECT_EQ(text.rfind(R"({"customThemes":[{"appearance":"dark","background":{"colorA":)", 0), 0u);
    std::vector<std::string> order;
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed);
    // Collects top-level keys as the parser yields them; the find comparisons below check the same
    // order in the raw text.
    for (auto it = parsed->begin(); it != parsed->end(); ++it) order.push_back(it.key());
    EXPECT_EQ(order, (std::vector<std::string>{"customThemes", "darkThemeID", "layout", "lightThemeID",
                                               "matchSystemAppearance", "selectedThemeID"}));
    EXPECT_LT(text.find("\"customThemes\""), text.find("\"darkThemeID\""));
    EXPECT_LT(text.find("\"darkThemeID\""), text.find("\"layout\""));

    // The reopened engine shows the imported dark theme as active and in the dark slot, with
    // matching off and the left tab position kept.
    auto reopened = open();
    EXPECT_EQ(reopened->theme().id, "custom-0000AAAA");
    EXPECT_EQ(reopened->customThemes(), engine->customThemes());
    EXPECT_EQ(reopened->darkThemeID(), "custom-0000AAAA");
    EXPECT_FALSE(reopened->matchSystemAppearance());
    EXPECT_EQ(reopened->layout().tabPosition, TabPosition::left);
}

TEST_F(ThemeEngineTest, AnyMissingOrInvalidMemberResetsEverySettingAndKeepsTheFileAside) {
    json::Json complete = json::Json::object();
    // Positional order is tabPosition, density, uiScale, defaultPageZoom, showBookmarksBar,
    // translucency, so uiScale here is 1.25.
    complete["layout"] = json::sorted(LayoutSettings{TabPosition::left, Density::compact, 1.25, 1.0, true, false}.toJson());
    complete["customThemes"] = json::Json::array({json::sorted(customTheme("custom-11111111").toJson())});
    complete["matchSystemAppearance"] = false;
    complete["selectedThemeID"] = "custom-11111111";
    complete["lightThemeID"] = "custom-11111111";
    complete["darkThemeID"] = "aurora";

    struct Case {
        const char* name;
        std::function<void(json::Json&)> edit;
    };
    // Each case removes or breaks exactly one member; any one of them must reset every setting,
    // not just the damaged one.
    const Case cases[] = {
        {"layout", [](json::Json& j) { j.erase("layout"); }},
        {"customThemes", [](json::Json& j) { j.erase("customThemes"); }},
        {"matchSystemAppearance", [](json::Json& j) { j.erase("matchSystemAppearance"); }},
        {"selectedThemeID", [](json::Json& j) { j.erase("selectedThemeID"); }},
        {"lightThemeID", [](json::Json& j) { j.erase("lightThemeID"); }},
        {"darkThemeID", [](json::Json& j) { j.erase("darkThemeID"); }},
        {"a layout member", [](json::Json& j) { j["layout"].erase("translucency"); }},
        {"a custom theme's palette", [](json::Json& j) { j["customThemes"][0].erase("palette"); }},
        {"a wrong type", [](json::Json& j) { j["matchSystemAppearance"] = "false"; }},
        {"an over-long theme id", [](json::Json& j) { j["customThemes"][0]["id"] = std::string(100000, 'x'); }},
    };
    {
        // The unedited document loads with its custom theme and scale, so any reset in the loop
        // comes from the single edit.
        writeFile(file(), json::dump(complete));
        auto engine = open();
        ASSERT_EQ(engine->theme().id, "custom-11111111");
        EXPECT_EQ(engine->layout().uiScale, 1.25);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case keeps each case's store and corrupt files apart.
        TempDir dir;
        json::Json broken = complete;
        c.edit(broken);
        writeFile(dir / kFileName, json::dump(broken));
        // Built directly rather than with open(), because open() uses the fixture's directory.
        ThemeEngine engine(dir.path(), Profile::defaultProfile(), ThemeEngine::Options{clock_.clock(), uuids_.source()});
        EXPECT_EQ(engine.theme(), BuiltInThemes::fallback());
        EXPECT_EQ(engine.layout(), LayoutSettings{});
        EXPECT_TRUE(engine.customThemes().empty());
        EXPECT_TRUE(engine.matchSystemAppearance());
        EXPECT_EQ(engine.darkThemeID(), "nuvex-dark");

        // Selecting makes a change so flush writes. The broken text must then sit unchanged under
        // the store name plus ".corrupt-1765546000", the clock's seconds, and the new store file
        // must parse.
        engine.select("terra");
        engine.flush();
        EXPECT_EQ(readFile(dir / (std::string(kFileName) + ".corrupt-1765546000")), json::dump(broken));
        EXPECT_TRUE(json::parse(readFile(dir / kFileName)));
    }
}

TEST_F(ThemeEngineTest, SelectRemembersTheChoiceByAppearanceAndStopsFollowingTheSystem) {
    struct Case {
        std::string id;
        std::string active;
        std::string light;
        std::string dark;
    };
    // Columns: id passed to select, theme shown, light slot, dark slot. nocturne fills the dark
    // slot and cartographer the light one. An unknown id, or one differing only in case, shows the
    // fallback nuvex-light and leaves both slots unchanged.
    const Case cases[] = {
        {"nocturne", "nocturne", "nuvex-light", "nocturne"},
        {"cartographer", "cartographer", "cartographer", "nuvex-dark"},
        {"no-such-theme", "nuvex-light", "nuvex-light", "nuvex-dark"},
        {"Nocturne", "nuvex-light", "nuvex-light", "nuvex-dark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        TempDir dir;
        ThemeEngine engine(dir.path(), Profile::defaultProfile(), ThemeEngine::Options{clock_.clock(), uuids_.source()});
        int notifications = 0;
        // Counts change signals, and each select must fire exactly one.
        engine.signalChanged().connect([&] { ++notifications; });
        engine.select(c.id);
        EXPECT_EQ(engine.selectedThemeID(), c.id);
        EXPECT_EQ(engine.theme().id, c.active);
        EXPECT_EQ(engine.lightThemeID(), c.light);
        EXPECT_EQ(engine.darkThemeID(), c.dark);
        // Any select, even of an id that names nothing, stops following the system.
        EXPECT_FALSE(engine.matchSystemAppearance());
        EXPECT_EQ(notifications, 1);
        engine.flush();
        auto file = json::parse(readFile(dir / kFileName));
        ASSERT_TRUE(file);
        EXPECT_EQ((*file)["selectedThemeID"], c.id);  // even an id that names nothing is kept
    }
}

TEST_F(ThemeEngineTest, MatchingTheSystemPicksTheRememberedThemeForItsAppearance) {
    auto engine = open();
    // aurora takes the dark slot and meridian the light one, which the later switches rely on.
    engine->select("aurora");
    engine->select("meridian");
    EXPECT_EQ(engine->theme().id, "meridian");

    // Turning matching on with a dark desktop shows the dark slot's theme, and selectedThemeID
    // follows it.
    engine->setMatchSystem(true, ThemeAppearance::dark);
    EXPECT_TRUE(engine->matchSystemAppearance());
    EXPECT_EQ(engine->selectedThemeID(), "aurora");
    EXPECT_EQ(engine->theme().id, "aurora");

    engine->setMatchSystem(false, ThemeAppearance::light);  // turning it off keeps the theme
    EXPECT_FALSE(engine->matchSystemAppearance());
    EXPECT_EQ(engine->theme().id, "aurora");

    // Back on with a light desktop shows the remembered light choice, meridian.
    engine->setMatchSystem(true, ThemeAppearance::light);
    EXPECT_EQ(engine->theme().id, "meridian");
    // The matching flag is what reaches the file.
    EXPECT_TRUE(saved(*engine)["matchSystemAppearance"].get<bool>());
}

TEST_F(ThemeEngineTest, FollowingTheSystemChangesTheThemeOnlyWhileMatchingAndOnlyWhenItDiffers) {
    auto engine = open();  // a new profile: matching, light
    int changes = 0;
    engine->signalChanged().connect([&] { ++changes; });
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* shown;
        bool matching;
        int changes;
    };
    // Steps run in order on one engine, each starting from the state the previous step left. The
    // last column is how many changes, and so how many saves, the step must cause.
    const Step steps[] = {
        {"light desktop at start", [&] { engine->followSystem(ThemeAppearance::light); }, "nuvex-light", true,
         0},
        {"desktop turns dark", [&] { engine->followSystem(ThemeAppearance::dark); }, "nuvex-dark", true, 1},
        {"dark again", [&] { engine->followSystem(ThemeAppearance::dark); }, "nuvex-dark", true, 0},
        {"a dark theme chosen", [&] { engine->select("aurora"); }, "aurora", false, 1},
        {"desktop turns light, not matching", [&] { engine->followSystem(ThemeAppearance::light); }, "aurora",
         false, 0},
        {"matching on", [&] { engine->setMatchSystem(true, ThemeAppearance::light); }, "nuvex-light", true,
         1},
        {"desktop turns dark, remembered choice", [&] { engine->followSystem(ThemeAppearance::dark); },
         "aurora", true, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // saveRequests counts requests to save, so a step that changes nothing must request none.
        const int changesBefore = changes, savesBefore = engine->saveRequests();
        s.act();
        EXPECT_EQ(engine->theme().id, s.shown);
        EXPECT_EQ(engine->selectedThemeID(), s.shown);
        EXPECT_EQ(engine->matchSystemAppearance(), s.matching);
        EXPECT_EQ(changes - changesBefore, s.changes);
        EXPECT_EQ(engine->saveRequests() - savesBefore, s.changes) << "one save per change, none without";
        // After only the first step, which changes nothing on a light desktop, flush must still
        // create no file.
        if (&s == &steps[0]) {
            engine->flush();
            EXPECT_FALSE(std::filesystem::exists(file()))
                << "a new profile on a light desktop writes nothing";
        }
    }
    // Following a dark desktop with matching on brings back aurora, and the file records aurora
    // with matching still on.
    const json::Json j = saved(*engine);
    EXPECT_EQ(j["selectedThemeID"], "aurora");
    EXPECT_TRUE(j["matchSystemAppearance"].get<bool>());
}

TEST_F(ThemeEngineTest, EditingABuiltInThemeCopiesItOnceThenEditsTheCopy) {
    auto engine = open();
    // terra is a light built-in, so its copy will take the light slot.
    engine->select("terra");

    // ensureCustom returns a value; edits to it take effect only through updateCustom.
    NuvexTheme edit = engine->ensureCustom();
    edit.palette.accent = 0x123456;
    engine->updateCustom(edit);
    ASSERT_EQ(engine->customThemes().size(), 1u);
    const NuvexTheme& copy = engine->customThemes()[0];
    // The copy gets a new custom- id and the built-in's name plus " (Custom)".
    EXPECT_TRUE(isNewCustomID(copy.id)) << copy.id;
    EXPECT_EQ(copy.name, "Terra (Custom)");
    EXPECT_EQ(copy.palette.accent, 0x123456u);
    // Colours not edited are copied from the built-in.
    EXPECT_EQ(copy.palette.background, BuiltInThemes::theme("terra")->palette.background);
    EXPECT_EQ(engine->theme(), copy);
    EXPECT_EQ(engine->lightThemeID(), copy.id);

    // The active theme is now the copy, so ensureCustom returns it instead of copying again.
    NuvexTheme second = engine->ensureCustom();
    EXPECT_EQ(second.id, copy.id);
    second.palette.background = 0x654321;
    engine->updateCustom(second);
    EXPECT_EQ(engine->customThemes().size(), 1u);
    EXPECT_EQ(engine->theme().palette.background, 0x654321u);
    // The built-in keeps its own accent, 0x3E8E5A, after the copy's accent became 0x123456.
    EXPECT_EQ(BuiltInThemes::theme("terra")->palette.accent, 0x3E8E5Au);  // the built-in is untouched
}

TEST_F(ThemeEngineTest, DuplicateDrawsANewIdWhenTheFirstOneIsTaken) {
    // The new id is "custom-" plus the UUID's first eight hex digits. The second UUID starts with
    // the same eight, ABCDEF01, already taken, so the engine draws the third and gives
    // custom-12345678.
    uuids_.push("ABCDEF01-0000-4000-8000-000000000000");
    uuids_.push("ABCDEF01-1111-4111-8111-111111111111");  // the same eight characters again
    uuids_.push("12345678-0000-4000-8000-000000000000");
    auto engine = open();
    NuvexTheme first = engine->duplicateForEditing(*BuiltInThemes::theme("nocturne"), "First");
    NuvexTheme second = engine->duplicateForEditing(*BuiltInThemes::theme("nocturne"), "Second");
    EXPECT_EQ(first.id, "custom-ABCDEF01");
    EXPECT_EQ(second.id, "custom-12345678");
    // nocturne is dark, so the newest duplicate takes the dark slot and is shown.
    EXPECT_EQ(engine->darkThemeID(), "custom-12345678");
    EXPECT_EQ(engine->theme().name, "Second");
    EXPECT_EQ(engine->theme(first.id)->name, "First");
}

TEST_F(ThemeEngineTest, UpdateCustomIgnoresUnknownIdsAndShowsEditsOfTheActiveTheme) {
    auto engine = open();
    // An id not among the custom themes adds nothing and leaves nothing to write.
    engine->updateCustom(customTheme("custom-DEADBEEF"));
    engine->flush();
    EXPECT_TRUE(engine->customThemes().empty());
    EXPECT_FALSE(std::filesystem::exists(file()));

    NuvexTheme a = engine->duplicateForEditing(*BuiltInThemes::theme("slate"), "A");
    NuvexTheme b = engine->duplicateForEditing(*BuiltInThemes::theme("slate"), "B");
    a.name = "A renamed";
    engine->updateCustom(a);  // not the active one: the active theme stays B
    EXPECT_EQ(engine->theme().name, "B");
    // Duplicates are kept in creation order, so index 0 is A.
    EXPECT_EQ(engine->customThemes()[0].name, "A renamed");
    b.palette.border = 0x111111;
    // b is the active theme, so its edit appears at once in theme().
    engine->updateCustom(b);
    EXPECT_EQ(engine->theme().palette.border, 0x111111u);
}

TEST_F(ThemeEngineTest, ImportAddsTheThemeUnderAFreeIdAndSelectsIt) {
    auto engine = open();
    NuvexTheme midnight = *BuiltInThemes::theme("midnight");
    midnight.name = "My Midnight";
    // Written indented, so import accepts pretty JSON as well as compact.
    writeFile(dir_ / "midnight.json", json::dump(midnight.toJson(), 2));
    NuvexTheme foreign = customTheme("ocean");
    writeFile(dir_ / "ocean.json", json::dump(foreign.toJson()));

    // The file keeps the built-in id "midnight", which is taken, so each import gets its own new
    // custom- id.
    auto first = engine->importTheme(dir_ / "midnight.json");
    auto second = engine->importTheme(dir_ / "midnight.json");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(isNewCustomID(first->id)) << first->id;
    EXPECT_TRUE(isNewCustomID(second->id)) << second->id;
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->name, "My Midnight");
    // The last import is active, and being dark it takes the dark slot.
    EXPECT_EQ(engine->theme(), *second);
    EXPECT_EQ(engine->darkThemeID(), second->id);

    auto ocean = engine->importTheme(dir_ / "ocean.json");
    ASSERT_TRUE(ocean);
    EXPECT_EQ(ocean->id, "ocean");  // no clash: the id stays
    EXPECT_EQ(engine->theme().id, "ocean");
    // ocean kept its own id, without the custom- prefix, so ensureCustom makes a copy instead of
    // editing it.
    NuvexTheme edit = engine->ensureCustom();  // not editable in place: copied first
    EXPECT_TRUE(edit.id.starts_with("custom-"));
    EXPECT_EQ(edit.name, "Custom ocean (Custom)");
    // Two midnight copies, ocean, and the copy of ocean.
    EXPECT_EQ(engine->customThemes().size(), 4u);
}

TEST_F(ThemeEngineTest, ImportFailsWithoutChangingAnything) {
    auto engine = open();
    json::Json noPalette = json::sorted(customTheme("custom-00000001").toJson());
    noPalette.erase("palette");
    writeFile(dir_ / "no-palette.json", json::dump(noPalette));
    // Built now but written only after the failing cases, so it is not among them.
    json::Json noImage = json::sorted(customTheme("custom-00000002").toJson());
    writeFile(dir_ / "not-json.json", "{\"id\":");
    // One byte past kMaxIdBytes.
    json::Json longId = json::sorted(customTheme(std::string(NuvexTheme::kMaxIdBytes + 1, 'L')).toJson());
    writeFile(dir_ / "long-id.json", json::dump(longId));
    // A named pipe with mode 0600 instead of a regular file; its import must fail like the others.
    ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0600), 0);
    // missing.json is never created.
    for (const char* name : {"no-palette.json", "not-json.json", "long-id.json", "fifo.json", "missing.json"}) {
        SCOPED_TRACE(name);
        auto imported = engine->importTheme(dir_ / name);
        EXPECT_FALSE(imported);
        EXPECT_FALSE(imported.error().empty());
    }
    // Failed imports add nothing, keep the fallback, and leave nothing to write.
    EXPECT_TRUE(engine->customThemes().empty());
    EXPECT_EQ(engine->theme(), BuiltInThemes::fallback());
    engine->flush();
    EXPECT_FALSE(std::filesystem::exists(file()));

    // Built-in themes carry no imagePath, so this copy of slate has none, and it still imports.
    writeFile(dir_ / "no-image.json", json::dump(noImage));  // imagePath is optional
    EXPECT_TRUE(engine->importTheme(dir_ / "no-image.json"));
}

TEST_F(ThemeEngineTest, ImportOfBrokenJsonSaysWhereTheFileStopsBeingJson) {
    struct Case {
        const char* file;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"broken.json", R"({"id": "custom-12", "name": })",
         "\u201cbroken.json\u201d is not valid JSON (line 1, column 29)."},
        {"lines.json", "{\n  \"id\": \"a\",\n  \"name\": ]\n}",
         "\u201clines.json\u201d is not valid JSON (line 3, column 11)."},
        {"cut short.json", R"({"id": "a")", "\u201ccut short.json\u201d is not valid JSON (line 1, column 11)."},
        {"empty.json", "", "\u201cempty.json\u201d is not valid JSON (line 1, column 1)."},
        {"caf\u00e9.json", "{\"name\": \"Caf\u00e9\", ]",
         "\u201ccaf\u00e9.json\u201d is not valid JSON (line 1, column 18)."},
        {"notes.json", "hello", "\u201cnotes.json\u201d is not valid JSON (line 1, column 1)."},
    };
    auto engine = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(dir_ / c.file, c.text);
        auto imported = engine->importTheme(dir_ / c.file);
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error(), c.error);
    }
    EXPECT_TRUE(engine->customThemes().empty());
}

// A theme file edited by hand (or by another program) may hold layout values no control offers;
// they are read as the nearest offered value, the rest of the file is kept, and what is written
// back is always in range.
TEST_F(ThemeEngineTest, AnOutOfRangeLayoutIsReadInRangeAndNeverWrittenBack) {
    json::Json stored = json::Json::object();
    // Every value is outside what the program offers: "bottom" and "airy" are unknown names, and
    // both numbers are far too large.
    stored["layout"] = {{"tabPosition", "bottom"}, {"density", "airy"},          {"uiScale", 1000000},
                        {"defaultPageZoom", 1e6},  {"showBookmarksBar", true}, {"translucency", false}};
    stored["customThemes"] = json::Json::array({json::sorted(customTheme("custom-22222222").toJson())});
    stored["matchSystemAppearance"] = false;
    stored["selectedThemeID"] = "custom-22222222";
    stored["lightThemeID"] = "custom-22222222";
    stored["darkThemeID"] = "nuvex-dark";
    writeFile(file(), json::dump(stored));

    auto engine = open();
    // Unknown names fall back to the defaults top and comfortable; the numbers are clamped to
    // their tops, 1.3 and kMaxPageZoom.
    const LayoutSettings expected{TabPosition::top, Density::comfortable, 1.3, LayoutSettings::kMaxPageZoom, true,
                                  false};
    EXPECT_EQ(engine->layout(), expected);
    EXPECT_EQ(engine->theme().id, "custom-22222222") << "the rest of the file is kept";
    EXPECT_EQ(engine->customThemes().size(), 1u);

    // A change is needed for anything to be written; the layout written is the clamped one.
    engine->select("terra");
    EXPECT_EQ(saved(*engine)["layout"], json::sorted(expected.toJson()));

    // A change made in the program cannot take a value out of range either.
    struct Change {
        const char* name;
        std::function<void(LayoutSettings&)> edit;
        double uiScale;
        double pageZoom;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Columns: edit, then expected uiScale and page zoom. 50 clamps to 1.3; NaN goes to 1.0, not
    // to an end; 0.1 and 0 go to 0.85 and kMinPageZoom; infinite uiScale goes to 1.0.
    const Change changes[] = {
        {"too large", [](LayoutSettings& l) { l.uiScale = 50; }, 1.3, LayoutSettings::kMaxPageZoom},
        {"not a number", [nan](LayoutSettings& l) { l.uiScale = nan; l.defaultPageZoom = nan; }, 1.0, 1.0},
        {"too small", [](LayoutSettings& l) { l.uiScale = 0.1; l.defaultPageZoom = 0; }, 0.85,
         LayoutSettings::kMinPageZoom},
        {"infinite", [](LayoutSettings& l) { l.uiScale = std::numeric_limits<double>::infinity(); }, 1.0,
         LayoutSettings::kMinPageZoom},
    };
    // All edits land on the same engine in order, so a value a case leaves alone keeps the
    // previous case's result, e.g. the zoom staying at kMinPageZoom in the last case.
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        engine->updateLayout(c.edit);
        EXPECT_EQ(engine->layout().uiScale, c.uiScale);
        EXPECT_EQ(engine->layout().defaultPageZoom, c.pageZoom);
        auto layout = saved(*engine)["layout"];
        EXPECT_EQ(layout["uiScale"], c.uiScale);
        EXPECT_EQ(layout["defaultPageZoom"], c.pageZoom);
    }
}

TEST_F(ThemeEngineTest, ExportWritesPrettySortedJsonThatImportsAsACopy) {
    auto engine = open();
    // The duplicate is named "Mine" and becomes a custom theme of the engine.
    NuvexTheme mine = engine->duplicateForEditing(*BuiltInThemes::theme("rose-quartz"), "Mine");
    ASSERT_TRUE(engine->exportTheme(mine, dir_ / "mine.json"));
    const std::string text = readFile(dir_ / "mine.json");
    // Starts-with test: two-space indentation with sorted keys at every level.
    EXPECT_EQ(text.rfind("{\n  \"appearance\": \"light\",\n  \"background\": {\n    \"colorA\": 16578039,", 0), 0u) << text;
    EXPECT_NE(text.find("\n  \"id\": \"" + mine.id + "\",\n  \"name\": \"Mine\",\n  \"palette\": {\n    \"accent\": "),
              std::string::npos);

    // Importing the exported file clashes with the theme's own id, so the copy gets a new one and
    // the same palette.
    auto copy = engine->importTheme(dir_ / "mine.json");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->id, mine.id);
    EXPECT_EQ(copy->palette, mine.palette);
    EXPECT_EQ(engine->customThemes().size(), 2u);

    // Export into a folder that does not exist reports failure.
    EXPECT_FALSE(engine->exportTheme(mine, dir_ / "missing-folder" / "x.json"));
}

TEST_F(ThemeEngineTest, LayoutChangesNotifyOnceAndSave) {
    auto engine = open();
    int notifications = 0;
    engine->signalChanged().connect([&] { ++notifications; });
    // Two fields changed in one update give one notification.
    engine->updateLayout([](LayoutSettings& l) {
        l.density = Density::compact;
        l.uiScale = 1.2;
    });
    EXPECT_EQ(notifications, 1);
    auto layout = saved(*engine)["layout"];
    EXPECT_EQ(layout["density"], "compact");
    EXPECT_EQ(layout["uiScale"], 1.2);
}

TEST_F(ThemeEngineTest, ThreeQuickChangesLeaveTheThirdOnDisk) {
    auto engine = open();
    // Three changes with no flush between; the file must reflect all three. slate goes to the
    // light slot and midnight, selected last, to the dark slot.
    engine->select("slate");
    engine->updateLayout([](LayoutSettings& l) { l.showBookmarksBar = true; });
    engine->select("midnight");
    auto file = saved(*engine);
    EXPECT_EQ(file["selectedThemeID"], "midnight");
    EXPECT_EQ(file["lightThemeID"], "slate");
    EXPECT_EQ(file["darkThemeID"], "midnight");
    EXPECT_EQ(file["layout"]["showBookmarksBar"], true);
}

// A theme whose name or image path passes its bound is refused with the reason, and nothing
// changes; one at the bound is added.
TEST_F(ThemeEngineTest, AThemePastItsBoundsIsRefusedWithTheReasonAndChangesNothing) {
    auto engine = open();
    // Each file is named "theme-" plus the name's length and the image path's length, so the names
    // in the expected errors differ case by case.
    auto write = [&](const std::string& name, std::optional<std::string> imagePath) {
        NuvexTheme t = customTheme("custom-0000000A");
        t.name = name;
        t.background.imagePath = std::move(imagePath);
        const auto path =
            dir_ / ("theme-" + std::to_string(name.size()) + "-" +
                    std::to_string(t.background.imagePath ? t.background.imagePath->size() : 0) + ".json");
        writeFile(path, json::dump(t.toJson()));
        return path;
    };
    struct Case {
        std::filesystem::path file;
        std::string refusal;
    };
    // The first name is 15,000,000 bytes. The second decodes to kMaxNameBytes/2 + 1 quote marks,
    // each written as two bytes in the file, and is refused all the same. The image path is one
    // byte past kMaxImagePathBytes.
    const Case cases[] = {
        {write(std::string(15'000'000, 'H'), std::nullopt), "its name is longer than 256 bytes."},
        // Two bytes each in the file.
        {write(std::string(ThemeEngine::kMaxNameBytes / 2 + 1, '"'), std::nullopt),
         "its name is longer than 256 bytes."},
        {write("Picture", "/" + std::string(ThemeEngine::kMaxImagePathBytes, 'p')),
         "its image path is longer than 4 KiB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        auto imported = engine->importTheme(c.file);
        ASSERT_FALSE(imported);
        // A refusal reads: the file name in curly quotes, " was not added: ", then the reason.
        EXPECT_EQ(imported.error(),
                  "\u201c" + c.file.filename().string() + "\u201d was not added: " + c.refusal);
    }
    EXPECT_TRUE(engine->customThemes().empty());
    engine->flush();
    EXPECT_FALSE(std::filesystem::exists(file()));

    // A name of exactly kMaxNameBytes and an image path of exactly kMaxImagePathBytes, the "/"
    // included, are accepted.
    auto longest = engine->importTheme(write(std::string(ThemeEngine::kMaxNameBytes, 'N'),
                                             "/" + std::string(ThemeEngine::kMaxImagePathBytes - 1, 'p')));
    ASSERT_TRUE(longest) << longest.error();
}

// The most themes the engine keeps, each as long as it keeps them, are written within what a start
// reads and read back whole; past them an import is refused and a copy for editing is not kept.
TEST_F(ThemeEngineTest, AThousandThemesOfTheLongestKindAreReadBackWholeAndNoMoreAreAdded) {
    auto engine = open();
    NuvexTheme t = customTheme(std::string(NuvexTheme::kMaxIdBytes, '\x01'));
    t.name = std::string(ThemeEngine::kMaxNameBytes / 6, '\x02');
    t.background.imagePath = "/" + std::string(ThemeEngine::kMaxImagePathBytes / 6 - 1, '\x03');
    writeFile(dir_ / "longest.json", json::dump(t.toJson()));
    // Fills the engine to kMaxCustomThemes, one theme per import of the same file.
    for (std::size_t i = 0; i < ThemeEngine::kMaxCustomThemes; ++i)
        ASSERT_TRUE(engine->importTheme(dir_ / "longest.json")) << i;
    // Saved so the last import can be selected again after the copy.
    const NuvexTheme selected = engine->theme();

    // One import past the limit is refused with the count in the reason.
    auto refused = engine->importTheme(dir_ / "longest.json");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "\u201clongest.json\u201d was not added: 1000 themes of your own are the most kept.");
    engine->select("terra");
    // At the limit, ensureCustom on a built-in still returns a copy named as usual, but the engine
    // neither keeps nor selects it.
    const NuvexTheme copy = engine->ensureCustom();
    EXPECT_EQ(copy.name, "Terra (Custom)");
    EXPECT_EQ(engine->customThemes().size(), ThemeEngine::kMaxCustomThemes);
    EXPECT_EQ(engine->theme().id, "terra") << "the copy is neither kept nor selected";
    // Reselects the last import so the reopened engine can be compared with it.
    engine->select(selected.id);

    engine->flush();
    // Even this largest store stays within StoreFile::kMaxBytes.
    EXPECT_LE(std::filesystem::file_size(file()), StoreFile::kMaxBytes);
    auto again = open();
    EXPECT_EQ(again->customThemes(), engine->customThemes());
    EXPECT_EQ(again->theme(), selected);
}

}  // namespace
}  // namespace nuvex
