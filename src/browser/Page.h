#pragma once

#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/Profile.h"
#include "util/Json.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitDownload WebKitDownload;

namespace nuvex {

// What the engine says about the page right now.
struct PageState {
    std::optional<std::string> url;
    std::string title;
    double estimatedProgress = 0;
    bool isLoading = false;
    bool canGoBack = false;
    bool canGoForward = false;
    // The page shows the browser's own explanation of a load that failed, under the address that
    // was tried: there is no page of the site to read.
    bool showsErrorPage = false;
    // The document of the current navigation has committed and been parsed: its text is all there,
    // though pictures and other parts may still be loading. False while a navigation is provisional.
    bool documentParsed = false;
    // A navigation to `url` from a document at another address is under way, and its document has
    // not arrived: the engine still shows the document before, and `title` is that one's.
    bool titleIsOfPageBefore = false;

    friend bool operator==(const PageState&, const PageState&) = default;
};

enum class FindDirection { forward, backward };

// How a main-frame navigation ended. The address and title are those of the document that
// finished, which may differ from state() once another navigation has begun.
struct LoadResult {
    bool ok = false;  // false when it failed, was stopped, was declined or became a download
    std::optional<std::string> url;
    std::string title;
    // It ended without showing anything new and without becoming a download: the server had no
    // document for it (204, 205), the engine ended it by policy, or the page asked the user to stay
    // ("leave this page?"). The page before is still shown, under its own address.
    bool declined = false;
};

// One web page as a tab drives it. The WebKitGTK adapter is the real one; tests use a fake, so the
// tab logic runs without a display. Signals fire on the main thread, as the engine reports.
class Page {
public:
    virtual ~Page() = default;

    // Loads an address; a load still running after 60 seconds is stopped.
    virtual void load(const std::string& url) = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void stop() = 0;

    // Finds text case-insensitively, wrapping around; `done` gets whether a match was found for
    // `query`, and only ever that. A search may be answered after later ones were asked, or never:
    // one replaced by a later search before the page ran it, one ended by endFind() or by another
    // document, gets no answer.
    virtual void find(const std::string& query, FindDirection direction, std::function<void(bool)> done) = 0;
    // Takes away the marks a find left on the page's matches, and the searches asked so far go
    // unanswered; the selection is left alone.
    virtual void endFind() {}
    // Runs a script in the page's own world and ignores its result.
    virtual void runPageScript(const std::string& script) = 0;

    virtual PageState state() const = 0;
    virtual double zoom() const = 0;

    // The engine's view, for hosting and for page extraction; none for pages without an engine and
    // while the page is released.
    virtual WebKitWebView* webView() const { return nullptr; }

    // Releases the engine's view and, with it, its web process, keeping what brings the page back as
    // the user left it: the back-forward list, and with its current entry the address, title and
    // scroll position. While released, state() answers the last state seen (not loading), and
    // reload, back, forward, find and page scripts do nothing; load() builds the view again, keeping
    // the back-forward list. Does nothing when already released.
    virtual void release() = 0;
    // Builds a new view and returns to what release() kept, as going back or forward would: no new
    // entry in the back-forward list. A page that never had a view loads `address` instead. A page
    // that is not released is left as it is.
    virtual void revive(const std::string& address) = 0;
    virtual bool isReleased() const = 0;
    // Whether releasing the page now would lose the user's work: a form control the user changed
    // (text typed, a box ticked, an option chosen, a file picked), text typed into an editable
    // region, or media that plays, in any of its frames (other sites' included) and any open shadow
    // root. The answer comes on the main thread, possibly later; a page, or a frame of it, that does
    // not answer in time counts as busy. A released page is not busy.
    virtual void checkBusy(std::function<void(bool busy)> answer) = 0;

    // Any part of state() changed.
    sigc::signal<void()> stateChanged;
    // The engine's view was built or released: a host shows webView() again.
    sigc::signal<void()> viewChanged;
    // A main-frame navigation started.
    sigc::signal<void()> loadStarted;
    // A main-frame navigation committed: the engine shows its document now, or our own page
    // explaining why it could not be loaded.
    sigc::signal<void()> loadCommitted;
    // A main-frame navigation ended.
    sigc::signal<void(const LoadResult&)> loadFinished;
    // A "nuvexSelection" message from our script world, its body as JSON (any JSON type).
    sigc::signal<void(const json::Json& body)> selectionMessage;
    // The page asks to close its window.
    sigc::signal<void()> closeRequest;
    // The user asked for a link of the page in a window of its own (the link's context menu).
    sigc::signal<void(const std::string& url)> newWindowRequest;
    // A navigation of this page turned into a download.
    sigc::signal<void(WebKitDownload*)> downloadStarted;
    // The page asks for a new window to show `url` (empty when the request names none). The handler
    // returns the page that shows it (made related to this one), or none to refuse; the engine
    // loads the request into it.
    std::function<Page*(const std::string& url)> createRequest;
};

// Makes pages for a window's tabs.
class PageFactory {
public:
    virtual ~PageFactory() = default;
    virtual std::unique_ptr<Page> create(const Profile& profile) = 0;
    // A page that has no view, and so no web process, until it is revived or loads an address.
    virtual std::unique_ptr<Page> createReleased(const Profile& profile) = 0;
    // A page for a window that `opener` opens; it shares the opener's session and process.
    virtual std::unique_ptr<Page> createRelated(Page& opener) = 0;
    // Held by each open window of `profile`: pages made for the profile share their website data
    // while a hold lives. Empty for a profile whose data outlives every window.
    virtual std::shared_ptr<void> holdSession(const Profile& profile) {
        (void)profile;
        return nullptr;
    }
};

}  // namespace nuvex
