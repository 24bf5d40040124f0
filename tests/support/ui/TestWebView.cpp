/*
 * Builds a WebKit view in a presented GTK window for tests, with the bundle's content scripts
 * installed and an ephemeral network session. Loads and script evaluations run synchronously: the
 * main loop is iterated until WebKit calls back. The view and window are sunk, so the object owns
 * one reference to each and releases them in the destructor. evaluateIn also works on views that
 * tests create elsewhere.
 */
#include "support/ui/TestWebView.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>

#include "content/ContentExtractor.h"
#include "support/MainLoop.h"
#include "support/ui/Gtk.h"

namespace nuvex::test {

TestWebView::TestWebView(const ResourceBundle& bundle) {
    ensureGtk();
    manager_ = webkit_user_content_manager_new();
    ContentExtractor::install(manager_, bundle);
    WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager_,
                                         "network-session", session, nullptr));
    g_object_unref(session);
    // The view is sunk so that it survives being detached from the window in the destructor.
    g_object_ref_sink(view_);
    window_ = gtk_window_new();
    g_object_ref_sink(window_);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1024, 768);
    gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_));
    gtk_window_present(GTK_WINDOW(window_));
}

TestWebView::~TestWebView() {
    // The child is detached before the window is destroyed, so the view's own reference is all
    // that keeps it alive until the unref below.
    gtk_window_set_child(GTK_WINDOW(window_), nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
    g_object_unref(window_);
    g_object_unref(view_);
    g_object_unref(manager_);
    // Runs the work that the unrefs and the destroy queued, so it finishes before the next test.
    drainMainContext();
}

bool TestWebView::load(const std::string& url) {
    struct State {
        bool finished = false;
        bool failed = false;
    } state;
    const gulong changed = g_signal_connect(
        view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            // Only the finished event ends the wait. WebKit also emits it after a failed load, so
            // a failure ends the wait too, with failed set.
            if (event == WEBKIT_LOAD_FINISHED) static_cast<State*>(data)->finished = true;
        }),
        &state);
    const gulong failed = g_signal_connect(
        view_, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
            static_cast<State*>(data)->failed = true;
            // TRUE stops other handlers, the default one included, from handling the failure.
            return TRUE;
        }),
        &state);
    webkit_web_view_load_uri(view_, url.c_str());
    runUntil([&] { return state.finished; });
    // Both handlers point at the State on the stack, so they are disconnected before it goes out
    // of scope.
    g_signal_handler_disconnect(view_, changed);
    g_signal_handler_disconnect(view_, failed);
    return state.finished && !state.failed;
}

std::optional<std::string> TestWebView::evaluate(const std::string& script) {
    return evaluateInWorld(script, nullptr);
}

std::optional<std::string> TestWebView::evaluateInWorld(const std::string& script, const char* world) {
    return evaluateIn(view_, script, world);
}

std::optional<std::string> evaluateIn(WebKitWebView* view, const std::string& script, const char* world) {
    // The answer may come after a broken test gave up waiting, so its state lives on the heap.
    struct State {
        bool done = false;
        std::optional<std::string> json;
    };
    auto state = std::make_shared<State>();
    // The callback gets its own heap copy of the shared pointer as user data, so State outlives
    // this call if runUntil gives up first.
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Adopts that copy so that it is freed when the callback returns.
            std::unique_ptr<std::shared_ptr<State>> s(static_cast<std::shared_ptr<State>*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) g_error_free(error);
            if (value) {
                // An error, an undefined result or a failed conversion leaves json empty, so the
                // caller gets nothing.
                if (!jsc_value_is_undefined(value)) {
                    char* json = jsc_value_to_json(value, 0);
                    if (json) (*s)->json = json;
                    g_free(json);
                }
                g_object_unref(value);
            }
            (*s)->done = true;
        },
        new std::shared_ptr<State>(state));
    runUntil([&] { return state->done; });
    return state->json;
}

void addOurWorldScript(WebKitUserContentManager* manager, const char* source) {
    WebKitUserScript* script = webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                                ContentExtractor::kWorldName, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace nuvex::test
