/*
 * Drives one off-screen WebKit view through page loads for the command-line modes. load() stores a
 * single pending completion and arms a time-out. The view's load-changed and load-failed signals,
 * the time-out and the next load() all end that completion through finish(), which runs it at most
 * once. loadAndWait(), extract() and runPageScript() turn these asynchronous steps into waits on
 * the main context, each with its own limit.
 */
#include "verify/PageLoader.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "content/ContentExtractor.h"
#include "models/Profile.h"
#include "platform/ProfileStore.h"
#include "verify/MainContextWait.h"

namespace nuvex {

std::optional<std::string> prepareOffscreenDisplay() {
    // The static runs gtk_init_check on the first call only; later calls return the same answer
    // without trying again.
    static const bool available = gtk_init_check();
    if (available) return std::nullopt;
    return "no display: loading pages needs a graphical session even off screen (set DISPLAY or "
           "WAYLAND_DISPLAY, or run under xvfb-run)";
}

std::unique_ptr<PageLoader> makeDefaultPageLoader() {
    return std::make_unique<PageLoader>(ProfileStore::shared().networkSession(Profile::defaultProfile()),
                                        [](WebKitUserContentManager* manager) { ContentExtractor::install(manager); });
}

PageLoader::PageLoader(WebKitNetworkSession* session, const ContentScriptInstaller& install,
                       std::chrono::milliseconds timeout)
    : timeout_(timeout) {
    content_ = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    if (install) install(content_.get());
    auto settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_javascript(settings.get(), TRUE);
    webkit_settings_set_enable_fullscreen(settings.get(), TRUE);
    GObject* object =
        static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager",
                                           content_.get(), "settings", settings.get(), nullptr));
    // The new view's floating reference is sunk so that the loader owns a real reference, which
    // adoption then takes over.
    view_ = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(object)));

    // Realized and allocated but never presented: the page lays out at the full size, unseen.
    window_ = gtk_window_new();
    // Sinking the window's floating reference keeps the object alive until the unref in the
    // destructor, after gtk_window_destroy.
    g_object_ref_sink(window_);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
    gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_.get()));
    gtk_widget_realize(window_);
    int minimum = 0, natural = 0;
    // GTK expects a widget to be measured before it is allocated; the height is measured for the
    // full 1200-pixel width.
    gtk_widget_measure(window_, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
    gtk_widget_measure(window_, GTK_ORIENTATION_VERTICAL, kWidth, &minimum, &natural, nullptr, nullptr);
    const GtkAllocation allocation{0, 0, kWidth, kHeight};
    gtk_widget_size_allocate(window_, &allocation, -1);

    handlers_.emplace_back(view_.get(),
                           g_signal_connect(view_.get(), "load-changed", G_CALLBACK(&PageLoader::onLoadChanged), this));
    handlers_.emplace_back(view_.get(),
                           g_signal_connect(view_.get(), "load-failed", G_CALLBACK(&PageLoader::onLoadFailed), this));
}

PageLoader::~PageLoader() {
    stopTimer();
    handlers_.clear();
    // The pending completion is dropped without being run, so nothing that stopping the load
    // brings about reaches the caller.
    pending_ = nullptr;
    webkit_web_view_stop_loading(view_.get());
    gtk_window_set_child(GTK_WINDOW(window_), nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
    g_object_unref(window_);
    view_.reset();
    content_.reset();
}

void PageLoader::load(const std::string& url, Completion done) {
    // Ending any previous load first means its completion sees kSupersededText before this one's
    // completion is stored.
    finish(std::string(kSupersededText));
    pending_ = std::move(done);
    // started_ stays false until this navigation's WEBKIT_LOAD_STARTED, so a finish or failure
    // left over from the previous page ends nothing.
    started_ = false;
    failed_ = false;
    timer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(timeout_.count()),
        [](gpointer self) -> gboolean {
            auto* loader = static_cast<PageLoader*>(self);
            // Zeroing timer_ before finish() keeps stopTimer() from removing the source that is
            // removing itself by returning G_SOURCE_REMOVE. With a 1500 ms time-out the text reads
            // "within 1.5 seconds".
            loader->timer_ = 0;
            loader->finish(fmt::format("the page did not load within {} seconds",
                                       std::chrono::duration<double>(loader->timeout_).count()));
            webkit_web_view_stop_loading(loader->view_.get());
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    webkit_web_view_load_uri(view_.get(), url.c_str());
}

std::optional<std::string> PageLoader::loadAndWait(const std::string& url) {
    bool done = false;
    std::optional<std::string> outcome;
    load(url, [&](std::optional<std::string> error) {
        outcome = std::move(error);
        done = true;
    });
    // The loader's own time-out ends every load; the wait's limit is only a backstop.
    runMainContextUntil([&] { return done; }, timeout_ + std::chrono::seconds(30));
    // The completion captures `done` and `outcome` by reference; dropping it and the timer here
    // keeps a late finish from writing into this returned frame. With the default time-out, the
    // backstop is 60 + 30 = 90 seconds.
    if (!done) {
        pending_ = nullptr;
        stopTimer();
        return "the page did not load";
    }
    return outcome;
}

void PageLoader::finish(std::optional<std::string> error) {
    stopTimer();
    // std::exchange empties pending_ before the completion runs, so a second signal, or a
    // completion that calls load() again, cannot run it twice.
    if (auto done = std::exchange(pending_, nullptr)) done(std::move(error));
}

void PageLoader::stopTimer() {
    if (timer_ != 0) g_source_remove(std::exchange(timer_, 0));
}

void PageLoader::onLoadChanged(WebKitWebView*, int event, gpointer self) {
    auto* loader = static_cast<PageLoader*>(self);
    if (event == WEBKIT_LOAD_STARTED) {
        loader->started_ = true;
        loader->failed_ = false;
    } else if (event == WEBKIT_LOAD_FINISHED) {
        // After a failure WebKit still says "finished"; that is not a loaded page.
        if (!std::exchange(loader->failed_, false) && loader->started_) loader->finish(std::nullopt);
    }
}

gboolean PageLoader::onLoadFailed(WebKitWebView*, int, const char*, GError* error, gpointer self) {
    auto* loader = static_cast<PageLoader*>(self);
    loader->failed_ = true;
    // A navigation cancelled by the next one (or by our own time-out, already reported) is not the
    // pending load's failure.
    bool cancelled = error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    // A failure before this load's navigation started belongs to the previous page and is ignored.
    if (loader->started_ && !cancelled)
        loader->finish(error && error->message ? std::string(error->message) : std::string("the page failed to load"));
    return TRUE;  // no built-in error page
}

}  // namespace nuvex

namespace nuvex {

std::variant<PageContext, std::string> PageLoader::extract(const std::string& mode, std::chrono::milliseconds limit) {
    // The answer may come after the wait gave up, so what it writes lives on the heap.
    struct State {
        std::optional<ExtractionOutcome> outcome;
    };
    auto state = std::make_shared<State>();
    auto cancellable = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    ContentExtractor::extract(
        view_.get(), mode, [state](ExtractionOutcome outcome) { state->outcome = std::move(outcome); },
        cancellable.get());
    // On time-out the extraction is cancelled; with the 30000 ms default, the text says "within 30
    // seconds".
    if (!runMainContextUntil([&] { return state->outcome.has_value(); }, limit)) {
        g_cancellable_cancel(cancellable.get());
        return fmt::format("the page did not answer the extraction within {} seconds",
                           std::chrono::duration<double>(limit).count());
    }
    if (auto* page = std::get_if<PageContext>(&*state->outcome)) return std::move(*page);
    return std::get<ContentExtractionError>(*state->outcome).description();
}

void PageLoader::runPageScript(const std::string& script, std::chrono::milliseconds limit) {
    auto done = std::make_shared<bool>(false);
    webkit_web_view_evaluate_javascript(
        view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // The heap copy of the shared pointer is the callback's user data. The callback
            // deletes that copy and still finds the flag alive, even when the wait below has
            // already given up.
            std::unique_ptr<std::shared_ptr<bool>> flag(static_cast<std::shared_ptr<bool>*>(data));
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
                g_object_unref(value);
            if (error) g_error_free(error);
            **flag = true;
        },
        new std::shared_ptr<bool>(done));
    // Whether the script finished in time is not reported; its value and any error are discarded
    // in the callback.
    runMainContextUntil([&] { return *done; }, limit);
}

}  // namespace nuvex
