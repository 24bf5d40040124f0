#pragma once

#include <gtkmm/application.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "browser/TabManager.h"
#include "views/browser/WindowSlots.h"

namespace nuvex {

class AppEnvironment;
class BrowserWindow;
class ThemeEngine;
class ThemeStyle;

// The windowed application: one environment and one theme engine for the whole process, normal
// and private browser windows, the menu bar with its keys, and an end when the last window closes.
class KelvoNuvexApp : public Gtk::Application {
public:
    // What differs between the real application and one under test.
    struct Options {
        // Where the stores and the theme file live; the application-data directory when empty.
        std::filesystem::path dataDirectory;
        // How windows make their tabs; the environment's real web views when none.
        std::optional<TabServices> tabs;
        WindowSlots slots = WindowSlots::standard();
    };

    static Glib::RefPtr<KelvoNuvexApp> create();
    static Glib::RefPtr<KelvoNuvexApp> create(Options options);
    ~KelvoNuvexApp() override;

    // Opens a browser window for a profile; a private profile gets a private window.
    BrowserWindow& openWindow(const Profile& profile);

    // Built on start-up; valid from then until the application object goes.
    AppEnvironment& environment() { return *environment_; }
    ThemeEngine& themeEngine() { return *themeEngine_; }
    std::vector<BrowserWindow*> browserWindows();
    // The window that menu commands and keys act on: the one focused last.
    BrowserWindow* focusedWindow();

    // "Quit", SIGTERM and SIGINT: closes every window, writes every store and ends the run.
    void quitAll();

protected:
    explicit KelvoNuvexApp(Options options);
    void on_startup() override;
    void on_activate() override;
    void on_shutdown() override;

private:
    void flushStores_();

    Options options_;
    std::vector<unsigned> signalSources_;
    std::shared_ptr<AppEnvironment> environment_;
    std::unique_ptr<ThemeEngine> themeEngine_;
    std::unique_ptr<ThemeStyle> style_;
    bool openedMainWindow_ = false;
    std::vector<std::unique_ptr<BrowserWindow>> windows_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nuvex
