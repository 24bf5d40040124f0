#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sigc++/connection.h>

#include "browser/Page.h"
#include "platform/GObjectRef.h"
#include "platform/PageBusyCheck.h"
#include "platform/PageFinder.h"
#include "util/MainLoopTimer.h"

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebViewSessionState WebKitWebViewSessionState;
typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitHitTestResult WebKitHitTestResult;
typedef struct _WebKitScriptDialog WebKitScriptDialog;
typedef struct _GCancellable GCancellable;

namespace nuvex {

// Adds our scripts to a page's content manager (page extraction and the selection reporter).
using ContentScriptInstaller = std::function<void(WebKitUserContentManager*)>;

// Arms the load timer: `fire` runs once after `delay` unless the returned connection is cut first.
using LoadTimer = OneShotTimer;

// A page backed by a WebKitGTK web view. Each page, popups included, has its own content manager
// carrying our scripts and the "nuvexSelection" handler in our private script world, so a message
// always names the view it came from and the page's own scripts cannot post to it.
//
// Releasing the page drops its view and ends its web process, unless a related page (an opener or
// a popup) still shares it; WebKit's session state keeps the back-forward list, and the scroll
// position the engine saved into the current entry when the view was hidden. Reviving builds a
// fresh view from it.
//
// A main document that cannot be loaded (or whose server has not answered when the load timer fires)
// is replaced by our error page under the failed address, so the address bar keeps it and Reload
// tries it again; the error page is never reported as a finished load. The timer only waits for the
// main document: once it has committed, slow images or scripts no longer cut the page off.
//
// A navigation that ends without showing anything new and without becoming a download (an answer
// with no document, one the engine ends by policy, one the page keeps the user from by asking
// whether to leave) is reported as declined: the page before stays, under its own address.
//
// A script of ours in the private world reports when the top document has been parsed; the report
// counts only for the document committed since the current navigation started, at the address the
// view shows.
class WebKitPage final : public Page {
public:
    static constexpr const char* kScriptWorld = "KelvoNuvexContent";
    static constexpr const char* kSelectionHandler = "nuvexSelection";
    // The link menu's entry that opens the link in a window of its own.
    static constexpr const char* kOpenLinkInNewWindow = "Open Link in New Window";
    // Our script world's word that the top document has been parsed; its body is the document's address.
    static constexpr const char* kParsedHandler = "nuvexDocumentParsed";
    // Our world's script, in the resource bundle, that sends that word.
    static constexpr std::string_view kParsedScript = "NuvexDocumentParsed";
    static constexpr std::chrono::milliseconds kLoadTimeout{60000};
    // How long a page, all its frames included, may take to say whether it is busy before it counts
    // as busy; waited on the page's timer, as its loads are.
    static constexpr std::chrono::milliseconds kBusyAnswerTimeout = PageBusyCheck::kAnswerTimeout;
    // The most matches a search marks in the page.
    static constexpr unsigned kFindMatchLimit = PageFinder::kMatchLimit;

    enum class ViewStart { now, whenUsed };

    // The main loop's timer.
    static LoadTimer mainLoopTimer();

    WebKitPage(WebKitNetworkSession* session, const ContentScriptInstaller& install,
               std::chrono::milliseconds loadTimeout = kLoadTimeout, ViewStart start = ViewStart::now,
               LoadTimer timer = mainLoopTimer());
    // A page for a window that `opener` opens: same session and web process, own content manager.
    WebKitPage(WebKitPage& opener, const ContentScriptInstaller& install,
               std::chrono::milliseconds loadTimeout = kLoadTimeout, LoadTimer timer = mainLoopTimer());
    ~WebKitPage() override;

    void load(const std::string& url) override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    void stop() override;
    void find(const std::string& query, FindDirection direction, std::function<void(bool)> done) override;
    void endFind() override;
    void runPageScript(const std::string& script) override;
    PageState state() const override;
    double zoom() const override;
    WebKitWebView* webView() const override { return view_.get(); }
    void release() override;
    void revive(const std::string& address) override;
    bool isReleased() const override { return !view_; }
    void checkBusy(std::function<void(bool busy)> answer) override;

private:
    void build(WebKitWebView* related);
    // Builds a view for a released page, its back-forward list restored; true when that list has a
    // current entry to return to.
    bool rebuild();
    void dropView();
    void connectSignals();
    void startTimer();
    void stopTimer();
    void documentParsed(const std::string& address);
    void forgetDocument();
    // Called before each navigation the user asks for; true when the page's question still stands,
    // so that navigation is held by it too, which tellHeld() then reports as the question does.
    bool heldStill();
    void tellHeld();
    void showError(const char* address, const GError* error);

    static void onLoadChanged(WebKitWebView*, int event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, int event, const char* uri, GError* error, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, gpointer decision, int type, gpointer self);
    static WebKitWebView* onCreate(WebKitWebView*, gpointer action, gpointer self);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer self);

    std::chrono::milliseconds loadTimeout_;
    GObjectRef<WebKitNetworkSession> session_;
    // Shared by a page and the pages it opened, which run in its web process: the process may only
    // be ended by the last of them.
    std::shared_ptr<int> processGroup_;
    ContentScriptInstaller install_;
    GObjectRef<WebKitUserContentManager> content_;
    GObjectRef<WebKitWebView> view_;
    std::vector<SignalHandler> handlers_;
    void confirmFinish(std::optional<std::string> url);

    // Where the load that the engine reports next stands with respect to our error page.
    enum class ErrorPageLoad { none, requested, loading };

    LoadTimer timer_;
    sigc::connection armed_;
    bool timedOut_ = false;  // the current load was stopped by the timer
    ErrorPageLoad errorPage_ = ErrorPageLoad::none;
    bool showsErrorPage_ = false;  // our error page was asked for and no navigation has replaced it
    unsigned generation_ = 0;  // counts navigations, so a late answer for an old one is dropped
    GObjectRef<GCancellable> cancellable_;
    bool failed_ = false;  // the current navigation failed; its "finished" is not a finish
    bool downloading_ = false;  // the current navigation's answer was turned into a download
    // The page asked the user whether to leave it for the navigation asked for, which has not
    // started since (see onScriptDialog).
    bool heldByPage_ = false;
    bool committed_ = false;  // the current navigation's document has committed
    bool parsed_ = false;     // and has been parsed
    // The address of the document the view shows, as it committed; none before the view's first.
    std::optional<std::string> documentAddress_;
    PageFinder finder_{view_};
    // Waits for its answers on the page's timer, as loads do.
    PageBusyCheck busy_{timer_};

    // What a released page keeps: WebKit's session state and the last state it reported.
    struct SessionStateUnref {
        void operator()(WebKitWebViewSessionState* state) const;
    };
    std::unique_ptr<WebKitWebViewSessionState, SessionStateUnref> kept_;
    PageState keptState_;
    // Gone with the page: a menu entry chosen after that reaches nobody.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Pages on real web views for a window's tabs.
class ProfileStore;
class WebKitPageFactory final : public PageFactory {
public:
    WebKitPageFactory(ProfileStore& store, ContentScriptInstaller install,
                      std::chrono::milliseconds loadTimeout = WebKitPage::kLoadTimeout,
                      LoadTimer timer = WebKitPage::mainLoopTimer())
        : store_(store), install_(std::move(install)), loadTimeout_(loadTimeout), timer_(std::move(timer)) {}

    std::unique_ptr<Page> create(const Profile& profile) override;
    std::unique_ptr<Page> createReleased(const Profile& profile) override;
    std::unique_ptr<Page> createRelated(Page& opener) override;
    // Private windows hold the private session; a normal profile's lives with the process.
    std::shared_ptr<void> holdSession(const Profile& profile) override;

private:
    ProfileStore& store_;
    ContentScriptInstaller install_;
    std::chrono::milliseconds loadTimeout_;
    LoadTimer timer_;
};

}  // namespace nuvex
