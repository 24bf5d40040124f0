#include "browser/TabManager.h"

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
    if (!profile_.isPrivate)
        session_ = std::make_unique<SessionFile>(SessionFile::fileFor(services_.dataFolder, profile_));
}

TabManager::~TabManager() {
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
    made.onCreateTab = [this, id]() -> Page* {
        Tab* opener = tab(id);
        if (!opener) return nullptr;
        auto page = services_.pages.createRelated(opener->page());
        if (!page) return nullptr;
        Tab& popup = makeTab(std::move(page), id);
        insert(popup, Select::yes);
        return &popup.page();
    };
    made.onClose = [this, id] { closeTab(id); };
    // A navigation inside a tab changes what a restart should bring back.
    if (!profile_.isPrivate) made.url.changed().connect([this] { scheduleSave(); });
    if (opener) openers_[id] = *opener;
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

void TabManager::suspendInactiveTabs() {
    for (const auto& t : tabs_) {
        if (t->id() == activeTabID.get() || t->isSuspended.get() || !t->url.get()) continue;
        // A popup talking back through window.opener needs its opener's page alive.
        if (hasOpenPopup(t->id())) continue;
        t->suspend();
    }
}

void TabManager::saveSession() {
    savePending_ = false;
    if (!session_) return;
    SavedSession snapshot;
    std::optional<std::int64_t> active;
    for (const auto& t : tabs_) {
        // A suspended tab's page is its kept address, not the empty document it shows.
        std::optional<std::string> address =
            t->isSuspended.get() && t->suspendedURL() ? t->suspendedURL() : t->url.get();
        // A restored tab whose page never loaded shows no address, or the engine's empty document.
        if (!address || address->starts_with("about:blank")) {
            if (auto restored = restoredAddresses_.find(t->id()); restored != restoredAddresses_.end())
                address = restored->second;
        }
        if (!address) continue;
        if (t->id() == activeTabID.get()) active = static_cast<std::int64_t>(snapshot.tabs.size());
        snapshot.tabs.push_back(SavedTab{*address, t->isPinned.get()});
    }
    snapshot.activeIndex = active.value_or(0);
    session_->save(snapshot);
}

void TabManager::scheduleSave() {
    if (!session_ || savePending_) return;
    savePending_ = true;
    services_.queue.post([weak = std::weak_ptr<TabManager*>(alive_)] {
        if (auto manager = weak.lock(); manager && (*manager)->savePending_) (*manager)->saveSession();
    });
}

void TabManager::restoreSessionOrOpenHome() {
    if (!tabs_.empty()) return;
    std::optional<SavedSession> saved = session_ ? session_->load() : std::nullopt;
    if (!saved || saved->tabs.empty()) {
        newTab(std::nullopt, Select::yes);
        return;
    }
    for (const auto& entry : saved->tabs) {
        Tab& t = makeTab(services_.pages.create(profile_), std::nullopt);
        t.isPinned.set(entry.pinned);
        if (url::parse(entry.url)) {
            restoredAddresses_[t.id()] = entry.url;
            t.unsuspendIfNeeded();
            t.load(entry.url);
        }
    }
    std::size_t index = saved->activeIndex >= 0 && static_cast<std::size_t>(saved->activeIndex) < tabs_.size()
                            ? static_cast<std::size_t>(saved->activeIndex)
                            : 0;
    tabsChanged_.emit();
    activeTabID.set(tabs_[index]->id());
    suspendInactiveTabs();
    // The tabs learn their addresses from the engine a turn later, and a tab without one is never
    // suspended: without a second pass every page of the session would keep running.
    services_.queue.post([weak = std::weak_ptr<TabManager*>(alive_)] {
        if (auto manager = weak.lock()) (*manager)->suspendInactiveTabs();
    });
}

}  // namespace nuvex
