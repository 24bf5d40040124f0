#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "content/PageContext.h"
#include "platform/GObjectRef.h"
#include "platform/WebKitPage.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitWebView WebKitWebView;

namespace nuvex {

// A loader on the default profile's website data with the page-extraction scripts, as the browser's
// own tabs have them.
class PageLoader;
std::unique_ptr<PageLoader> makeDefaultPageLoader();

// Sets GTK up once for a headless mode that loads pages. GTK needs a display even for a window that
// is never shown; without one this returns the text that says so, and no page can be loaded.
std::optional<std::string> prepareOffscreenDisplay();

// Loads one page at a time into a real web view that is never shown, so a command-line mode can
// extract it. The view sits in a window that is realized and sized to 1200 × 900 but never
// presented, which gives the page a viewport. WebKit shows no error page of its own: a failure is
// reported to the caller. An HTTP error status is still a loaded page.
//
// Main thread only, after prepareOffscreenDisplay() succeeded.
class PageLoader {
public:
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 900;
    static constexpr std::chrono::milliseconds kTimeout{60000};
    static constexpr const char* kSupersededText = "superseded";

    // `session` holds the website data the pages use; `install` adds the page scripts.
    PageLoader(WebKitNetworkSession* session, const ContentScriptInstaller& install,
               std::chrono::milliseconds timeout = kTimeout);
    ~PageLoader();
    PageLoader(const PageLoader&) = delete;
    PageLoader& operator=(const PageLoader&) = delete;

    WebKitWebView* webView() const { return view_.get(); }

    // The outcome of a load: nothing when the page finished, else the error text.
    using Completion = std::function<void(std::optional<std::string> error)>;

    // Starts loading `url`; `done` runs once, on the main thread. A load still pending is failed at
    // once with kSupersededText. A load that has not finished within the time-out fails with a text
    // that says so.
    void load(const std::string& url, Completion done);

    // Loads and waits on the main context; the error text, or nothing when the page finished.
    std::optional<std::string> loadAndWait(const std::string& url);

    // Runs the content extractor on the loaded page and waits for its record, or its error text.
    static constexpr std::chrono::milliseconds kExtractionTimeout{30000};
    std::variant<PageContext, std::string> extract(const std::string& mode = "auto",
                                                   std::chrono::milliseconds limit = kExtractionTimeout);

    // Runs a script in the page's own world and waits until it has run (its value is not kept).
    void runPageScript(const std::string& script, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    void finish(std::optional<std::string> error);
    void stopTimer();

    static void onLoadChanged(WebKitWebView*, int event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, int event, const char* uri, GError* error, gpointer self);

    std::chrono::milliseconds timeout_;
    GObjectRef<WebKitUserContentManager> content_;
    GObjectRef<WebKitWebView> view_;
    GtkWidget* window_ = nullptr;
    std::vector<SignalHandler> handlers_;
    Completion pending_;
    bool started_ = false;  // the pending load's navigation has begun
    bool failed_ = false;   // the current navigation failed; its "finished" is not a finish
    unsigned timer_ = 0;
};

}  // namespace nuvex
