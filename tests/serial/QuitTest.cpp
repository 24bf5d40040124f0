#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <csignal>

#include "app/AppEnvironment.h"
#include "browser/MainQueue.h"
#include "browser/SessionFile.h"
#include "design/ThemeEngine.h"
#include "features/BookmarksService.h"
#include "support/ui/UserInput.h"
#include "views/AppFixture.h"
#include "views/app/BrowserWindow.h"
#include "views/app/KelvoNuvexApp.h"

namespace nuvex {
namespace {

// What a user changed just before asking to quit, and whether it reached the files.
class QuitTest : public test::AppFixture {
protected:
    // Opens a private window too, changes a bookmark, the theme and the open tabs, then `quit`s.
    void changeThenQuit(const Glib::RefPtr<KelvoNuvexApp>& app, const std::function<void()>& quit) {
        // Only a broken quit reaches this: it ends the run so that the test fails instead of hanging.
        const guint guard = g_timeout_add_seconds(
            20, +[](gpointer a) -> gboolean {
                static_cast<KelvoNuvexApp*>(a)->quit();
                return G_SOURCE_REMOVE;
            },
            app.get());
        run(app, [&] {
            app->activate_action("new-private-window");
            test::settleMainContext();
            app->environment().bookmarks().toggle("Kept", "https://kept.test/");
            app->themeEngine().select("midnight");
            for (BrowserWindow* w : app->browserWindows()) {
                if (!w->view().profile().isPrivate)
                    w->view().tabManager().newTab(std::string("https://tab.test/"), Select::yes);
            }
            test::settleMainContext();  // the new tab's page reports its address
            quit();
        });
        windowsLeft = app->browserWindows().size();
        if (g_main_context_find_source_by_id(nullptr, guard)) g_source_remove(guard);
    }
    void expectEverythingWritten(const Glib::RefPtr<KelvoNuvexApp>& app) {
        EXPECT_EQ(windowsLeft, 0u);
        EXPECT_NE(test::readFile(dataHome() / "bookmarks.json").find("https://kept.test/"), std::string::npos);
        EXPECT_NE(test::readFile(app->themeEngine().storeURL()).find("midnight"), std::string::npos);
        EXPECT_NE(test::readFile(SessionFile::fileFor(dataHome(), Profile::defaultProfile())).find("https://tab.test/"),
                  std::string::npos);
    }
    std::size_t windowsLeft = 99;
};

TEST_F(QuitTest, CtrlQClosesEveryWindowAndWritesEveryStore) {
    if (!test::canPressKeys()) GTEST_SKIP() << "no XTEST display";
    auto app = makeApp();
    bool pressed = false;
    changeThenQuit(app, [&] { pressed = test::pressKeys(*app->focusedWindow(), "<Control>q"); });
    EXPECT_TRUE(pressed);
    expectEverythingWritten(app);
}

TEST_F(QuitTest, TerminateAndInterruptQuitLikeTheMenu) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        auto app = makeApp();
        changeThenQuit(app, [signal] { std::raise(signal); });
        expectEverythingWritten(app);
        for (const auto& file : {dataHome() / "bookmarks.json", app->themeEngine().storeURL(),
                                 SessionFile::fileFor(dataHome(), Profile::defaultProfile())})
            std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace nuvex
