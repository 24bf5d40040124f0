/*
 * Test doubles for what AISidebarController drives: tabs, pages, models, API keys, the window's
 * mailboxes and a timer. PanelTabs owns each PanelTab through a shared pointer, and each call to
 * `activePage` or `pages` wraps it in a new PanelPage that holds only a weak pointer. A page whose
 * tab has gone therefore answers as empty: no runner, no address, and a "gone" extraction. The
 * test sets PanelTab fields and emits its signals itself, then reads the counters the controller's
 * calls leave behind. Extractions answer on a later idle turn of the GLib main loop, or wait in a
 * queue until the test answers them.
 */
#pragma once

#include <glibmm/main.h>
#include <sigc++/signal.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/AIService.h"
#include "providers/OpenAICompatibleClient.h"
#include "viewmodels/AISidebarController.h"

// Doubles of what the AI side panel drives: tabs with real runners, models, keys and the window's
// hand-over mailboxes, all steered by the test.
namespace nuvex::test {

// A browser tab as the panel sees it: a runner, an address, suspension and a page that the test
// hands out when it chooses.
struct PanelTab {
    // The production client over loopback: the model's custom base address points at the fake.
    AIService ai{[](const AIModel& model) -> std::unique_ptr<ProviderClient> {
        // Each call of the factory builds a new client from the model's provider alone.
        return std::make_unique<OpenAICompatibleClient>(model.provider);
    }};
    std::optional<std::string> address;
    // The address of a suspended tab; `resume` moves it into `address` and clears it.
    std::optional<std::string> keptAddress;
    // The title its tab chip shows.
    std::string title;
    bool loading = false;
    // The document of a load under way is still coming.
    bool arriving = false;
    // Counts only the resumes that found a kept address.
    int resumes = 0;
    // Holds that keep the tab from being suspended.
    std::shared_ptr<int> awakeHolds = std::make_shared<int>(0);
    int extractions = 0;
    int cancels = 0;
    sigc::signal<void()> loadEnded;
    // The tab went to another page.
    sigc::signal<void()> pageChanged;
    // What the next extraction answers; absent keeps the answer waiting in `waiting`.
    std::optional<Result<PageContext>> answer;
    // Callbacks of extractions made while `answer` was empty, oldest first.
    std::deque<std::function<void(Result<PageContext>)>> waiting;

    // There must be at least one waiting callback. The oldest one gets the result right away,
    // inside this call, not on an idle turn.
    void finishWaiting(Result<PageContext> result) {
        auto done = std::move(waiting.front());
        waiting.pop_front();
        done(std::move(result));
    }
};

class PanelPage : public AISidebarController::Page {
public:
    // A weak pointer, so a page never keeps its tab alive.
    explicit PanelPage(std::weak_ptr<PanelTab> tab) : tab_(std::move(tab)) {}
    AIService* runner() override {
        auto tab = tab_.lock();
        return tab ? &tab->ai : nullptr;
    }
    std::optional<std::string> address() const override {
        auto tab = tab_.lock();
        return tab ? tab->address : std::nullopt;
    }
    std::optional<std::string> suspendedAddress() const override {
        auto tab = tab_.lock();
        return tab ? tab->keptAddress : std::nullopt;
    }
    std::string title() const override {
        auto tab = tab_.lock();
        return tab ? tab->title : std::string();
    }
    bool isLoading() const override {
        auto tab = tab_.lock();
        return tab && tab->loading;
    }
    void resume() override {
        auto tab = tab_.lock();
        if (!tab || !tab->keptAddress) return;
        ++tab->resumes;
        // The tab now shows the kept address and counts as loading. It stays loading until the
        // test clears `loading`; no `loadEnded` is emitted here.
        tab->address = std::exchange(tab->keptAddress, std::nullopt);
        tab->loading = true;
    }
    std::shared_ptr<void> keepAwake() override {
        auto tab = tab_.lock();
        if (!tab) return nullptr;
        ++*tab->awakeHolds;
        // The handle owns no object; its deleter lowers the shared count. For example, two handles
        // make the count 2, and dropping one brings it back to 1.
        return std::shared_ptr<void>(nullptr, [count = tab->awakeHolds](void*) { --*count; });
    }
    sigc::connection onLoadEnded(sigc::slot<void()> ended) override {
        auto tab = tab_.lock();
        return tab ? tab->loadEnded.connect(std::move(ended)) : sigc::connection();
    }
    // A new tab and an emptied one show no page.
    bool showsPage() const override {
        auto tab = tab_.lock();
        // For example, an empty address or "about:blank" shows no page, and neither does a tab
        // with no address at all.
        return tab && tab->address && !tab->address->empty() && !tab->address->starts_with("about:");
    }
    bool isArriving() const override {
        auto tab = tab_.lock();
        return tab && tab->arriving;
    }
    sigc::connection onPageChanged(sigc::slot<void()> changed) override {
        auto tab = tab_.lock();
        return tab ? tab->pageChanged.connect(std::move(changed)) : sigc::connection();
    }
    void cancelReads() override {
        if (auto tab = tab_.lock()) ++tab->cancels;
    }
    void extract(std::function<void(Result<PageContext>)> done) override {
        auto tab = tab_.lock();
        if (!tab) {
            // Even for a gone tab the failure arrives on a later main-loop turn, never inside
            // `extract`.
            Glib::signal_idle().connect_once([done] { done(Result<PageContext>::failure("gone")); });
            return;
        }
        ++tab->extractions;
        // The answer is copied when `extract` is called, so changing `answer` afterwards affects
        // only later extractions.
        if (tab->answer) {
            // Answers arrive on a later main-loop turn, as the web view's do.
            Glib::signal_idle().connect_once([done, answer = *tab->answer] { done(answer); });
        } else {
            // No answer is set: the callback waits until the test calls `finishWaiting`.
            tab->waiting.push_back(std::move(done));
        }
    }

private:
    std::weak_ptr<PanelTab> tab_;
};

class PanelTabs : public AISidebarController::Tabs {
public:
    std::vector<std::shared_ptr<PanelTab>> tabs;
    // An index into `tabs`; any value at or past the end means there is no active page.
    std::size_t active = 0;
    int suspendCalls = 0;
    sigc::signal<void()> activeChanged;

    std::shared_ptr<PanelTab> add(std::optional<std::string> address) {
        auto tab = std::make_shared<PanelTab>();
        tab->address = std::move(address);
        tabs.push_back(tab);
        return tab;
    }
    std::shared_ptr<AISidebarController::Page> activePage() override {
        if (active >= tabs.size()) return nullptr;
        // A new wrapper on every call, so the pages handed out are never the same object twice.
        return std::make_shared<PanelPage>(tabs[active]);
    }
    std::vector<std::shared_ptr<AISidebarController::Page>> pages() override {
        std::vector<std::shared_ptr<AISidebarController::Page>> out;
        for (auto& tab : tabs) out.push_back(std::make_shared<PanelPage>(tab));
        return out;
    }
    // Only counts the calls; no tab is changed.
    void suspendInactivePages() override { ++suspendCalls; }
    sigc::signal<void()>& signalActivePageChanged() override { return activeChanged; }
};

class PanelModels : public AISidebarController::Models {
public:
    std::vector<AIModel> catalog;
    std::optional<std::pair<ProviderID, std::string>> choice;
    sigc::signal<void()> changed;

    // With no choice made, the first model in the catalog wins. With a choice, it is the first
    // model whose provider and id both match. It is empty when nothing matches or the catalog is
    // empty.
    std::optional<AIModel> chosenModel() const override {
        for (const auto& model : catalog) {
            if (!choice || (model.provider == choice->first && model.id == choice->second)) return model;
        }
        return std::nullopt;
    }
    void choose(ProviderID provider, const std::string& id) override {
        // The choice is not checked against the catalog, so an unknown model makes `chosenModel`
        // empty.
        choice = {provider, id};
        changed.emit();
    }
    std::vector<AIModel> recommendedModels() const override {
        std::vector<AIModel> out;
        for (const auto& model : catalog) {
            if (model.isRecommended) out.push_back(model);
        }
        return out;
    }
    std::vector<AIModel> modelsFor(ProviderID provider) const override {
        std::vector<AIModel> out;
        for (const auto& model : catalog) {
            if (model.provider == provider) out.push_back(model);
        }
        return out;
    }
    sigc::signal<void()>& signalChoiceChanged() override { return changed; }
};

class PanelKeys : public AISidebarController::Keys {
public:
    std::map<ProviderID, std::string> keys;
    std::vector<ProviderID> asked;
    Result<std::string> apiKey(ProviderID provider) override {
        // Every request is recorded, duplicates and failed lookups included, in call order.
        asked.push_back(provider);
        auto it = keys.find(provider);
        if (it == keys.end()) return Result<std::string>::failure("No API key configured");
        return it->second;
    }
};

class PanelMailbox : public AISidebarController::Mailbox {
public:
    std::optional<std::string> pendingAsk;
    std::optional<AISidebarController::PendingSelection> pendingSelection;
    std::optional<std::string> pendingDraft;
    sigc::signal<void()> askPosted;
    sigc::signal<void()> selectionPosted;
    sigc::signal<void()> draftPosted;

    // Each post stores its value before it emits, so a handler that takes the value at once finds
    // it. A second post before a take replaces the first one.
    void ask(std::string text) {
        pendingAsk = std::move(text);
        askPosted.emit();
    }
    void select(AIAction action, std::string text) {
        pendingSelection = AISidebarController::PendingSelection{action, std::move(text)};
        selectionPosted.emit();
    }
    void draft(std::string text) {
        pendingDraft = std::move(text);
        draftPosted.emit();
    }
    // Takes return the value and clear it, so a second take gets nothing.
    std::optional<std::string> takePendingAsk() override { return std::exchange(pendingAsk, std::nullopt); }
    std::optional<std::string> takePendingDraft() override {
        return std::exchange(pendingDraft, std::nullopt);
    }
    std::optional<AISidebarController::PendingSelection> takePendingSelection() override {
        return std::exchange(pendingSelection, std::nullopt);
    }
    sigc::signal<void()>& signalAskPosted() override { return askPosted; }
    sigc::signal<void()>& signalSelectionPosted() override { return selectionPosted; }
    sigc::signal<void()>& signalDraftPosted() override { return draftPosted; }
};

// A timer the test fires by hand, so waits of fifteen seconds pass at once.
class ManualTimer {
public:
    // The timer captures `this`, so this object must outlive every use of the timer. Each request
    // records its delay and arms the slot; the returned connection lets the caller disarm it.
    // Nothing fires until `fireAll`.
    AISidebarController::Timer timer() {
        return [this](std::chrono::milliseconds delay, sigc::slot<void()> fire) {
            delays.push_back(delay);
            return signal_.connect(std::move(fire));
        };
    }
    void fireAll() {
        // The slots are moved out before they are emitted. A slot that arms a new timer while it
        // fires joins the fresh signal and waits for the next `fireAll`.
        auto pending = std::move(signal_);
        signal_ = {};
        pending.emit();
    }
    // Slots that are armed and neither fired nor disconnected.
    std::size_t armed() const { return signal_.size(); }
    // Every requested delay, in order, including those of timers that were later disarmed.
    std::vector<std::chrono::milliseconds> delays;

private:
    sigc::signal<void()> signal_;
};

}  // namespace nuvex::test
