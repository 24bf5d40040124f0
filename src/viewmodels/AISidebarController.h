#pragma once

#include <sigc++/connection.h>
#include <sigc++/functors/slot.h>
#include <sigc++/signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ai/AIAction.h"
#include "content/PageContext.h"
#include "models/AIModel.h"
#include "models/ProviderID.h"
#include "util/Published.h"
#include "util/Result.h"
#include "util/ScopedConnection.h"

namespace nuvex {

class AIService;

// The requests of a window's AI side panel, without any widget: which model and key a request uses,
// reading the page, the quick actions, follow-up questions, selection actions, comparing open tabs,
// and taking the questions and actions other parts of the window hand over. The answer itself lives
// in the tab's runner; the panel only starts, stops and reads it.
//
// Everything here runs on the main thread. The browser objects sit behind the small interfaces below,
// so the whole flow runs in tests without a display.
class AISidebarController {
public:
    // One tab as the panel reads it. Implementations hold the real tab weakly: once it is closed,
    // `runner()` is null, `extract` fails and the rest does nothing.
    class Page {
    public:
        virtual ~Page() = default;
        // The tab's own runner; null once the tab is gone.
        virtual AIService* runner() = 0;
        // The address the tab shows, when it has one; a new tab's start page shows none.
        virtual std::optional<std::string> address() const = 0;
        // The address a suspended tab keeps for when it is resumed; absent while the tab is live.
        virtual std::optional<std::string> suspendedAddress() const = 0;
        // The title the tab's chip shows; empty once the tab is gone.
        virtual std::string title() const = 0;
        virtual bool isLoading() const = 0;
        // Reloads a suspended tab from its kept address.
        virtual void resume() = 0;
        // Keeps the tab from being suspended while the returned hold lives: a tab woken to be read
        // must not be put back to sleep before it has been.
        virtual std::shared_ptr<void> keepAwake() = 0;
        // `ended` runs on each end of a load in this tab, successful or not.
        virtual sigc::connection onLoadEnded(sigc::slot<void()> ended) = 0;
        // Whether the tab shows a page to read now: not a start page, blank document or error page.
        virtual bool showsPage() const = 0;
        // Whether the tab's document is still on its way: a load has begun and the document it
        // brings has not been parsed yet. A read of such a tab waits for it.
        virtual bool isArriving() const { return false; }
        // `changed` runs once the tab has gone to another page than the one it shows now: it began
        // another navigation, or it shows another address.
        virtual sigc::connection onPageChanged(sigc::slot<void()> changed) = 0;
        // Reads the page once its document is there; `done` runs once on the main thread, with the
        // page or the text of the failure.
        virtual void extract(std::function<void(Result<PageContext>)> done) = 0;
        // Gives up the reads this object started; their `done` may still run, with a failure.
        virtual void cancelReads() {}
    };

    // The window's tab list.
    class Tabs {
    public:
        virtual ~Tabs() = default;
        virtual std::shared_ptr<Page> activePage() = 0;
        // Every tab in display order.
        virtual std::vector<std::shared_ptr<Page>> pages() = 0;
        // Empties the inactive tabs again after a comparison woke some of them.
        virtual void suspendInactivePages() = 0;
        virtual sigc::signal<void()>& signalActivePageChanged() = 0;
    };

    // The models, and the one chosen for the panel's class of work (the `deep` class).
    class Models {
    public:
        virtual ~Models() = default;
        // The model the panel's requests use now, the fallback included; absent with no model at all.
        virtual std::optional<AIModel> chosenModel() const = 0;
        // Chooses by provider and id together: ids repeat across providers.
        virtual void choose(ProviderID provider, const std::string& id) = 0;
        // Built-in recommended models, in catalog order.
        virtual std::vector<AIModel> recommendedModels() const = 0;
        // One provider's models in display order.
        virtual std::vector<AIModel> modelsFor(ProviderID provider) const = 0;
        // Emitted when the choice (of any window) changes.
        virtual sigc::signal<void()>& signalChoiceChanged() = 0;
    };

    // The API keys. The vault is read anew on every call.
    class Keys {
    public:
        virtual ~Keys() = default;
        virtual Result<std::string> apiKey(ProviderID provider) = 0;
    };

    // The window's hand-over mailboxes: a question from the address bar, an action on selected text.
    struct PendingSelection {
        AIAction action;
        std::string text;
    };
    class Mailbox {
    public:
        virtual ~Mailbox() = default;
        // Each take returns the waiting value and leaves none behind.
        virtual std::optional<std::string> takePendingAsk() = 0;
        virtual std::optional<PendingSelection> takePendingSelection() = 0;
        // A question typed elsewhere (the start page) for the composer.
        virtual std::optional<std::string> takePendingDraft() = 0;
        virtual sigc::signal<void()>& signalAskPosted() = 0;
        virtual sigc::signal<void()>& signalSelectionPosted() = 0;
        virtual sigc::signal<void()>& signalDraftPosted() = 0;
    };

    // Runs `fire` once after `delay` unless the returned connection is cut first.
    using Timer = std::function<sigc::connection(std::chrono::milliseconds delay, sigc::slot<void()> fire)>;
    // The main loop's timer.
    static Timer mainLoopTimer();

    // How long "Compare tabs" waits for a resumed or still loading tab before leaving it out.
    static constexpr std::chrono::milliseconds kCompareLoadWait{15000};
    static constexpr std::size_t kCompareMaxPages = 5;
    static constexpr std::size_t kCompareCharactersPerPage = 3000;

    // The dependencies must outlive every call; the destructor calls none of them, so a window may
    // tear them down first.
    AISidebarController(Tabs& tabs, Models& models, Keys& keys, Mailbox& mailbox,
                        Timer timer = mainLoopTimer());
    ~AISidebarController();
    AISidebarController(const AISidebarController&) = delete;
    AISidebarController& operator=(const AISidebarController&) = delete;

    // The status line the panel shows for the active tab: what went wrong before a run started.
    // A refusal of the request itself (no model, no key, too few pages) is the panel's and stays
    // whichever tab is shown, until the next request; a note about a tab's page (none to read, a
    // failed read) belongs to that tab and goes when its page changes.
    const Published<std::optional<std::string>>& status() const { return status_; }
    sigc::signal<void()>& signalStatusChanged() { return status_.changed(); }
    // The composer's text.
    Published<std::string>& followup() { return followup_; }
    // True while a request of the active tab reads pages: from the request, through the wait for a
    // document still arriving, until the pages are in, a read fails or the request is stopped.
    // Each tab has its own: another tab's request shows nothing here.
    const Published<bool>& reading() const { return reading_; }
    sigc::signal<void()>& signalReadingChanged() { return reading_.changed(); }
    static constexpr std::string_view kReadingText = "Reading the page\u2026";

    // What a request says when there is no model at all, or no key for the chosen model's provider
    // (the key text is the provider error's own, which names where keys come from).
    static std::string noModelText();
    static std::string missingKeyText(ProviderID provider);
    // What a request that reads the page says in a tab that shows none: the start page, a blank
    // document, a load that failed before anything arrived.
    static constexpr std::string_view kNoPageText = "This tab has no page to read.";

    // The model menu's label: the chosen model's name, or "No model".
    std::string modelLabel() const;
    // The provider that receives the page: the chosen model's provider's name; empty with no model.
    std::string providerLabel() const;
    sigc::signal<void()>& signalModelChanged() { return models_.signalChoiceChanged(); }

    // The model menu: every recommended built-in model, then each built-in provider with its first
    // models in display order.
    struct ProviderModels {
        ProviderID provider;
        std::vector<AIModel> models;
    };
    struct ModelMenu {
        std::vector<AIModel> recommended;
        std::vector<ProviderModels> providers;
        // Names that models of more than one provider carry in this menu.
        std::set<std::string> sharedNames;

        // An entry's title: the model's name, followed by its provider's name in parentheses when a
        // model of another provider is listed under the same name, so the user sees who receives
        // the page.
        std::string title(const AIModel& model) const;
    };
    static constexpr std::size_t kModelsPerProvider = 20;
    ModelMenu modelMenu() const;
    // A menu item's choice: the model is named by its provider and id together.
    void chooseModel(ProviderID provider, const std::string& id) { models_.choose(provider, id); }

    // The quick-action chips.
    void run(AIAction action, std::optional<std::string> extra);
    // A question about the page; blank questions do nothing at all.
    void runAsk(const std::string& question);
    // The composer's submit: a non-blank question empties the field and runs. A question that cannot
    // run (no page, no model or key) stays in the field, also when the page turns out unreadable.
    void ask();
    // Puts a question typed elsewhere into the composer and asks it.
    void askDraft(const std::string& question);
    // An action on selected text, without reading the page.
    void runSelection(AIAction action, const std::string& text);
    // Compares the first pages of the open tabs.
    void compareTabs();
    // The "Stop" chip: ends the active tab's page reading and its run. A question from the composer
    // that was still waiting for its page goes back into an empty composer.
    void stop();
    // The user closed the panel: the runs it started stop, since nobody is left to read them.
    void panelClosed();

    // Takes and runs whatever the window left waiting while the panel was closed. The view calls it
    // when the panel is shown; construction does it too.
    void takePendingHandOvers();

    // The active tab's runner, for the answer pane; null when there is no tab.
    AIService* activeRunner();
    sigc::signal<void()>& signalActivePageChanged() { return tabs_.signalActivePageChanged(); }


    // The compare prompt's parts, exposed for their exact texts.
    static const std::string_view kCompareSystemPrompt;
    static const std::string_view kComparePreamble;
    static std::string compareBlock(const PageContext& page);
    // How many characters of a tab's title a message quotes.
    static constexpr std::size_t kQuotedTitleCharacters = 60;

private:
    struct Credentials {
        AIModel model;
        std::string apiKey;
    };
    struct CompareRun;
    // One tab's request between the user's gesture and the run: the pages it reads.
    struct Reading {
        std::uint64_t request = 0;
        std::shared_ptr<Page> owner;  // the tab the request was made in, whose runner answers
        std::vector<std::shared_ptr<Page>> reads;
        // A question from the composer, given back when the request ends without a run.
        std::optional<std::string> typed;
    };
    // What the panel says about one tab: about its page, until that page changes, or about the
    // answer it shows, until the tab's next request.
    enum class NoteAbout { page, answer };
    struct PageNote {
        std::shared_ptr<Page> page;
        std::string text;
        ScopedConnection pageChanged;
    };

    std::optional<Credentials> credentials();
    // Binds the request to the page and runner of this moment and to a new request number. False
    // when the request was refused before reading (the status says why). A failed read puts
    // `typed` back into an empty composer.
    bool extractThenRun(AIAction action, std::optional<std::string> extra,
                        std::optional<std::string> typed = std::nullopt);
    // Whether two page objects stand for the same open tab.
    static bool sameTab(Page& a, Page& b);
    Reading* readingOf(Page& page);
    // Starts `request` as the tab's only reading, giving up the one it had.
    void startReading(const std::shared_ptr<Page>& owner, std::uint64_t request,
                      std::optional<std::string> typed = std::nullopt);
    // Ends the tab's reading; `giveUp` also gives up the reads it started.
    enum class GiveUp { no, yes };
    void endReading(Page& owner, GiveUp giveUp);
    void endAllReadings();
    bool isCurrent(Page& owner, std::uint64_t request);
    // The status line: a refusal of the panel's, or a note about one tab's page.
    void refuse(std::string text);
    void noteAbout(const std::shared_ptr<Page>& page, std::string text, NoteAbout about = NoteAbout::page);
    // A new request clears the refusal and the note about the page it reads.
    void clearStatus(const std::shared_ptr<Page>& page);
    // Shows the reading state and the status line of the active tab.
    void refresh();
    void startRaw(const std::shared_ptr<Page>& page, std::optional<std::string> system,
                  const std::string& user, const Credentials& credentials);
    void remember(const std::shared_ptr<Page>& page);
    void compareNext(const std::shared_ptr<CompareRun>& run);
    void compareExtract(const std::shared_ptr<CompareRun>& run, const std::shared_ptr<Page>& page);
    void compareFinish(const std::shared_ptr<CompareRun>& run);

    Tabs& tabs_;
    Models& models_;
    Keys& keys_;
    Mailbox& mailbox_;
    Timer timer_;

    Published<std::optional<std::string>> status_;
    Published<std::string> followup_;
    Published<bool> reading_;
    std::optional<std::string> refusal_;
    std::vector<PageNote> notes_;
    // At most one per tab. A page read that finishes for a request that is no longer its tab's
    // reading is dropped, so only a tab's latest request answers in it.
    std::vector<Reading> readings_;
    // Numbers the requests.
    std::uint64_t request_ = 0;
    ScopedConnection activeChanged_;
    // Pages on whose runner this panel started a run, for stopping them when the panel goes.
    std::vector<std::shared_ptr<Page>> started_;
    ScopedConnection askPosted_;
    ScopedConnection selectionPosted_;
    ScopedConnection draftPosted_;
    // Callbacks that may outlive the controller hold this weakly.
    std::shared_ptr<AISidebarController*> self_;
};

}  // namespace nuvex
