#pragma once

#include <gtest/gtest.h>

#include "TabsFixture.h"
#include "app/AppEnvironment.h"
#include "design/SystemAppearance.h"
#include "design/ThemeEngine.h"
#include "support/ui/UserInput.h"
#include "views/app/BrowserWindow.h"
#include "views/app/KelvoNuvexApp.h"

namespace nuvex::test {

// The real application over fake pages in a temporary data folder, registered but not run, so a
// test drives its windows as a user does: menu keys, the style sheet, the stores and all.
class WindowFixture : public TabsFixture {
protected:
    void SetUp() override {
        TabsFixture::SetUp();
        KelvoNuvexApp::Options options;
        options.dataDirectory = dataHome();
        options.tabs.emplace(TabServices{pages, queue, [] { return endlessAI(); }, dataHome(), site,
                                         dataHome() / "Downloads"});
        options.appearance = desktop;
        app = KelvoNuvexApp::create(std::move(options));
        ASSERT_TRUE(app->register_application());
    }
    void TearDown() override {
        for (BrowserWindow* w : app->browserWindows()) w->close();
        settleMainContext();
        theme().flush();
        app.reset();
    }

    BrowserWindow& show(const Profile& profile = Profile::defaultProfile()) {
        BrowserWindow& w = app->openWindow(profile);
        EXPECT_TRUE(showAndSettle(w, 1200, 800));
        queue.runAll();
        settleMainContext();
        return w;
    }

    AppEnvironment& env() { return app->environment(); }
    ThemeEngine& theme() { return app->themeEngine(); }

    // The desktop's light or dark preference that the application sees.
    std::shared_ptr<FixedSystemAppearance> desktop = std::make_shared<FixedSystemAppearance>();
    Glib::RefPtr<KelvoNuvexApp> app;
};

// Skips a test that needs real key presses where the display cannot take them.
#define NUVEX_REQUIRE_KEYS()                                                   \
    do {                                                                      \
        if (!::nuvex::test::canPressKeys()) GTEST_SKIP() << "no XTEST display"; \
    } while (0)

}  // namespace nuvex::test
