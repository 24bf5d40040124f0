#pragma once

#include <sigc++/signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/DownloadManager.h"
#include "browser/SessionFile.h"
#include "browser/Tab.h"
#include "models/Profile.h"
#include "util/Date.h"
#include "util/Published.h"
#include "util/ScopedConnection.h"

namespace nuvex {

class HistoryService;
class MainQueue;
class PageFactory;
class SearchSite;

// What a window's tab manager is built on; production and tests differ only here.
struct TabServices {
    PageFactory& pages;
    MainQueue& queue;
    std::function<std::unique_ptr<AIService>()> makeAI;
    // Where session files live (the application-data directory).
    std::filesystem::path dataFolder;
    const SearchSite& site;
    std::filesystem::path downloadsFolder = DownloadManager::defaultFolder();
    // When a tab became inactive, and a repeating timer that looks for tabs idle long enough to be
    // suspended; none means the main loop's timer. Tests drive both by hand.
    Clock clock = systemClock();
    using Timer = std::function<sigc::connection(std::chrono::milliseconds delay, sigc::slot<void()> fire)>;
    Timer timer = {};
    // Opens a new window of a profile on an address; none opens the address in a new tab instead.
    std::function<void(const Profile& profile, const std::string& url)> openWindow = {};
};

enum class Select { no, yes };

// One window's tabs: their order, the active one, pinning, suspension of inactive tabs, the
// window's downloads, and the session file rewritten after each change.
//
// A tab is suspended once it has been inactive for kSuspendAfter, unless it is the tab the user
// just left, has a page-opened window talking back to it, or its page holds typed form text or
// plays media. Suspension releases the page's view and web process and keeps the user's place.
class TabManager {
public:
    static constexpr std::chrono::minutes kSuspendAfter{5};

    TabManager(Profile profile, HistoryService* history, TabServices services);
    ~TabManager();
    TabManager(const TabManager&) = delete;
    TabManager& operator=(const TabManager&) = delete;

    const std::vector<std::unique_ptr<Tab>>& tabs() const { return tabs_; }
    // Emitted after every change of the list: insertion, removal, reordering.
    sigc::signal<void()>& tabsChanged() { return tabsChanged_; }

    // Changed through selectTab() and closeTab(): a write of its own skips resuming the tab,
    // suspending the others and saving the session.
    Published<std::optional<Uuid>> activeTabID;
    Tab* activeTab() const;
    Tab* tab(const Uuid& id) const;

    const Profile& profile() const { return profile_; }
    DownloadManager& downloads() { return downloads_; }
    const std::string& homeURL() const;

    // Where finished navigations are recorded; none for private windows. Tabs made while none is
    // set never record, even after one is given. The service outlives every window.
    HistoryService* history() const { return history_; }
    void setHistory(HistoryService* history) { history_ = history; }

    // The session file, shared with the profile's other windows; none for a private profile.
    SessionFile* session() { return session_.get(); }

    // Appends a tab and loads `url`, or the home page.
    Tab& newTab(const std::optional<std::string>& url, Select select);
    void closeTab(const Uuid& id);
    void selectTab(int index);
    // What a tab bar does when a tab is clicked.
    void selectTab(const Uuid& id);
    void togglePin(const Uuid& id);
    // Suspends every inactive tab that has been idle for kSuspendAfter, or was only woken while
    // inactive, and may lose its page now. The pages are asked first, so a suspension may come a
    // moment later.
    void suspendInactiveTabs();
    // Keeps a tab from being suspended for as long as the returned hold lives, as a comparison of
    // tabs does while it wakes and reads them. Once the last hold on a tab goes, the next look may
    // suspend it again; a hold may outlive the manager.
    std::shared_ptr<void> holdAwake(const Uuid& id);

    void saveSession();
    // Opens each address in a tab of its own after the others. The last one is shown and loaded;
    // the others wait as placeholders, without a page, until they are chosen. Each one's first
    // load is a visit.
    void openAddresses(const std::vector<std::string>& addresses);
    // Brings back the saved window this one took when it opened, or opens one home tab. Addresses
    // open as openAddresses() opens them, in place of the home tab or after the restored tabs,
    // which then stay placeholders until chosen.
    void restoreSessionOrOpenHome(const std::vector<std::string>& addresses = {});
    // The user closed the window for good: its tabs leave the session and are saved no more.
    void leaveSession();

private:
    Tab& makeTab(std::unique_ptr<Page> page, std::optional<Uuid> opener);
    // A tab without a page that keeps `address` until it is shown; an address that does not parse
    // gives an empty tab.
    Tab& makePlaceholder(const std::string& address, const std::optional<std::string>& title,
                         Tab::Placeholder kind);
    void insert(Tab& tab, Select select);
    enum class Save { always, ifChanged };
    void save(Save when);
    void activate(const Uuid& id);
    void scheduleSave();
    bool hasOpenPopup(const Uuid& opener) const;
    bool maySuspend(const Tab& tab) const;
    void activeChanged();
    void armSuspendTimer();

    Profile profile_;
    HistoryService* history_;
    TabServices services_;
    DownloadManager downloads_;
    std::shared_ptr<SessionFile> session_;
    SessionFile::WindowID sessionWindow_ = 0;
    // The saved tabs this window is to bring back; until it has, the file keeps them as they were.
    std::optional<SavedSession> toRestore_;
    std::vector<std::unique_ptr<Tab>> tabs_;
    std::map<Uuid, Uuid> openers_;  // a page-opened tab -> the tab that opened it
    // The saved address of each restored tab: after a first load fails the engine shows an empty
    // document, and a restart without a network must not drop the tab from the next session.
    std::map<Uuid, std::string> restoredAddresses_;
    sigc::signal<void()> tabsChanged_;
    bool savePending_ = false;
    std::optional<SavedSession> lastSaved_;  // this window's tabs as last handed to the file
    // Idle tracking: the tab shown now, the one shown before it, when each tab stopped being shown,
    // and the tabs whose pages are being asked whether they may be released.
    std::optional<Uuid> shown_, justLeft_;
    std::map<Uuid, Date> inactiveSince_;
    std::set<Uuid> asking_;
    // Suspended tabs woken while inactive (to be read for the assistant): they go back to sleep at
    // the next look, whatever their idle time.
    std::set<Uuid> wokenInactive_;
    // One entry per hold on a tab's page.
    std::multiset<Uuid> heldAwake_;
    ScopedConnection activeConnection_, suspendTimer_;
    std::shared_ptr<TabManager*> alive_;
};

}  // namespace nuvex
