// A quit while a store still cannot write its file: the windowed application asks, and a signal
// ends the real program with a failing status that names what was lost.
#include <gio/gio.h>
#include <giomm/file.h>
#include <giomm/filemonitor.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <csignal>
#include <cstdlib>

#include "AppFixture.h"
#include "app/AppEnvironment.h"
#include "browser/SessionFile.h"
#include "features/BookmarksService.h"
#include "platform/GObjectRef.h"
#include "support/GatedRetryWait.h"
#include "support/ImmutableFlag.h"
#include "support/MainLoop.h"
#include "util/SaveMonitor.h"
#include "views/app/BrowserWindow.h"
#include "views/app/KelvoNuvexApp.h"

namespace nuvex {
namespace {

void collect(Gtk::Widget& widget, std::string& text, std::vector<Gtk::Button*>& buttons) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) buttons.push_back(button);
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) text += label->get_text() + "\n";
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
        collect(*child, text, buttons);
}

// What a user sees of the window that asks about a quit: its words and its buttons.
struct Asked {
    Gtk::Window* window = nullptr;
    std::string text;
    std::vector<Gtk::Button*> buttons;

    Gtk::Button* button(const std::string& label) const {
        for (Gtk::Button* b : buttons)
            if (b->get_label() == Glib::ustring(label)) return b;
        return nullptr;
    }
};

// The shown window, other than the browser windows, that stands over `parent`.
Asked askedOver(Gtk::Window& parent) {
    Asked asked;
    for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
        if (!w->get_visible() || w->get_transient_for() != &parent || dynamic_cast<BrowserWindow*>(w)) continue;
        asked.window = w;
        collect(*w, asked.text, asked.buttons);
    }
    return asked;
}

// The accessible name `widget` has when it is `expected`, else what is wrong with it.
std::string nameOf(Gtk::Widget& widget, const char* expected) {
    char* error =
        gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, expected);
    std::string out = error ? error : expected;
    g_free(error);
    return out;
}

class UnsavedQuitTest : public test::AppFixture {
protected:
    // The data folder made immutable once the application is up: no store can write, root neither.
    // `ask` asks to quit twice: "Keep Trying" answers the first, "Quit Anyway" the second.
    void quitTwiceWhileNothingSaves(const std::function<void(KelvoNuvexApp&)>& ask, const std::string& shot) {
        test::GatedRetryWait gate;
        auto app = makeApp();
        std::unique_ptr<test::ImmutableFlag> stuck;
        bool flagSet = false, askedFirst = false, modal = false, keptWindow = false, stillRetrying = false;
        std::string text, keepName, quitName;
        testing::internal::CaptureStderr();
        app->signal_activate().connect(
            [&] {
                Glib::signal_idle().connect_once([&] {
                    BrowserWindow& window = *app->browserWindows().front();
                    stuck = std::make_unique<test::ImmutableFlag>(dataHome());
                    flagSet = stuck->isSet();
                    if (!flagSet) return app->quitAll();
                    app->environment().bookmarks().toggle("Kept", "https://kept.test/");
                    ask(*app);
                    test::settleMainContext();
                    Asked asked = askedOver(window);
                    Gtk::Button* keep = asked.button("Keep Trying");
                    if (!asked.window || !keep || !asked.button("Quit Anyway")) return app->quitAll();
                    askedFirst = true;
                    text = asked.text;
                    modal = asked.window->get_modal();
                    keepName = nameOf(*keep, "Keep Trying");
                    quitName = nameOf(*asked.button("Quit Anyway"), "Quit Anyway");
                    test::captureWindow(*asked.window, shot);

                    test::click(*keep);
                    test::settleMainContext();
                    keptWindow = window.get_visible() && app->browserWindows().size() == 1 &&
                                 !askedOver(window).window;
                    // The stores go on retrying behind the open window.
                    const std::size_t waits = gate.waits().size();
                    gate.open();
                    gate.awaitWaits(waits + 1);
                    stillRetrying = !SaveMonitor::shared().failures().empty();

                    ask(*app);
                    test::settleMainContext();
                    Asked again = askedOver(window);
                    if (Gtk::Button* quit = again.button("Quit Anyway"))
                        test::click(*quit);
                    else
                        app->quitAll();
                });
            },
            true);
        char name[] = "kelvo-nuvex";
        char* argv[] = {name, nullptr};
        const int status = app->launch(1, argv);
        const std::string told = testing::internal::GetCapturedStderr();
        if (!flagSet) GTEST_SKIP() << "the file system here has no immutable flag for this process";

        ASSERT_TRUE(askedFirst) << "no window asked what to do about the unsaved stores";
        EXPECT_TRUE(modal);
        for (const char* line : {"Could not save bookmarks: create temporary file: Operation not permitted",
                                 "Could not save open tabs: create temporary file: Operation not permitted"})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\nin: " << text;
        EXPECT_EQ(keepName, "Keep Trying");
        EXPECT_EQ(quitName, "Quit Anyway");
        EXPECT_TRUE(keptWindow) << "\"Keep Trying\" keeps the browser open";
        EXPECT_TRUE(stillRetrying);
        EXPECT_EQ(status, 1) << "a run that ends with unsaved stores fails";
        EXPECT_TRUE(app->browserWindows().empty());
        EXPECT_NE(told.find("bookmarks"), std::string::npos) << told;
        EXPECT_NE(told.find("open tabs"), std::string::npos) << told;
    }
};

TEST_F(UnsavedQuitTest, QuitWithAStoreThatCannotSaveAsksFirstAndOnlyQuitAnywayEnds) {
    quitTwiceWhileNothingSaves([](KelvoNuvexApp& app) { app.activate_action("quit"); }, "quit-unsaved-asks");
}

TEST_F(UnsavedQuitTest, ClosingTheLastWindowWithAStoreThatCannotSaveAsksFirstAndOnlyQuitAnywayEnds) {
    quitTwiceWhileNothingSaves([](KelvoNuvexApp& app) { app.browserWindows().front()->close(); },
                               "close-unsaved-asks");
}

TEST_F(UnsavedQuitTest, AQuitThatSavesEverythingAsksNothing) {
    auto app = makeApp();
    bool asked = true;
    app->signal_activate().connect(
        [&] {
            Glib::signal_idle().connect_once([&] {
                BrowserWindow& window = *app->browserWindows().front();
                app->environment().bookmarks().toggle("Kept", "https://kept.test/");
                app->activate_action("quit");
                asked = askedOver(window).window != nullptr;
            });
        },
        true);
    char name[] = "kelvo-nuvex";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(app->launch(1, argv), 0);
    EXPECT_FALSE(asked);
    EXPECT_NE(test::readFile(dataHome() / "bookmarks.json").find("https://kept.test/"), std::string::npos);
}

#ifdef NUVEX_EXECUTABLE

// The real program on a data folder that becomes unwritable once it runs: SIGTERM or SIGINT makes
// it try a last time, then end with status 1, naming on standard error what it could not save.
TEST_F(UnsavedQuitTest, SignalledWhileAStoreCannotSaveTheProgramEndsWithStatusOneAndNamesIt) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const auto data = dataHome() / ("signal-" + std::to_string(signal));
        const auto folder = data / "KelvoNuvex";
        std::filesystem::create_directories(folder);
        const auto session = SessionFile::fileFor(folder, Profile::defaultProfile());
        const auto errors = data / "stderr.txt";

        // The test's own environment (its display and bus) with this test's home and data folder.
        auto launcher = GObjectRef<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
        for (const auto& [name, value] : std::map<std::string, std::string>{{"HOME", home().string()},
                                                                            {"XDG_DATA_HOME", data.string()},
                                                                            {"GSETTINGS_BACKEND", "memory"},
                                                                            {"NO_AT_BRIDGE", "1"}})
            g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
        g_subprocess_launcher_set_stderr_file_path(launcher.get(), errors.c_str());
        // Wakes the loop below whenever the program writes into its folder.
        auto monitor = Gio::File::create_for_path(folder.string())->monitor_directory();
        GError* error = nullptr;
        auto program = GObjectRef<GSubprocess>::adopt(
            g_subprocess_launcher_spawn(launcher.get(), &error, NUVEX_EXECUTABLE, nullptr));
        ASSERT_TRUE(program.get()) << (error ? error->message : "");
        bool ended = false;
        g_subprocess_wait_async(
            program.get(), nullptr,
            +[](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &ended);

        // The first tab's session on disk shows the window is up, and the signal handlers with it.
        ASSERT_TRUE(test::runUntil([&] { return ended || std::filesystem::exists(session); }))
            << test::readFile(errors);
        ASSERT_FALSE(ended) << test::readFile(errors);
        test::ImmutableFlag stuck(folder);
        const bool flagSet = stuck.isSet();
        g_subprocess_send_signal(program.get(), signal);
        ASSERT_TRUE(test::runUntil([&] { return ended; }));
        stuck.clear();
        if (!flagSet) GTEST_SKIP() << "the file system here has no immutable flag for this process";

        const std::string told = test::readFile(errors);
        ASSERT_TRUE(g_subprocess_get_if_exited(program.get())) << told;
        EXPECT_EQ(g_subprocess_get_exit_status(program.get()), 1) << told;
        EXPECT_NE(told.find("kelvo-nuvex: quit with changes that could not be saved: open tabs\n"), std::string::npos)
            << told;
    }
}

#endif

}  // namespace
}  // namespace nuvex
