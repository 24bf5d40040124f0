#pragma once

#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ai/AIService.h"
#include "browser/Page.h"
#include "browser/SearchSite.h"
#include "models/Profile.h"
#include "util/Published.h"
#include "util/ScopedConnection.h"
#include "util/Uuid.h"

namespace nuvex {

class DownloadManager;
class MainQueue;

// The rectangle of the page's text selection, in the web content's coordinates.
struct SelectionRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const SelectionRect&, const SelectionRect&) = default;
};

// One browser tab: its page, its own AI runner, the page state the views draw, the page's text
// selection, find in page, and suspension (the page's view and web process released, the user's
// place kept) and resumption.
class Tab {
public:
    Tab(Profile profile, std::unique_ptr<Page> page, std::unique_ptr<AIService> ai, MainQueue& queue,
        const SearchSite& site = SearchSite::standard());
    ~Tab();
    Tab(const Tab&) = delete;
    Tab& operator=(const Tab&) = delete;

    const Uuid& id() const { return id_; }
    const Profile& profile() const { return profile_; }
    Page& page() { return *page_; }
    // The tab's own AI runner: its output, streaming state and errors belong to this tab.
    AIService& ai() { return *ai_; }

    // Mirrored from the page one main-loop turn after the engine reports a change. While the tab
    // is suspended, url, title and hasSecureConnection keep the suspended page's values; while the
    // engine shows no address, or the page before an address asked for that has not arrived, they
    // keep the page the tab stands for (see address()).
    Published<std::optional<std::string>> url;
    Published<std::string> title{"New Tab"};
    Published<double> estimatedProgress;
    Published<bool> isLoading;
    Published<bool> canGoBack;
    Published<bool> canGoForward;
    Published<bool> hasSecureConnection;
    Published<bool> isSuspended;
    Published<bool> showsProgress;
    Published<bool> isPinned;
    Published<std::string> selectionText;
    Published<SelectionRect> selectionRect;

    // Set by the tab manager.
    // The page asks for a window to show an address (empty when it names none).
    std::function<Page*(const std::string& url)> onCreateTab;
    std::function<void()> onClose;
    // The user asked for a link in a new window.
    std::function<void(const std::string& url)> onOpenInNewWindow;
    std::function<void(const std::string& url, const std::string& title)> onDidFinishNavigation;
    DownloadManager* downloadManager = nullptr;  // not owned; the window's manager outlives its tabs

    // Whether the window shows its start page over this tab: it has no address yet, or stands at
    // the home page. Such a tab is a new tab, titled "New Tab" whatever the home page behind it
    // shows (its own title, or our page explaining that it could not be loaded).
    bool showsStartPage() const;

    // The address the tab stands for, even while the engine shows none: the kept one while
    // suspended, else the one shown, else the one it was last asked to load. Only another
    // navigation replaces it.
    std::optional<std::string> address() const;
    // The engine shows the page before the address the tab stands for, whose load was stopped or
    // failed before anything arrived: what is on screen is not the page of the tab's address.
    bool awaitsItsPage() const;
    // The address kept while suspended.
    const std::optional<std::string>& suspendedURL() const { return suspendedURL_; }
    // The title that goes with url in what is kept of the page (a bookmark): the title shown, or
    // the address's host while that title is still the one of the page the engine is leaving.
    std::string ownTitle() const;
    // The title worth keeping for a restart: the page's own (or, for a tab that came back, the one
    // it had until its page gives one), none when the tab shows only its address's host or
    // "New Tab", or the title of the page the engine is leaving.
    std::optional<std::string> keptTitle() const;

    // Loads typed address-bar text: an address as typed, or a web search.
    void loadOmnibox(const std::string& text);
    // Loads an address (a URL request with a 60-second timeout).
    void load(const std::string& address);
    // The engine loads `address` into the tab's page by itself (a window the page opened): the tab
    // stands for it as for one it was asked to load.
    void expect(const std::string& address);
    // What Reload does: loads the page shown again, the address asked for when its load was stopped
    // or failed before anything arrived, or the address the tab stands for when the engine has none
    // (a first load stopped, a web process that ended).
    void reload();
    // Back and Forward in the page's list. Going either way leaves an address asked for that has not
    // arrived: the tab stands for the page it goes to, or stays at, instead.
    void goBack();
    void goForward();
    // Finds `query` in the page; `completion` hears whether it was found, when and if the page
    // answers for it (see Page::find), and not once the tab has navigated since.
    void find(const std::string& query, FindDirection direction, std::function<void(bool found)> completion);
    // Ends the finding: the page's matches lose their marks. An empty query in find() does this too.
    void endFind();

    // Releases the page's view and keeps the user's place in it; a tab without an address is left
    // alone. Whether the page may be released now is the caller's question (Page::checkBusy).
    void suspend();
    // What a placeholder stands for: a tab of a saved session brought back, whose page the user
    // has seen before, or an address handed in to be opened, which the user has not.
    enum class Placeholder { restored, handedIn };
    // Makes a tab whose page was never shown stand for `address` until it is first resumed, titled
    // `title` or else the address's host.
    void suspendAsPlaceholder(const std::string& address, const std::optional<std::string>& title,
                              Placeholder kind = Placeholder::restored);
    // Brings a suspended tab's page back where the user left it, or loads the placeholder's
    // address; does nothing otherwise. Coming back is no visit: it records no history. The first
    // load of a handed-in address, and of one asked for that never arrived, is one.
    void unsuspendIfNeeded();

    // Tears the tab down before it is released: cancels its AI run, stops its page and cuts every
    // handler, so nothing reaches the tab afterwards. Idempotent; the destructor calls it.
    void close();
    bool isClosed() const { return closed_; }

    // Counts the navigations the page has begun. Work that reads the page compares it before and
    // after, so a late answer is never taken for the page the tab shows by then.
    std::uint64_t navigationCount() const { return navigations_; }
    // For work that may outlive the tab: expires when the tab closes.
    std::weak_ptr<Tab*> liveness() const { return alive_; }

private:
    void scheduleMirror();
    void mirror();
    void onLoadStarted();
    void onLoadCommitted();
    void onLoadFinished(const LoadResult& result);
    void onSelectionMessage(const json::Json& body);
    bool awaitsItsPage(const PageState& state) const;

    Uuid id_ = Uuid::random();
    Profile profile_;
    std::unique_ptr<Page> page_;
    std::unique_ptr<AIService> ai_;
    MainQueue& queue_;
    const SearchSite& site_;
    std::optional<std::string> suspendedURL_;
    // The address the tab was last asked to show, until a load commits (or the engine shows it,
    // its load over): the tab stands for it while the engine shows no address, or goes on showing
    // the page before it once the load was stopped or failed before anything arrived.
    std::optional<std::string> asked_;
    // The tab was suspended before the address it stands for arrived: the page it keeps is another.
    bool suspendedAsking_ = false;
    // The address asked for whose load the page declined. A page that asked whether to leave it
    // lets the same navigation start after all once the user leaves: the tab stands for it again.
    std::optional<std::string> declined_;
    // The title a tab keeps when it comes back (restored or resumed) to `address`, until its page
    // gives one of its own: the engine knows none before the page arrives.
    struct ComingBack {
        std::string address;
        std::string title;
    };
    std::optional<ComingBack> comingBack_;
    // The title shown is still the one of the page the engine is leaving for url.
    bool titleOfAnother_ = false;
    // A handed-in placeholder not loaded yet: its first load is a visit.
    bool unvisited_ = false;
    // The address a resumption goes back to: its finished load is no visit.
    std::optional<std::string> quietURL_;
    bool mirrorPending_ = false;
    bool closed_ = false;
    std::uint64_t navigations_ = 0;  // counts the page's navigations; answers are bound to one
    std::shared_ptr<Tab*> alive_;  // posted work holds this weakly
    ScopedConnection stateConnection_, startConnection_, commitConnection_, finishConnection_,
        selectionConnection_, closeConnection_, downloadConnection_, newWindowConnection_;
};

}  // namespace nuvex
