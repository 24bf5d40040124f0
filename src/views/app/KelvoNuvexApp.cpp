#include "views/app/KelvoNuvexApp.h"

#include <glib-unix.h>
#include <glib.h>
#include <glibmm/main.h>

#include <algorithm>
#include <csignal>
#include <iostream>

#include "app/AppEnvironment.h"
#include "browser/SessionFile.h"
#include "design/DesktopAppearance.h"
#include "design/ThemeEngine.h"
#include "models/Profile.h"
#include "services/PersistenceService.h"
#include "util/InstanceLock.h"
#include "util/SaveMonitor.h"
#include "util/TerminalText.h"
#include "views/Icons.h"
#include "views/PopoverGuard.h"
#include "views/ThemeStyle.h"
#include "views/app/BrowserWindow.h"
#include "views/app/MenuCommands.h"
#include "views/app/UnsavedChangesDialog.h"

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
                       // Addresses given to a launch arrive as "open", here or in the running one.
                       Gio::Application::Flags::HANDLES_OPEN |
                           (options.instances == Instances::several ? Gio::Application::Flags::NON_UNIQUE
                                                                   : Gio::Application::Flags::DEFAULT_FLAGS)),
      options_(std::move(options)) {
    options_.dataDirectory = resolvedDataDirectory(options_.dataDirectory);
}

int KelvoNuvexApp::launch(int argc, char** argv) {
    const int status = run(argc, argv);
    return refused_ || endedUnsaved_ ? 1 : status;
}

KelvoNuvexApp::~KelvoNuvexApp() {
    alive_.reset();
    unsavedDialog_.reset();  // before the window it stands over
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
                std::cerr << TerminalText::shown(cannotUseDataFolderText(options_.dataDirectory, *claim.problem),
                                                 TerminalText::Lines::join)
                          << "\n";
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
    add_action(MenuCommands::of(Command::quit).name, [this] { requestQuit(); });

    // A polite request to end (SIGTERM from the session, Ctrl+C in a terminal) writes every store
    // as the menu's quit does, so no store loses a change it has not written yet; it never waits
    // for an answer about one that cannot be written, but ends the run with a failing status.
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
    unsavedDialog_.reset();
    // The stores' last try comes before the windows go: a session writer that still fails
    // forgets its failure when its window's tab manager is destroyed.
    const std::vector<SaveFailure> unsaved = lastTry_();
    if (!unsaved.empty()) {
        // Said first: each store's writer adds its own line, with the file and the reason, as it goes.
        endedUnsaved_ = true;
        std::string names;
        for (const SaveFailure& f : unsaved) names += (names.empty() ? "" : ", ") + SaveMonitor::describe(f.file);
        std::cerr << "kelvo-nuvex: quit with changes that could not be saved: " << names << "\n";
    }
    // The run is over and no window handler is active: each window's tab manager goes now, and
    // its session file writes what is pending before the stores are flushed too.
    windows_.clear();
    flushStores_();
    Gtk::Application::on_shutdown();
}

void KelvoNuvexApp::requestQuit() {
    if (auto* dialog = unsavedChangesDialog()) {
        dialog->present();
        return;
    }
    Gtk::Window* over = focusedWindow();
    if (!over && !browserWindows().empty()) over = browserWindows().front();
    if (over && askAboutUnsaved_(*over)) return;
    quitAll();
}

void KelvoNuvexApp::quitAll() {
    // Windows closed on the way out stay in the session: the next start brings every one back.
    quitting_ = true;
    if (unsavedDialog_) unsavedDialog_->hide();
    for (BrowserWindow* window : browserWindows()) {
        // A session save still waiting for its turn on the main loop is taken now.
        window->view().tabManager().saveSession();
        window->close();
    }
    quit();
}

UnsavedChangesDialog* KelvoNuvexApp::unsavedChangesDialog() {
    return unsavedDialog_ && unsavedDialog_->get_visible() ? unsavedDialog_.get() : nullptr;
}

std::vector<SaveFailure> KelvoNuvexApp::lastTry_() {
    for (BrowserWindow* window : browserWindows()) window->view().tabManager().saveSession();
    for (const auto& window : windows_) {
        if (SessionFile* session = window->view().tabManager().session()) session->flush();
    }
    flushStores_();
    // Only this data folder's stores: a process may run several applications (tests do).
    std::vector<SaveFailure> unsaved;
    for (SaveFailure& f : SaveMonitor::shared().failures()) {
        std::error_code ec;
        const auto folder = f.file.parent_path();
        if (folder == options_.dataDirectory || std::filesystem::equivalent(folder, options_.dataDirectory, ec))
            unsaved.push_back(std::move(f));
    }
    return unsaved;
}

bool KelvoNuvexApp::askAboutUnsaved_(Gtk::Window& window) {
    std::vector<SaveFailure> unsaved = lastTry_();
    if (unsaved.empty()) return false;
    // The one shown before is not in the middle of a handler now: it answered and hid long ago.
    unsavedDialog_ = std::make_unique<UnsavedChangesDialog>(
        window, unsaved, [this, alive = std::weak_ptr<bool>(alive_)](UnsavedChangesDialog::Answer answer) {
            if (!alive.lock()) return;
            // "Keep Trying" only closes the dialog: the stores go on retrying with their back-off
            // and the window's foot keeps saying so.
            if (answer == UnsavedChangesDialog::Answer::quitAnyway) quitAll();
        });
    unsavedDialog_->present();
    return true;
}

bool KelvoNuvexApp::onCloseRequest_(BrowserWindow& window) {
    if (quitting_) return false;
    if (auto* dialog = unsavedChangesDialog()) {
        dialog->present();
        return true;
    }
    for (BrowserWindow* other : browserWindows()) {
        if (other != &window) return false;  // not the last: the application goes on
    }
    return askAboutUnsaved_(window);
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
    // A later launch on the same data folder comes here through the bus and gets a window of its
    // own, which starts afresh.
    if (openLaunchWindows_()) return;
    BrowserWindow& window = openWindow(Profile::defaultProfile());
    PopoverGuard::leaveTo(GTK_WINDOW(window.gobj()));
    window.present();
}

bool KelvoNuvexApp::openLaunchWindows_(const std::vector<std::string>& addresses) {
    // The launch brings back the windows the session saved, up to kLaunchWindows, or opens one; the
    // menus offer no way to open another. Saved windows beyond those stay in the file for the
    // windows opened later.
    if (std::exchange(openedMainWindow_, true)) return false;
    // Held until the windows have joined it, so they share what it read.
    auto session = SessionFile::shared(SessionFile::fileFor(tabServices_().dataFolder, Profile::defaultProfile()));
    const std::size_t count = std::clamp<std::size_t>(session->unclaimedWindows(), 1, kLaunchWindows);
    std::vector<BrowserWindow*> opened;
    for (std::size_t i = 0; i < count; ++i) opened.push_back(&openWindow(Profile::defaultProfile()));
    // The addresses reach the window shown last before it first shows: they take the place of its
    // home tab, and its restored tabs stay placeholders.
    if (!addresses.empty()) opened.back()->view().openWhenShown(addresses);
    for (BrowserWindow* window : opened) window->present();
    return true;
}

void KelvoNuvexApp::on_open(const type_vec_files& files, const Glib::ustring&) {
    if (refused_) return;
    std::vector<std::string> addresses;
    for (const auto& file : files)
        if (file) addresses.push_back(file->get_uri());
    if (openLaunchWindows_(addresses)) return;
    // The addresses go to the window used last; private windows keep to themselves, so when only
    // those are open a new window takes them.
    BrowserWindow* target = nullptr;
    for (BrowserWindow* window : browserWindows()) {
        if (!window->view().profile().isPrivate) {
            target = window;
            break;
        }
    }
    if (!target) target = &openWindow(Profile::defaultProfile());
    target->view().openWhenShown(addresses);
    PopoverGuard::leaveTo(GTK_WINDOW(target->gobj()));
    target->present();
}

TabServices KelvoNuvexApp::tabServices_() {
    // The environment's services make real web views; a test swaps in its own pages.
    TabServices services = options_.tabs ? *options_.tabs : environment_->tabServices();
    // "Open Link in New Window": a window of the same profile, so a private window's link stays
    // private. The application outlives every window that can ask.
    services.openWindow = [this](const Profile& profile, const std::string& url) {
        BrowserWindow& window = openWindow(profile);
        window.view().openWhenShown({url});
        window.present();
    };
    return services;
}

BrowserWindow& KelvoNuvexApp::openWindow(const Profile& profile) {
    WindowServices services{*themeEngine_, environment_, tabServices_()};
    // Taken before the window makes its first page, so that page joins the private windows open now.
    std::shared_ptr<void> sessionHold = services.tabs.pages.holdSession(profile);
    auto owned = std::make_unique<BrowserWindow>(profile, std::move(services), options_.slots);
    BrowserWindow* window = owned.get();
    if (sessionHold) sessionHolds_.emplace(window, std::move(sessionHold));
    windows_.push_back(std::move(owned));
    add_window(*window);
    window->signal_close_request().connect([this, window] { return onCloseRequest_(*window); }, false);
    // A closed window leaves the application at once and is destroyed a turn later, outside its
    // own signal handlers; whatever is left goes with the application.
    window->signal_hide().connect([this, window] {
        remove_window(*window);
        // Let go now, not when the window is destroyed: a private window opened before then must
        // not find what this one kept, if it was the last private one.
        sessionHolds_.erase(window);
        // The user closed this window while another of its profile stays open: what it held is
        // not wanted back. The last one open keeps its tabs for the next start.
        if (!quitting_ && !window->view().profile().isPrivate) {
            const Uuid& profile = window->view().profile().id;
            auto windows = browserWindows();
            if (std::any_of(windows.begin(), windows.end(),
                            [&](BrowserWindow* other) { return other->view().profile().id == profile; }))
                window->view().tabManager().leaveSession();
        }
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
