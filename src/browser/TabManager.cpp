#include "browser/TabManager.h"

#include <glibmm/main.h>

#include <algorithm>

#include "browser/MainQueue.h"
#include "browser/SearchSite.h"
#include "browser/Url.h"
#include "features/HistoryService.h"

namespace nuvex {

TabManager::TabManager(Profile profile, HistoryService* history, TabServices services)
    : profile_(std::move(profile)),
      history_(history),
      services_(std::move(services)),
      downloads_(services_.downloadsFolder),
      alive_(std::make_shared<TabManager*>(this)) {
    if (!profile_.isPrivate) {
        session_ = SessionFile::shared(SessionFile::fileFor(services_.dataFolder, profile_));
        SessionFile::Joined joined = session_->join();
        sessionWindow_ = joined.id;
        toRestore_ = std::move(joined.restore);
    }
    activeConnection_ = activeTabID.changed().connect([this] { activeChanged(); });
    armSuspendTimer();
}

TabManager::~TabManager() {
    suspendTimer_ = sigc::connection();
    alive_.reset();
    for (auto& tab : tabs_) tab->close();
}

const std::string& TabManager::homeURL() const {
    return services_.site.homeURL();
}

Tab* TabManager::tab(const Uuid& id) const {
    for (const auto& t : tabs_)
        if (t->id() == id) return t.get();
    return nullptr;
}

Tab* TabManager::activeTab() const {
    const auto& id = activeTabID.get();
    return id ? tab(*id) : nullptr;
}

Tab& TabManager::makeTab(std::unique_ptr<Page> page, std::optional<Uuid> opener) {
    auto owned =
        std::make_unique<Tab>(profile_, std::move(page), services_.makeAI(), services_.queue, services_.site);
    Tab& made = *owned;
    made.downloadManager = &downloads_;
    if (!profile_.isPrivate && history_) {
        made.onDidFinishNavigation = [history = history_](const std::string& url, const std::string& title) {
            history->record(url, title);
        };
    }
    const Uuid id = made.id();
    made.onCreateTab = [this, id](const std::string& url) -> Page* {
        Tab* opener = tab(id);
        if (!opener) return nullptr;
        auto page = services_.pages.createRelated(opener->page());
        if (!page) return nullptr;
        Tab& popup = makeTab(std::move(page), id);
        popup.expect(url);
        insert(popup, Select::yes);
        return &popup.page();
    };
    made.onClose = [this, id] { closeTab(id); };
    made.onOpenInNewWindow = [this](const std::string& url) {
        if (services_.openWindow)
            services_.openWindow(profile_, url);
        else
            newTab(url, Select::yes);
    };
    // A navigation inside a tab changes what a restart should bring back, and so does the title its
    // page gives: a save at the commit finds none yet, and a crash must not keep that.
    if (!profile_.isPrivate) {
        made.url.changed().connect([this] { scheduleSave(); });
        made.title.changed().connect([this] { scheduleSave(); });
    }
    made.isSuspended.changed().connect([this, id] {
        Tab* t = tab(id);
        if (t && t->isSuspended.get())
            wokenInactive_.erase(id);
        else if (t && activeTabID.get() != id)
            wokenInactive_.insert(id);
    });
    if (opener) openers_[id] = *opener;
    inactiveSince_[id] = services_.clock();
    tabs_.push_back(std::move(owned));
    return made;
}

void TabManager::insert(Tab& tab, Select select) {
    tabsChanged_.emit();
    if (select == Select::yes || !activeTabID.get()) {
        activeTabID.set(tab.id());
        suspendInactiveTabs();
    }
    saveSession();
}

Tab& TabManager::newTab(const std::optional<std::string>& url, Select select) {
    Tab& tab = makeTab(services_.pages.create(profile_), std::nullopt);
    insert(tab, select);
    tab.unsuspendIfNeeded();
    tab.load(url.value_or(homeURL()));
    return tab;
}

void TabManager::closeTab(const Uuid& id) {
    auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& t) { return t->id() == id; });
    if (it == tabs_.end()) return;
    std::size_t index = static_cast<std::size_t>(it - tabs_.begin());
    bool wasActive = activeTabID.get() == id;
    std::unique_ptr<Tab> closing = std::move(*it);
    tabs_.erase(it);
    openers_.erase(id);
    restoredAddresses_.erase(id);
    inactiveSince_.erase(id);
    asking_.erase(id);
    wokenInactive_.erase(id);
    std::erase_if(openers_, [&](const auto& entry) { return entry.second == id; });

    // Torn down now, released a turn later: the close may come from inside the page's own signal.
    closing->close();
    services_.queue.post([tab = std::shared_ptr<Tab>(std::move(closing))] {});

    if (wasActive) {
        Tab* next = nullptr;
        if (index < tabs_.size())
            next = tabs_[index].get();
        else if (index > 0 && index - 1 < tabs_.size())
            next = tabs_[index - 1].get();
        activeTabID.set(next ? std::optional<Uuid>(next->id()) : std::nullopt);
        if (next) next->unsuspendIfNeeded();
    }
    tabsChanged_.emit();
    if (tabs_.empty()) newTab(std::nullopt, Select::yes);
    saveSession();
}

void TabManager::activate(const Uuid& id) {
    activeTabID.set(id);
    if (Tab* active = activeTab()) active->unsuspendIfNeeded();
    suspendInactiveTabs();
    saveSession();
}

void TabManager::selectTab(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= tabs_.size()) return;
    activate(tabs_[static_cast<std::size_t>(index)]->id());
}

void TabManager::selectTab(const Uuid& id) {
    if (!tab(id)) return;
    activate(id);
}

void TabManager::togglePin(const Uuid& id) {
    Tab* t = tab(id);
    if (!t) return;
    t->isPinned.set(!t->isPinned.get());
    std::stable_partition(tabs_.begin(), tabs_.end(), [](const auto& tab) { return tab->isPinned.get(); });
    tabsChanged_.emit();
    saveSession();
}

bool TabManager::hasOpenPopup(const Uuid& opener) const {
    return std::any_of(openers_.begin(), openers_.end(),
                       [&](const auto& entry) { return entry.second == opener; });
}

void TabManager::activeChanged() {
    const std::optional<Uuid>& now = activeTabID.get();
    if (now == shown_) return;
    // A closed tab is no tab to come back to: the one left before it still is.
    if (shown_ && tab(*shown_)) {
        justLeft_ = shown_;
        inactiveSince_[*shown_] = services_.clock();
    }
    shown_ = now;
    if (now) wokenInactive_.erase(*now);
}

void TabManager::armSuspendTimer() {
    // Looking ten times per idle period suspends a tab at most a tenth of it late.
    constexpr auto every = std::chrono::duration_cast<std::chrono::milliseconds>(kSuspendAfter) / 10;
    auto fire = [this] { suspendInactiveTabs(); };
    if (services_.timer) {
        suspendTimer_ = services_.timer(every, fire);
    } else {
        suspendTimer_ = Glib::signal_timeout().connect_seconds(
            [fire] {
                fire();
                return true;
            },
            static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(every).count()));
    }
}

std::shared_ptr<void> TabManager::holdAwake(const Uuid& id) {
    heldAwake_.insert(id);
    class Hold {
    public:
        Hold(std::weak_ptr<TabManager*> manager, Uuid id)
            : manager_(std::move(manager)), id_(std::move(id)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() {
            if (auto alive = manager_.lock()) {
                auto& held = (*alive)->heldAwake_;
                if (auto it = held.find(id_); it != held.end()) held.erase(it);
            }
        }

    private:
        std::weak_ptr<TabManager*> manager_;
        Uuid id_;
    };
    return std::make_shared<Hold>(alive_, id);
}

bool TabManager::maySuspend(const Tab& t) const {
    if (t.isClosed() || t.isSuspended.get() || !t.url.get() || t.id() == activeTabID.get()) return false;
    if (heldAwake_.count(t.id())) return false;
    // A popup talking back through window.opener needs its opener's page alive.
    if (hasOpenPopup(t.id())) return false;
    if (wokenInactive_.count(t.id())) return true;
    // The tab the user just left is the one most likely wanted back at once.
    if (t.id() == justLeft_) return false;
    auto since = inactiveSince_.find(t.id());
    if (since == inactiveSince_.end()) return false;
    constexpr double idle = std::chrono::duration<double>(kSuspendAfter).count();
    return services_.clock().secondsSince(since->second) >= idle;
}

void TabManager::suspendInactiveTabs() {
    for (const auto& t : tabs_) {
        if (asking_.count(t->id()) || !maySuspend(*t)) continue;
        const Uuid id = t->id();
        asking_.insert(id);
        t->page().checkBusy([weak = std::weak_ptr<TabManager*>(alive_), id](bool busy) {
            auto manager = weak.lock();
            if (!manager) return;
            TabManager& m = **manager;
            m.asking_.erase(id);
            // The answer may come after the tab was shown, closed or suspended.
            Tab* asked = m.tab(id);
            if (!busy && asked && m.maySuspend(*asked)) asked->suspend();
        });
    }
}

void TabManager::saveSession() {
    save(Save::always);
}

void TabManager::save(Save when) {
    savePending_ = false;
    if (!session_) return;
    // A window still waiting to bring its saved tabs back would only erase them.
    if (toRestore_ && tabs_.empty()) return;
    SavedSession snapshot;
    std::optional<std::int64_t> active;
    for (const auto& t : tabs_) {
        // A suspended tab's page is its kept address, not the empty document it shows; a tab whose
        // address is not mirrored yet is saved with the one it is loading.
        std::optional<std::string> address = t->address();
        // A restored tab whose page never loaded shows no address, or the engine's empty document.
        if (!address || address->starts_with("about:blank")) {
            if (auto restored = restoredAddresses_.find(t->id()); restored != restoredAddresses_.end())
                address = restored->second;
        }
        if (!address) continue;
        if (t->id() == activeTabID.get()) active = static_cast<std::int64_t>(snapshot.tabs.size());
        snapshot.tabs.push_back(SavedTab{*address, t->isPinned.get(), t->keptTitle()});
    }
    snapshot.activeIndex = active.value_or(0);
    // Most changes of a title leave what is kept as it was (a host shown, the title of a page
    // being left): the file is written again only for a change of its own.
    if (when == Save::ifChanged && snapshot == lastSaved_) return;
    lastSaved_ = snapshot;
    session_->save(sessionWindow_, snapshot);
}

void TabManager::leaveSession() {
    if (!session_) return;
    session_->drop(sessionWindow_);
    session_.reset();
}

void TabManager::scheduleSave() {
    if (!session_ || savePending_) return;
    savePending_ = true;
    services_.queue.post([weak = std::weak_ptr<TabManager*>(alive_)] {
        if (auto manager = weak.lock(); manager && (*manager)->savePending_)
            (*manager)->save(Save::ifChanged);
    });
}

Tab& TabManager::makePlaceholder(const std::string& address, const std::optional<std::string>& title,
                                 Tab::Placeholder kind) {
    Tab& t = makeTab(services_.pages.createReleased(profile_), std::nullopt);
    if (url::parse(address)) {
        restoredAddresses_[t.id()] = address;
        t.suspendAsPlaceholder(address, title, kind);
    }
    return t;
}

void TabManager::openAddresses(const std::vector<std::string>& addresses) {
    if (addresses.empty()) return;
    // However many there are, one page is built: a view and a web process each would exhaust the
    // machine and the display long before a few hundred.
    for (std::size_t i = 0; i + 1 < addresses.size(); ++i)
        makePlaceholder(addresses[i], std::nullopt, Tab::Placeholder::handedIn);
    newTab(addresses.back(), Select::yes);
}

void TabManager::restoreSessionOrOpenHome(const std::vector<std::string>& addresses) {
    if (!tabs_.empty()) {
        openAddresses(addresses);
        return;
    }
    std::optional<SavedSession> saved = std::exchange(toRestore_, std::nullopt);
    if (!saved || saved->tabs.empty()) {
        if (addresses.empty())
            newTab(std::nullopt, Select::yes);
        else
            openAddresses(addresses);
        return;
    }
    // Every restored tab starts as a placeholder without a view or a web process; only the active
    // one is brought to life, the others when they are first shown.
    for (const auto& entry : saved->tabs)
        makePlaceholder(entry.url, entry.title, Tab::Placeholder::restored).isPinned.set(entry.pinned);
    std::size_t index = saved->activeIndex >= 0 && static_cast<std::size_t>(saved->activeIndex) < tabs_.size()
                            ? static_cast<std::size_t>(saved->activeIndex)
                            : 0;
    tabsChanged_.emit();
    activeTabID.set(tabs_[index]->id());
    // A tab opened on an address is the one shown: the restored one stays a placeholder till chosen.
    if (addresses.empty())
        tabs_[index]->unsuspendIfNeeded();
    else
        openAddresses(addresses);
}

}  // namespace nuvex
