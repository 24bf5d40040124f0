/*
 * Tests that the application follows the desktop's light or dark preference through
 * FixedSystemAppearance, both at start-up and while it runs, and only while the theme engine
 * matches the system. start registers an application on a data folder with fake page services.
 * show opens a default-profile window and lets it settle, and expectDrawnIn checks a window's
 * scheme and a sampled toolbar pixel against a built-in theme. stored flushes the engine and
 * parses the file it writes. Every application stays in apps until TearDown closes its windows,
 * settles the main context and flushes its engine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TabsFixture.h"
#include "app/WindowState.h"
#include "design/BuiltInThemes.h"
#include "design/SystemAppearance.h"
#include "design/ThemeEngine.h"
#include "support/ui/Pixels.h"
#include "util/Json.h"
#include "views/SheetWindow.h"
#include "views/app/BrowserWindow.h"
#include "views/app/KelvoNuvexApp.h"
#include "views/browser/ToolbarView.h"
#include "views/settings/CustomizationView.h"

namespace nuvex {
namespace {

// The application over fake pages, started on a desktop whose light or dark preference the test
// sets: what its windows show at start-up and when the desktop changes while it runs.
class FollowDesktopTest : public test::TabsFixture {
protected:
    // Windows close and the main context settles before the engines flush, so work queued by the
    // closing runs first.
    void TearDown() override {
        for (auto& app : apps)
            for (BrowserWindow* w : app->browserWindows()) w->close();
        test::settleMainContext();
        for (auto& app : apps) app->themeEngine().flush();
        apps.clear();
    }

    // A registered (not run) application on the files of `folder`, on `desktop`.
    KelvoNuvexApp& start(const std::filesystem::path& folder,
                         std::shared_ptr<FixedSystemAppearance> desktop) {
        KelvoNuvexApp::Options options;
        options.dataDirectory = folder;
        options.tabs.emplace(
            TabServices{pages, queue, [] { return test::endlessAI(); }, folder, site, folder / "Downloads"});
        options.instances = KelvoNuvexApp::Instances::several;
        options.appearance = std::move(desktop);
        apps.push_back(KelvoNuvexApp::create(std::move(options)));
        // The application is only registered, never run; the tests drive the main context
        // themselves.
        EXPECT_TRUE(apps.back()->register_application());
        return *apps.back();
    }

    // Shows the window at 1000 by 700, then runs the fake pages' queue and settles again before
    // handing the window back.
    BrowserWindow& show(KelvoNuvexApp& app) {
        BrowserWindow& w = app.openWindow(Profile::defaultProfile());
        EXPECT_TRUE(test::showAndSettle(w, 1000, 700));
        queue.runAll();
        test::settleMainContext();
        return w;
    }

    // The toolbar's colour beside its first button, in a fresh capture of the window.
    static std::uint32_t toolbarColour(BrowserWindow& w, const std::string& shot) {
        std::optional<test::Pixels> pixels;
        for (int attempt = 0; attempt < 3 && !pixels; ++attempt) {
            test::waitForPaint(w);
            pixels = test::Pixels::load(test::captureWindow(w, shot));
        }
        EXPECT_TRUE(pixels) << "no capture for " << shot;
        ToolbarView* bar = w.view().toolbar();
        if (!pixels || !bar) return 0xFFFFFFFFu;
        // Samples 4 pixels in from the toolbar's left edge at half its height; a 40-pixel toolbar
        // is read at (4, 20).
        return pixels->at(*bar, 4, bar->get_height() / 2.0);
    }

    // The window is drawn in the built-in theme `id`: its scheme and its toolbar's colour.
    static void expectDrawnIn(BrowserWindow& w, const std::string& id, const std::string& shot) {
        SCOPED_TRACE(shot);
        // The id has to name a built-in theme, because the optional is dereferenced directly.
        const NuvexTheme theme = *BuiltInThemes::theme(id);
        EXPECT_EQ(w.scheme(), theme.appearance == ThemeAppearance::dark ? BrowserWindow::Scheme::dark
                                                                        : BrowserWindow::Scheme::light);
        EXPECT_EQ(toolbarColour(w, shot), theme.palette.surface) << std::hex;
    }

    static json::Json stored(ThemeEngine& engine) {
        // Flushing first makes the file hold the engine's latest state; an unreadable or
        // non-object file yields an empty object, so lookups still work.
        engine.flush();
        auto parsed = json::parse(test::readFile(engine.storeURL()));
        EXPECT_TRUE(parsed);
        return parsed && parsed->is_object() ? *parsed : json::Json::object();
    }

    std::vector<Glib::RefPtr<KelvoNuvexApp>> apps;
};

TEST_F(FollowDesktopTest, AtStartTheWindowsShowTheThemeForTheDesktopWhileMatching) {
    // An earlier run that chose Aurora for dark and Meridian for light, then matched the system.
    auto remembered = [](ThemeEngine& e) {
        e.select("aurora");
        e.select("meridian");
        e.setMatchSystem(true, ThemeAppearance::light);
    };
    struct Case {
        const char* name;
        std::function<void(ThemeEngine&)> earlierRun;  // none: a new profile
        ThemeAppearance desktop;
        const char* shown;
        bool rewritten;
    };
    // A new profile on a light desktop already shows nuvex-light and writes nothing, while on a
    // dark desktop it changes to nuvex-dark and saves once. A profile that is not matching keeps
    // terra whatever the desktop is.
    const Case cases[] = {
        {"new-profile-light-desktop", nullptr, ThemeAppearance::light, "nuvex-light", false},
        {"new-profile-dark-desktop", nullptr, ThemeAppearance::dark, "nuvex-dark", true},
        {"remembered-light-desktop", remembered, ThemeAppearance::light, "meridian", false},
        {"remembered-dark-desktop", remembered, ThemeAppearance::dark, "aurora", true},
        {"not-matching-dark-desktop", [](ThemeEngine& e) { e.select("terra"); }, ThemeAppearance::dark,
         "terra", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so one case's stored theme never seeds the next.
        const auto folder = dataHome() / c.name;
        const auto file = folder / ThemeEngine::fileName(Profile::defaultProfile());
        std::filesystem::create_directories(folder);
        if (c.earlierRun) {
            ThemeEngine earlier(folder, Profile::defaultProfile());
            c.earlierRun(earlier);
            earlier.flush();
        }
        // The file as it was before start-up, or nullopt if absent, so the cases that save nothing
        // can be shown to leave it unchanged byte for byte.
        const std::optional<std::string> before =
            std::filesystem::exists(file) ? std::optional(test::readFile(file)) : std::nullopt;

        KelvoNuvexApp& app = start(folder, std::make_shared<FixedSystemAppearance>(c.desktop));
        ThemeEngine& engine = app.themeEngine();
        BrowserWindow& w = show(app);
        EXPECT_EQ(engine.theme().id, c.shown);
        expectDrawnIn(w, c.shown, std::string("follow-desktop-start-") + c.name);

        // A rewritten case makes exactly one save request, and the others make none.
        EXPECT_EQ(engine.saveRequests(), c.rewritten ? 1 : 0);
        if (c.rewritten) {
            const json::Json j = stored(engine);
            EXPECT_EQ(j["selectedThemeID"], c.shown);
            EXPECT_TRUE(j.value("matchSystemAppearance", false)) << "following the desktop keeps matching on";
        } else {
            // Flushed first so that a pending save would show in the comparison.
            engine.flush();
            EXPECT_EQ(std::filesystem::exists(file) ? std::optional(test::readFile(file)) : std::nullopt,
                      before);
        }
        // Only the window closes here; the application stays in apps until TearDown.
        w.close();
    }
}

TEST_F(FollowDesktopTest, ADesktopChangeRecoloursEveryOpenWindowWhileMatchingOnly) {
    auto desktop = std::make_shared<FixedSystemAppearance>(ThemeAppearance::light);
    KelvoNuvexApp& app = start(dataHome(), desktop);
    ThemeEngine& engine = app.themeEngine();
    // Two windows are opened, so the recolouring has to reach each open window and not only one.
    std::vector<BrowserWindow*> windows{&show(app), &show(app)};
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* shown;
        bool matching;
        int saves;
    };
    const Step steps[] = {
        {"desktop-dark", [&] { desktop->set(ThemeAppearance::dark); }, "nuvex-dark", true, 1},
        {"desktop-light", [&] { desktop->set(ThemeAppearance::light); }, "nuvex-light", true, 1},
        // Choosing a theme stops matching; it is remembered as the dark choice.
        {"midnight-chosen", [&] { engine.select("midnight"); }, "midnight", false, 1},
        {"desktop-dark-not-matching", [&] { desktop->set(ThemeAppearance::dark); }, "midnight", false, 0},
        {"desktop-light-not-matching", [&] { desktop->set(ThemeAppearance::light); }, "midnight", false, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Counted per step: a desktop change while matching saves once, and a desktop change while
        // not matching saves nothing.
        const int before = engine.saveRequests();
        s.act();
        test::settleMainContext();
        EXPECT_EQ(engine.theme().id, s.shown);
        EXPECT_EQ(engine.matchSystemAppearance(), s.matching);
        EXPECT_EQ(engine.saveRequests() - before, s.saves);
        for (std::size_t i = 0; i < windows.size(); ++i)
            expectDrawnIn(*windows[i], s.shown,
                          "follow-desktop-" + std::string(s.name) + "-" + std::to_string(i));
    }
    // At the end the file holds midnight with matching off, the state that choosing a theme left.
    const json::Json j = stored(engine);
    EXPECT_EQ(j["selectedThemeID"], "midnight");
    EXPECT_FALSE(j.value("matchSystemAppearance", true));
}

TEST_F(FollowDesktopTest, TheSheetsSwitchReadsTheDesktopTheApplicationFollows) {
    auto desktop = std::make_shared<FixedSystemAppearance>(ThemeAppearance::dark);
    KelvoNuvexApp& app = start(dataHome(), desktop);
    ThemeEngine& engine = app.themeEngine();
    // Choosing two themes leaves matching off, as the midnight step of the previous test shows, so
    // the switch starts inactive.
    engine.select("aurora");
    engine.select("terra");
    BrowserWindow& w = show(app);
    // Setting showCustomize opens the customization sheet, and settling lets it appear in
    // sheets().
    w.view().windowState().showCustomize.set(true);
    test::settleMainContext();
    ASSERT_FALSE(w.view().sheets().empty());
    SheetWindow& sheet = *w.view().sheets()[0];
    auto* view = dynamic_cast<CustomizationView*>(sheet.window()->get_child());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->matchSystemSwitch().get_active());

    // Turning the switch on while the desktop is dark shows aurora, and terra once the desktop
    // turns light.
    view->matchSystemSwitch().set_active(true);
    test::settleMainContext();
    EXPECT_EQ(engine.theme().id, "aurora");
    expectDrawnIn(w, "aurora", "follow-desktop-switch-on");
    test::captureWindow(*sheet.window(), "follow-desktop-switch-on-sheet");

    // The desktop turning light is followed while the sheet is open, and the switch stays on.
    desktop->set(ThemeAppearance::light);
    test::settleMainContext();
    EXPECT_EQ(engine.theme().id, "terra");
    EXPECT_TRUE(view->matchSystemSwitch().get_active());

    // Once the switch is off, a dark desktop no longer changes the theme.
    view->matchSystemSwitch().set_active(false);
    desktop->set(ThemeAppearance::dark);
    test::settleMainContext();
    EXPECT_EQ(engine.theme().id, "terra");
    EXPECT_FALSE(engine.matchSystemAppearance());
}

}  // namespace
}  // namespace nuvex
