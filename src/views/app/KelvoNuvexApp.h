#pragma once

#include <gtkmm/application.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/TabManager.h"
#include "util/ScopedConnection.h"
#include "views/browser/WindowSlots.h"

namespace nuvex {

class AppEnvironment;
class InstanceLock;
class SystemAppearance;
class BrowserWindow;
class ThemeEngine;
class ThemeStyle;
class UnsavedChangesDialog;
struct SaveFailure;

// The windowed application: one environment and one theme engine for the whole process, normal
// and private browser windows, the menu bar with its keys, and an end when the last window closes.
// While the profile matches the system, the theme follows the desktop's light or dark preference
// (the environment's one source of it) from start-up on.
class KelvoNuvexApp : public Gtk::Application {
public:
    // One running application per data folder, or any number (tests that run several in one process).
    enum class Instances { onePerDataFolder, several };

    // What differs between the real application and one under test.
    struct Options {
        // Where the stores and the theme file live; the application-data directory when empty.
        std::filesystem::path dataDirectory;
        // How windows make their tabs; the environment's real web views when none.
        std::optional<TabServices> tabs;
        // The desktop's light or dark preference; the desktop's own (its settings portal, else
        // GNOME's settings) when none. Tests pass a fixed one so no test depends on the desktop.
        std::shared_ptr<SystemAppearance> appearance;
        WindowSlots slots = WindowSlots::standard();
        Instances instances = Instances::onePerDataFolder;
    };

    static constexpr const char* kAlreadyRunning = "Kelvo Nuvex is already running.";
    // The most windows a launch opens from the saved session; each shows a live page.
    static constexpr std::size_t kLaunchWindows = 8;
    // What a launch says when its data folder cannot be used (made, or written to) at all.
    static std::string cannotUseDataFolderText(const std::filesystem::path& folder,
                                               const std::string& reason);

    static Glib::RefPtr<KelvoNuvexApp> create();
    static Glib::RefPtr<KelvoNuvexApp> create(Options options);
    ~KelvoNuvexApp() override;

    // The application's id on the desktop bus: one per data folder, so a second launch on the same
    // folder reaches the running one and separate folders (test homes) never meet.
    static std::string applicationID(const std::filesystem::path& dataDirectory);

    // Runs the application. A launch on a data folder that another process holds hands its request
    // (a new window) to that process over the desktop bus and ends with 0; where that process cannot
    // be reached, the launch says so on standard error and ends with 1, touching none of the files.
    // A data folder that cannot be used at all is named on standard error with the reason, and the
    // launch ends with 1 too.
    int launch(int argc, char** argv);

    // Opens a browser window for a profile; a private profile gets a private window.
    BrowserWindow& openWindow(const Profile& profile);

    // Built on start-up; valid from then until the application object goes.
    AppEnvironment& environment() { return *environment_; }
    ThemeEngine& themeEngine() { return *themeEngine_; }
    std::vector<BrowserWindow*> browserWindows();
    // The window that menu commands and keys act on: the one focused last.
    BrowserWindow* focusedWindow();

    // "Quit" (Ctrl+Q): every store gets a last try first. When one still cannot write its file, the
    // windows stay and a dialog over the focused one names what could not be saved, offering
    // "Quit Anyway" and "Keep Trying". Closing the last window asks the same way.
    void requestQuit();

    // SIGTERM, SIGINT and "Quit Anyway": closes every window, writes every store and ends the run,
    // whatever the stores' state. A run that ends with a store still unsaved names it on standard
    // error and makes `launch` return 1.
    void quitAll();

    // The dialog about unsaved stores while it is shown, else null.
    UnsavedChangesDialog* unsavedChangesDialog();

protected:
    explicit KelvoNuvexApp(Options options);
    void on_startup() override;
    void on_activate() override;
    // Addresses from the command line, of this launch or of a later one: each in a new tab.
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
    void on_shutdown() override;

private:
    void flushStores_();
    // The last try of every store of this data folder, each window's session included: pending
    // snapshots are written now and a failed write is tried again at once. Returns the stores that
    // still cannot be written.
    std::vector<SaveFailure> lastTry_();
    // After the last try: true when a store still fails and the dialog now asks over `window`.
    bool askAboutUnsaved_(Gtk::Window& window);
    // A window is asked to close: the last one asks about unsaved stores first.
    bool onCloseRequest_(BrowserWindow& window);
    TabServices tabServices_();
    // The windows a launch opens, once per run, the last one shown taking `addresses`; false when
    // they are open already.
    bool openLaunchWindows_(const std::vector<std::string>& addresses = {});

    Options options_;
    std::vector<unsigned> signalSources_;
    std::unique_ptr<InstanceLock> lock_;
    bool refused_ = false;  // another process holds the data folder, or it cannot be used
    std::shared_ptr<AppEnvironment> environment_;
    std::unique_ptr<ThemeEngine> themeEngine_;
    ScopedConnection followDesktop_;  // the desktop's preference changing, to the theme engine
    std::unique_ptr<ThemeStyle> style_;
    bool openedMainWindow_ = false;
    // The run ends: windows close without asking, and each stays in the session for the next start.
    bool quitting_ = false;
    bool endedUnsaved_ = false;   // the run ended with a store still unsaved
    std::unique_ptr<UnsavedChangesDialog> unsavedDialog_;
    std::vector<std::unique_ptr<BrowserWindow>> windows_;
    // What each open window holds of its profile's website data (see PageFactory::holdSession).
    std::map<BrowserWindow*, std::shared_ptr<void>> sessionHolds_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nuvex
