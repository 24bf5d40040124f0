/*
 * Tests the running application through AppFixture. Each body runs inside run, copies what it sees
 * into locals and closes its windows so the application can end; the locals are checked after run
 * returns. The cases cover ending when the last window closes, menu actions reaching only the
 * focused window, private windows sharing services but not tabs or window state, and the keys
 * bound to actions.
 */
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "AppFixture.h"
#include "app/WindowState.h"
#include "views/app/BrowserWindow.h"
#include "views/app/KelvoNuvexApp.h"
#include "views/app/MenuCommands.h"

namespace nuvex {
namespace {

using KelvoNuvexAppTest = test::AppFixture;

TEST_F(KelvoNuvexAppTest, ClosingTheLastWindowEndsTheApplication) {
    auto app = makeApp();
    std::vector<std::size_t> counts;
    // Counts are taken at start, after a private window opens, and after one window closes: 1, 2,
    // 1.
    const int status = run(app, [&] {
        counts.push_back(app->browserWindows().size());
        app->activate_action("new-private-window");
        counts.push_back(app->browserWindows().size());
        // The main window goes first: the private one alone keeps the application running.
        app->browserWindows().back()->close();
        counts.push_back(app->browserWindows().size());
        // The last window closes from an idle callback, after this body has returned, so run ends
        // by the application quitting on its own with status 0.
        Glib::signal_idle().connect_once([&] { app->browserWindows().front()->close(); });
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 1}));
    EXPECT_TRUE(app->browserWindows().empty());
}

TEST_F(KelvoNuvexAppTest, MenuKeysActOnTheFocusedWindowOnly) {
    auto app = makeApp();
    std::size_t mainTabs = 0, privateTabs = 0;
    bool focusedIsPrivate = false;
    run(app, [&] {
        BrowserWindow* main = app->focusedWindow();
        app->activate_action("new-private-window");
        BrowserWindow* priv = app->focusedWindow();
        focusedIsPrivate = priv && priv != main && priv->view().profile().isPrivate;
        // The action goes to the window focused after opening, the private one, so main keeps its
        // one tab while the private window grows to 2.
        if (priv) priv->activate_action("win.new-tab");
        test::settleMainContext();
        mainTabs = main->view().tabManager().tabs().size();
        privateTabs = priv ? priv->view().tabManager().tabs().size() : 0;
        for (BrowserWindow* w : app->browserWindows()) w->close();
    });
    EXPECT_TRUE(focusedIsPrivate);
    EXPECT_EQ(mainTabs, 1u);
    EXPECT_EQ(privateTabs, 2u);
}

TEST_F(KelvoNuvexAppTest, PrivateWindowsShareTheEnvironmentButNotTheirTabs) {
    auto app = makeApp();
    bool sameServices = false, ownTabs = false, ownState = false;
    run(app, [&] {
        BrowserWindow& a = app->openWindow(Profile::privateProfile());
        BrowserWindow& b = app->openWindow(Profile::privateProfile());
        a.present();
        b.present();
        test::settleMainContext();
        sameServices = &a.view().env() == &b.view().env() && &a.view().env() == &app->environment() &&
                       &a.view().theme() == &app->themeEngine();
        ownTabs = &a.view().tabManager() != &b.view().tabManager() &&
                  a.view().tabManager().tabs().size() == 1 && b.view().tabManager().tabs().size() == 1;
        // Showing history in one window and reading it in the other proves window state is per
        // window; it is reset before the windows close.
        a.view().windowState().showHistory.set(true);
        ownState = !b.view().windowState().showHistory.get();
        a.view().windowState().showHistory.set(false);
        for (BrowserWindow* w : app->browserWindows()) w->close();
    });
    EXPECT_TRUE(sameServices);
    EXPECT_TRUE(ownTabs);
    EXPECT_TRUE(ownState);
}

TEST_F(KelvoNuvexAppTest, ShortcutsUseLinuxKeysAndShowTheFreeOne) {
    auto app = makeApp();
    std::vector<Glib::ustring> quickAsk, reload, back, privateWindow;
    run(app, [&] {
        // Accelerators are read while the application runs, then the windows close so run can
        // return.
        quickAsk = app->get_accels_for_action("win.quick-ai-ask");
        reload = app->get_accels_for_action("win.reload-page");
        back = app->get_accels_for_action("win.back");
        privateWindow = app->get_accels_for_action("app.new-private-window");
        for (BrowserWindow* w : app->browserWindows()) w->close();
    });
    // GTK writes modifiers in its own order; compare what the keys mean.
    auto canonical = [](const std::vector<Glib::ustring>& accels) {
        std::vector<std::string> out;
        for (const auto& a : accels) {
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(a.c_str(), &key, &mods);
            // For example, <Shift><Control>n and <Control><Shift>n come out as the same name.
            char* name = gtk_accelerator_name(key, mods);
            out.emplace_back(name);
            g_free(name);
        }
        return out;
    };
    EXPECT_EQ(canonical(quickAsk), canonical({"<Control><Shift>space", "<Alt>space"}));
    EXPECT_EQ(canonical(reload), canonical({"<Control>r", "F5"}));
    EXPECT_EQ(canonical(back), canonical({"<Control>bracketleft", "<Alt>Left"}));
    EXPECT_EQ(canonical(privateWindow), canonical({"<Control><Shift>n"}));
}

}  // namespace
}  // namespace nuvex
