#include "views/app/KelvoNuvexApp.h"

#include <glib-unix.h>
#include <glib.h>
#include <glibmm/main.h>

#include <csignal>
#include <iostream>

#include "app/AppEnvironment.h"
#include "design/DesktopAppearance.h"
#include "design/ThemeEngine.h"
#include "models/Profile.h"
#include "services/PersistenceService.h"
#include "util/InstanceLock.h"
#include "views/Icons.h"
#include "views/ThemeStyle.h"
#include "views/app/BrowserWindow.h"
#include "views/app/MenuCommands.h"

namespace nuvex {

namespace {

constexpr const char* kApplicationID = "org.kelvo.Nuvex";

std::filesystem::path resolvedDataDirectory(std::filesystem::path folder) {
    if (folder.empty()) folder = PersistenceService::shared().rootDirectory();
    std::error_code ec;
    auto normal = std::filesystem::weakly_canonical(folder, ec);
    return ec ? folder.lexically_normal() : normal;
}

}  // namespace

std::string KelvoNuvexApp::applicationID(const std::filesystem::path& dataDirectory) {
    // A bus name element is letters, digits and "_" and must not start with a digit.
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, dataDirectory.c_str(), -1);
    std::string id = std::string(kApplicationID) + ".d" + std::string(digest, 16);
    g_free(digest);
    return id;
}

std::string KelvoNuvexApp::cannotUseDataFolderText(const std::filesystem::path& folder,
                                                   const std::string& reason) {
    return "Cannot use the data folder " + folder.string() + ": " + reason + ".";
}

Glib::RefPtr<KelvoNuvexApp> KelvoNuvexApp::create() {
    return create(Options{});
}

Glib::RefPtr<KelvoNuvexApp> KelvoNuvexApp::create(Options options) {
    return Glib::make_refptr_for_instance<KelvoNuvexApp>(new KelvoNuvexApp(std::move(options)));
}

KelvoNuvexApp::KelvoNuvexApp(Options options)
    : Gtk::Application(applicationID(resolvedDataDirectory(options.dataDirectory)),
                       options.instances == Instances::several ? Gio::Application::Flags::NON_UNIQUE
                                                               : Gio::Application::Flags::DEFAULT_FLAGS),
      options_(std::move(options)) {
    options_.dataDirectory = resolvedDataDirectory(options_.dataDirectory);
}

int KelvoNuvexApp::launch(int argc, char** argv) {
    const int status = run(argc, argv);
    return refused_ ? 1 : status;
}

KelvoNuvexApp::~KelvoNuvexApp() {
    alive_.reset();
    for (auto& window : windows_) {
        if (window->get_application()) remove_window(*window);
    }
    windows_.clear();
}

void KelvoNuvexApp::on_startup() {
    Gtk::Application::on_startup();
    // Start-up runs only in the process that the bus (if any) made the primary one. Where there is
    // no bus, or another session's process holds the folder, the lock keeps this one off its files.
    if (options_.instances == Instances::onePerDataFolder) {
        auto claim = InstanceLock::claim(options_.dataDirectory);
        lock_ = std::move(claim.lock);
        if (!lock_) {
            refused_ = true;
            // A folder that cannot hold the lock is a problem of its own, not a running browser.
            if (claim.problem)
                std::cerr << cannotUseDataFolderText(options_.dataDirectory, *claim.problem) << "\n";
            else
                std::cerr << kAlreadyRunning << "\n";
            return;
        }
    }
    std::shared_ptr<SystemAppearance> appearance = options_.appearance;
    if (!appearance) appearance = std::make_shared<DesktopAppearance>();
    environment_ = std::make_shared<AppEnvironment>(options_.dataDirectory, std::move(appearance));
    themeEngine_ = std::make_unique<ThemeEngine>(options_.dataDirectory, Profile::defaultProfile());
    // While the profile matches the system, the desktop's preference picks the theme: now, so the
    // first window opens in it, and on each change (the portal's first answer may come later),
    // recolouring every open window. Nothing is written while the theme stays the same.
    themeEngine_->followSystem(environment_->appearance().current());
    followDesktop_ = environment_->appearance().signalChanged().connect(
        [this] { themeEngine_->followSystem(environment_->appearance().current()); });
    style_ = std::make_unique<ThemeStyle>(*themeEngine_);
    icons::ensureRegistered();

    set_menubar(MenuCommands::menuBar());
    for (const MenuCommand& c : MenuCommands::all()) {
        set_accels_for_action(c.detailedName(),
                              std::vector<Glib::ustring>(c.accelerators.begin(), c.accelerators.end()));
    }
    add_action(MenuCommands::of(Command::newPrivateWindow).name,
               [this] { openWindow(Profile::privateProfile()).present(); });
    add_action(MenuCommands::of(Command::quit).name, [this] { quitAll(); });

    // A polite request to end (SIGTERM from the session, Ctrl+C in a terminal) quits as the menu
    // does, so no store loses a change it has not written yet.
    for (int signal : {SIGTERM, SIGINT}) {
        signalSources_.push_back(g_unix_signal_add(
            signal,
            +[](gpointer self) -> gboolean {
                static_cast<KelvoNuvexApp*>(self)->quitAll();
                return G_SOURCE_CONTINUE;
            },
            this));
    }
}

void KelvoNuvexApp::on_shutdown() {
    for (guint source : signalSources_) g_source_remove(source);
    signalSources_.clear();
    followDesktop_.disconnect();
    // The run is over and no window handler is active: each window's tab manager goes now, and
    // its session file writes what is pending before the stores are flushed too.
    windows_.clear();
    flushStores_();
    Gtk::Application::on_shutdown();
}

void KelvoNuvexApp::quitAll() {
    for (BrowserWindow* window : browserWindows()) {
        // A session save still waiting for its turn on the main loop is taken now.
        window->view().tabManager().saveSession();
        window->close();
    }
    quit();
}

void KelvoNuvexApp::flushStores_() {
    if (environment_) {
        environment_->bookmarks().flush();
        environment_->history().flush();
    }
    if (themeEngine_) themeEngine_->flush();
}

void KelvoNuvexApp::on_activate() {
    if (refused_) return;  // no window holds the application: it ends at once
    // One main window at launch; the menus offer no way to open another. A later launch on the
    // same data folder comes here through the bus and gets a window of its own.
    if (openedMainWindow_) {
        openWindow(Profile::defaultProfile()).present();
        return;
    }
    openedMainWindow_ = true;
    openWindow(Profile::defaultProfile()).present();
}

BrowserWindow& KelvoNuvexApp::openWindow(const Profile& profile) {
    // The environment's services make real web views; a test swaps in its own pages.
    TabServices tabs = options_.tabs ? *options_.tabs : environment_->tabServices();
    WindowServices services{*themeEngine_, environment_, tabs};
    auto owned = std::make_unique<BrowserWindow>(profile, std::move(services), options_.slots);
    BrowserWindow* window = owned.get();
    windows_.push_back(std::move(owned));
    add_window(*window);
    // A closed window leaves the application at once and is destroyed a turn later, outside its
    // own signal handlers; whatever is left goes with the application.
    window->signal_hide().connect([this, window] {
        remove_window(*window);
        Glib::signal_idle().connect_once([this, window, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.lock()) return;
            std::erase_if(windows_, [window](const auto& w) { return w.get() == window; });
        });
    });
    return *window;
}

std::vector<BrowserWindow*> KelvoNuvexApp::browserWindows() {
    std::vector<BrowserWindow*> out;
    for (Gtk::Window* w : get_windows()) {
        if (auto* b = dynamic_cast<BrowserWindow*>(w)) out.push_back(b);
    }
    return out;
}

BrowserWindow* KelvoNuvexApp::focusedWindow() {
    return dynamic_cast<BrowserWindow*>(get_active_window());
}

}  // namespace nuvex
