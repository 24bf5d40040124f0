#include "views/ai/AISidebarBindings.h"

#include <gio/gio.h>
#include <glibmm/main.h>

#include <exception>
#include <utility>

#include "ai/AIService.h"
#include "app/AppEnvironment.h"
#include "app/WindowState.h"
#include "browser/HomeAddress.h"
#include "browser/Tab.h"
#include "browser/TabManager.h"
#include "browser/TabReader.h"
#include "content/ContentExtractor.h"

namespace nuvex {

namespace {

constexpr std::string_view kNoPage = AISidebarController::kNoPageText;

// The start page of a new tab, an emptied document and our page explaining a failed load are no
// page to read. The start page stands over the home address, whose document may well have loaded
// behind it: that is not what the user sees, so it is never read either. Nor is the page left
// behind by an address asked for that never arrived: it is not the page of the tab's address.
bool showsPage(Tab& tab, const std::string& home) {
    const auto& address = tab.url.get();
    return address && !address->empty() && !address->starts_with("about:") &&
           !isHomeAddress(*address, home) && !tab.page().state().showsErrorPage && !tab.awaitsItsPage();
}

// Our page scripts are missing only where no document of the page was loaded (a load that failed
// before anything arrived): the user is told that, not the driver's code.
// Kept out of line: inlined into the variant visit, GCC 12 warns of a member it thinks uninitialised.
[[gnu::noinline]] std::string readableFailure(const ContentExtractionError& error) {
    if (error.kind == ContentExtractionError::Kind::scriptFailure && error.detail == "driver-missing")
        return std::string(kNoPage);
    return error.description();
}

// The document of a load under way has not been parsed yet: its first paragraphs may be on
// screen, the rest is still coming.
bool arriving(Tab& tab) {
    if (tab.isClosed() || tab.isSuspended.get() || !tab.page().webView()) return false;
    const PageState state = tab.page().state();
    return state.isLoading && !state.documentParsed;
}

// One tab, found again by its id on every call, so a closed tab is simply absent.
class TabPage final : public AISidebarController::Page, public std::enable_shared_from_this<TabPage> {
public:
    TabPage(TabManager& tabManager, Uuid id) : tabManager_(tabManager), id_(std::move(id)) {}

    AIService* runner() override {
        Tab* tab = this->tab();
        return tab ? &tab->ai() : nullptr;
    }
    // A new tab's start page stands over the home address, but the user sees no page there, and
    // the address field shows none: it is no page to compare.
    std::optional<std::string> address() const override {
        const Tab* tab = this->tab();
        if (!tab || tab->showsStartPage()) return std::nullopt;
        return tab->url.get();
    }
    std::optional<std::string> suspendedAddress() const override {
        const Tab* tab = this->tab();
        if (!tab || !tab->isSuspended.get()) return std::nullopt;
        auto kept = tab->suspendedURL();
        if (kept && isHomeAddress(*kept, tabManager_.homeURL())) return std::nullopt;
        return kept;
    }
    std::string title() const override {
        const Tab* tab = this->tab();
        return tab ? tab->title.get() : std::string();
    }
    bool isLoading() const override {
        Tab* tab = this->tab();
        return tab && tab->page().state().isLoading;
    }
    void resume() override {
        if (Tab* tab = this->tab()) tab->unsuspendIfNeeded();
    }
    std::shared_ptr<void> keepAwake() override { return tabManager_.holdAwake(id_); }
    sigc::connection onLoadEnded(sigc::slot<void()> ended) override {
        Tab* tab = this->tab();
        if (!tab) return {};
        return tab->page().loadFinished.connect(
            [ended = std::move(ended)](const LoadResult&) mutable { ended(); });
    }
    bool showsPage() const override {
        Tab* tab = this->tab();
        return tab && AISidebarBindings::showsReadablePage(*tab, tabManager_.homeURL());
    }
    bool isArriving() const override {
        Tab* tab = this->tab();
        return tab && arriving(*tab);
    }
    sigc::connection onPageChanged(sigc::slot<void()> changed) override {
        Tab* tab = this->tab();
        if (!tab) return {};
        // Every navigation and every new address comes with a change of the page's state.
        return tab->page().stateChanged.connect(
            [weak = tab->liveness(), before = TabShowing::of(*tab), changed = std::move(changed)]() mutable {
                auto alive = weak.lock();
                if (alive && TabShowing::of(**alive) != before) changed();
            });
    }
    void extract(std::function<void(Result<PageContext>)> done) override {
        Tab* tab = this->tab();
        if (tab && arriving(*tab)) {
            waitThenExtract(*tab, std::move(done));
            return;
        }
        if (!tab || !AISidebarBindings::showsReadablePage(*tab, tabManager_.homeURL())) {
            // Answered on a later turn, as a real page read is.
            Glib::signal_idle().connect_once(
                [done = std::move(done)] { done(Result<PageContext>::failure(std::string(kNoPage))); });
            return;
        }
        // An answer that comes after the tab moved on is dropped by the reader, never sent under
        // the page shown by then.
        if (!cancellable_ || g_cancellable_is_cancelled(cancellable_.get()))
            cancellable_.reset(g_cancellable_new());
        TabReader::read(
            *tab, "auto",
            [done = std::move(done)](ExtractionOutcome outcome) {
                if (auto* page = std::get_if<PageContext>(&outcome)) {
                    done(std::move(*page));
                } else if (const auto* error = std::get_if<ContentExtractionError>(&outcome)) {
                    done(Result<PageContext>::failure(readableFailure(*error)));
                }
            },
            cancellable_.get());
    }
    void cancelReads() override {
        // A read given up while it waits for its document ends there.
        for (const auto& weak : std::exchange(waits_, {})) {
            if (auto wait = weak.lock()) wait->finish(Result<PageContext>::failure(std::string(kGivenUp)));
        }
        if (cancellable_) g_cancellable_cancel(cancellable_.get());
    }

private:
    static constexpr std::string_view kGivenUp = "the read was given up";

    // A read waiting for the tab's document. The tab's signals hold it: when the tab goes, so does
    // the wait, and its `done` with it.
    struct Wait {
        std::function<void(Result<PageContext>)> done;
        ScopedConnection stateChanged;
        ScopedConnection loadEnded;

        void finish(Result<PageContext> result) {
            stateChanged.disconnect();
            loadEnded.disconnect();
            if (auto call = std::exchange(done, nullptr)) call(std::move(result));
        }
    };

    // Waits, as the reader view does, until the document of the load under way has been parsed
    // (never for its pictures), or the load has ended, then reads what the tab shows by then.
    void waitThenExtract(Tab& tab, std::function<void(Result<PageContext>)> done) {
        auto wait = std::make_shared<Wait>();
        wait->done = std::move(done);
        std::weak_ptr<Wait> weakWait = wait;
        // Whoever waits for the answer keeps this page object; without one the answer is dropped.
        auto check = [self = weak_from_this(), weakWait, weakTab = tab.liveness()] {
            auto wait = weakWait.lock();
            auto alive = weakTab.lock();
            if (!wait || !alive || arriving(**alive)) return;
            auto done = std::exchange(wait->done, nullptr);
            wait->stateChanged.disconnect();
            wait->loadEnded.disconnect();
            // Read on a later turn, once the tab has taken in what the engine reported.
            Glib::signal_idle().connect_once([self, done = std::move(done)]() mutable {
                if (auto page = self.lock(); page && done) page->extract(std::move(done));
            });
        };
        // The slots hold the wait: it goes with the tab's signals if the tab goes first.
        wait->stateChanged = tab.page().stateChanged.connect([wait, check] { check(); });
        wait->loadEnded = tab.page().loadFinished.connect([wait, check](const LoadResult&) { check(); });
        waits_.push_back(wait);
    }

    Tab* tab() const {
        Tab* tab = tabManager_.tab(id_);
        return tab && !tab->isClosed() ? tab : nullptr;
    }

    struct Unref {
        void operator()(GCancellable* c) const { g_object_unref(c); }
    };

    TabManager& tabManager_;
    Uuid id_;
    std::unique_ptr<GCancellable, Unref> cancellable_;
    std::vector<std::weak_ptr<Wait>> waits_;
};

}  // namespace

class AISidebarBindings::WindowTabs final : public AISidebarController::Tabs {
public:
    explicit WindowTabs(TabManager& tabManager) : tabManager_(tabManager) {
        activeConnection_ = tabManager_.activeTabID.changed().connect([this] { activeChanged_.emit(); });
        listConnection_ = tabManager_.tabsChanged().connect([this] { activeChanged_.emit(); });
    }

    std::shared_ptr<AISidebarController::Page> activePage() override {
        Tab* tab = tabManager_.activeTab();
        return tab ? make(*tab) : nullptr;
    }
    std::vector<std::shared_ptr<AISidebarController::Page>> pages() override {
        std::vector<std::shared_ptr<AISidebarController::Page>> out;
        for (const auto& tab : tabManager_.tabs()) out.push_back(make(*tab));
        return out;
    }
    void suspendInactivePages() override { tabManager_.suspendInactiveTabs(); }
    sigc::signal<void()>& signalActivePageChanged() override { return activeChanged_; }

private:
    std::shared_ptr<AISidebarController::Page> make(Tab& tab) {
        return std::make_shared<TabPage>(tabManager_, tab.id());
    }

    TabManager& tabManager_;
    sigc::signal<void()> activeChanged_;
    ScopedConnection activeConnection_;
    ScopedConnection listConnection_;
};

// The panel's class of work is always `deep`; the choice names provider and id together.
class AISidebarBindings::EnvironmentModels final : public AISidebarController::Models {
public:
    explicit EnvironmentModels(AppEnvironment& env) : env_(env) {
        // Every window's menu label follows a choice made in any window.
        choiceConnection_ = env_.actionModels().changed().connect([this] { changed_.emit(); });
        catalogConnection_ = env_.catalog().signalChanged().connect([this] { changed_.emit(); });
    }

    std::optional<AIModel> chosenModel() const override { return env_.model(AIActionClass::deep); }
    void choose(ProviderID provider, const std::string& id) override {
        env_.actionModels().choose(AIActionClass::deep, ModelSelection{provider, id});
    }
    std::vector<AIModel> recommendedModels() const override {
        std::vector<AIModel> out;
        for (const auto& model : env_.catalog().builtIn()) {
            if (model.isRecommended) out.push_back(model);
        }
        return out;
    }
    std::vector<AIModel> modelsFor(ProviderID provider) const override {
        return env_.catalog().models(provider);
    }
    sigc::signal<void()>& signalChoiceChanged() override { return changed_; }

private:
    AppEnvironment& env_;
    sigc::signal<void()> changed_;
    ScopedConnection choiceConnection_;
    ScopedConnection catalogConnection_;
};

// The vault is read and decrypted on every request, so a key loaded meanwhile is used at once.
class AISidebarBindings::VaultKeys final : public AISidebarController::Keys {
public:
    explicit VaultKeys(AppEnvironment& env) : env_(env) {}

    Result<std::string> apiKey(ProviderID provider) override {
        try {
            return env_.vault().apiKey(provider);
        } catch (const std::exception& error) {
            return Result<std::string>::failure(error.what());
        }
    }

private:
    AppEnvironment& env_;
};

class AISidebarBindings::WindowMailbox final : public AISidebarController::Mailbox {
public:
    explicit WindowMailbox(WindowState& state) : state_(state) {
        askConnection_ = state_.pendingAskToken.changed().connect([this] { askPosted_.emit(); });
        selectionConnection_ =
            state_.pendingSelectionToken.changed().connect([this] { selectionPosted_.emit(); });
        draftConnection_ = state_.pendingDraftToken.changed().connect([this] { draftPosted_.emit(); });
    }

    std::optional<std::string> takePendingAsk() override { return state_.takePendingAsk(); }
    std::optional<std::string> takePendingDraft() override { return state_.takePendingDraft(); }
    std::optional<AISidebarController::PendingSelection> takePendingSelection() override {
        auto pending = state_.takePendingSelection();
        if (!pending) return std::nullopt;
        return AISidebarController::PendingSelection{pending->action, std::move(pending->text)};
    }
    sigc::signal<void()>& signalAskPosted() override { return askPosted_; }
    sigc::signal<void()>& signalSelectionPosted() override { return selectionPosted_; }
    sigc::signal<void()>& signalDraftPosted() override { return draftPosted_; }

private:
    WindowState& state_;
    sigc::signal<void()> askPosted_;
    sigc::signal<void()> selectionPosted_;
    sigc::signal<void()> draftPosted_;
    ScopedConnection askConnection_;
    ScopedConnection selectionConnection_;
    ScopedConnection draftConnection_;
};

AISidebarBindings::AISidebarBindings(WindowState& windowState, TabManager& tabManager, AppEnvironment& env,
                                     AISidebarController::Timer timer)
    : tabs_(std::make_unique<WindowTabs>(tabManager)),
      models_(std::make_unique<EnvironmentModels>(env)),
      keys_(std::make_unique<VaultKeys>(env)),
      mailbox_(std::make_unique<WindowMailbox>(windowState)),
      controller_(
          std::make_unique<AISidebarController>(*tabs_, *models_, *keys_, *mailbox_, std::move(timer))) {}

bool AISidebarBindings::showsReadablePage(Tab& tab, const std::string& homeAddress) {
    return tab.page().webView() && showsPage(tab, homeAddress);
}

// The controller goes first: it refers to the others.
AISidebarBindings::~AISidebarBindings() {
    controller_.reset();
}

}  // namespace nuvex
