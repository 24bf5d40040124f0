#include "platform/WebKitPage.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "browser/ErrorPage.h"
#include "content/ContentExtractor.h"
#include "platform/EngineWidgets.h"
#include "platform/Guarded.h"
#include "platform/ProfileStore.h"
#include "util/MainLoopTimer.h"
#include "util/ResourceBundle.h"

namespace nuvex {

// Our handler must live in the world that the page scripts run in.
static_assert(std::string_view(WebKitPage::kScriptWorld) == ContentExtractor::kWorldName);

namespace {

WebKitSettings* newSettings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_fullscreen(settings, TRUE);
    return settings;
}

void emitState(gpointer self) {
    guarded([&] { static_cast<Page*>(self)->stateChanged.emit(); });
}

// Our report that the top document has been parsed, read from the bundle once.
const std::optional<std::string>& parsedScript() {
    static const std::optional<std::string> script = ResourceBundle::shared().script(WebKitPage::kParsedScript);
    return script;
}

}  // namespace

LoadTimer WebKitPage::mainLoopTimer() {
    return nuvex::mainLoopTimer();
}

void WebKitPage::SessionStateUnref::operator()(WebKitWebViewSessionState* state) const {
    webkit_web_view_session_state_unref(state);
}

WebKitPage::WebKitPage(WebKitNetworkSession* session, const ContentScriptInstaller& install,
                       std::chrono::milliseconds loadTimeout, ViewStart start, LoadTimer timer)
    : loadTimeout_(loadTimeout),
      session_(GObjectRef<WebKitNetworkSession>::retain(session)),
      processGroup_(std::make_shared<int>(0)),
      install_(install),
      timer_(std::move(timer)) {
    if (start == ViewStart::now) build(nullptr);
}

WebKitPage::WebKitPage(WebKitPage& opener, const ContentScriptInstaller& install,
                       std::chrono::milliseconds loadTimeout, LoadTimer timer)
    : loadTimeout_(loadTimeout), processGroup_(opener.processGroup_), install_(install), timer_(std::move(timer)) {
    // A page revived later gets a view of its own in the opener's session.
    session_ = GObjectRef<WebKitNetworkSession>::retain(webkit_web_view_get_network_session(opener.webView()));
    build(opener.webView());
}

void WebKitPage::build(WebKitWebView* related) {
    WebKitNetworkSession* session = session_.get();
    cancellable_ = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    content_ = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler(content_.get(), kSelectionHandler,
                                                                kScriptWorld);
    if (install_) install_(content_.get());
    busy_.install(content_.get(), kScriptWorld);
    webkit_user_content_manager_register_script_message_handler(content_.get(), kParsedHandler, kScriptWorld);
    // Without it, a document counts as parsed once its load has finished.
    if (const auto& source = parsedScript()) {
        auto* parsed = webkit_user_script_new_for_world(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld,
                                                        nullptr, nullptr);
        webkit_user_content_manager_add_script(content_.get(), parsed);
        webkit_user_script_unref(parsed);
    }
    forgetDocument();
    documentAddress_.reset();

    auto settings = GObjectRef<WebKitSettings>::adopt(newSettings());
    GObject* object = related ? static_cast<GObject*>(g_object_new(
                                    WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                    content_.get(), "settings", settings.get(), nullptr))
                              : static_cast<GObject*>(g_object_new(
                                    WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager",
                                    content_.get(), "settings", settings.get(), nullptr));
    // A new widget comes with a floating reference; the page owns the view.
    view_ = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(object)));
    keepKeyboardOffHelperWidgets(GTK_WIDGET(view_.get()));
    connectSignals();
}

WebKitPage::~WebKitPage() {
    // Nobody is told anything any more.
    alive_.reset();
    finder_.forgetCallers();
    busy_.drop();
    dropView();
}

void WebKitPage::dropView() {
    if (!view_) return;
    g_cancellable_cancel(cancellable_.get());
    stopTimer();
    handlers_.clear();
    finder_.drop();
    GtkWidget* widget = GTK_WIDGET(view_.get());
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
        if (GTK_IS_BOX(parent))
            gtk_box_remove(GTK_BOX(parent), widget);
        else
            gtk_widget_unparent(widget);
    }
    webkit_web_view_stop_loading(view_.get());
    view_.reset();
    content_.reset();
    heldByPage_ = false;
}

void WebKitPage::release() {
    if (!view_) return;
    kept_.reset(webkit_web_view_get_session_state(view_.get()));
    keptState_ = state();
    keptState_.isLoading = false;
    busy_.answer(false);
    GObjectRef<WebKitWebView> view = view_;
    dropView();
    // WebKit would keep the process of a persistent session cached for reuse, which is the memory
    // this release is for. Nothing of ours listens to the view any more.
    if (processGroup_.use_count() == 1) webkit_web_view_terminate_web_process(view.get());
    view.reset();
    // A page revived later gets a process of its own.
    processGroup_ = std::make_shared<int>(0);
    guarded([&] { viewChanged.emit(); });
}

bool WebKitPage::rebuild() {
    build(nullptr);
    auto kept = std::move(kept_);
    if (!kept) return false;
    webkit_web_view_restore_session_state(view_.get(), kept.get());
    return webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_.get())) !=
           nullptr;
}

void WebKitPage::revive(const std::string& address) {
    if (view_) return;
    if (rebuild()) {
        // Going to the current entry, as Back would, brings back its scroll position and adds no
        // entry to the list.
        WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_.get());
        webkit_web_view_go_to_back_forward_list_item(view_.get(), webkit_back_forward_list_get_current_item(list));
    } else {
        webkit_web_view_load_uri(view_.get(), address.c_str());
    }
    guarded([&] { viewChanged.emit(); });
}

void WebKitPage::checkBusy(std::function<void(bool busy)> answer) {
    if (!view_) {
        // A question still waiting is superseded, and errs on keeping the page.
        busy_.answer(true);
        answer(false);
        return;
    }
    busy_.ask(view_.get(), kScriptWorld, cancellable_.get(), std::move(answer));
}

void WebKitPage::connectSignals() {
    WebKitWebView* view = view_.get();
    auto on = [&](gpointer instance, const char* signal, GCallback callback) {
        handlers_.emplace_back(instance, g_signal_connect(instance, signal, callback, this));
    };
    for (const char* property : {"notify::estimated-progress", "notify::is-loading", "notify::title"})
        on(view, property, G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) { emitState(self); }));
    on(view, "notify::uri", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
           // With no load under way, the document shown moved within itself (a fragment, the
           // page's own history) or the view went back to it after a load that never committed.
           if (!webkit_web_view_is_loading(view)) {
               const char* uri = webkit_web_view_get_uri(view);
               static_cast<WebKitPage*>(self)->documentAddress_ =
                   uri && *uri ? std::optional<std::string>(uri) : std::nullopt;
           }
           emitState(self);
       }));
    on(webkit_web_view_get_back_forward_list(view), "changed",
       G_CALLBACK(+[](WebKitBackForwardList*, gpointer, gpointer, gpointer self) { emitState(self); }));
    on(view, "load-changed", G_CALLBACK(&WebKitPage::onLoadChanged));
    on(view, "load-failed", G_CALLBACK(&WebKitPage::onLoadFailed));
    on(view, "decide-policy", G_CALLBACK(&WebKitPage::onDecidePolicy));
    on(view, "create", G_CALLBACK(&WebKitPage::onCreate));
    on(view, "script-dialog", G_CALLBACK(&WebKitPage::onScriptDialog));
    on(view, "context-menu", G_CALLBACK(&WebKitPage::onContextMenu));
    on(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
           guarded([&] { static_cast<Page*>(self)->closeRequest.emit(); });
       }));

    std::string messageSignal = std::string("script-message-received::") + kSelectionHandler;
    on(content_.get(), messageSignal.c_str(),
       G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer self) {
           guarded([&] {
               json::Json body;
               if (char* text = jsc_value_to_json(value, 0)) {
                   auto parsed = json::parse(text);
                   g_free(text);
                   if (parsed) body = std::move(parsed).value();
               }
               static_cast<Page*>(self)->selectionMessage.emit(body);
           });
       }));

    std::string parsedSignal = std::string("script-message-received::") + kParsedHandler;
    on(content_.get(), parsedSignal.c_str(),
       G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer self) {
           if (!jsc_value_is_string(value)) return;
           char* text = jsc_value_to_string(value);
           std::string address = text ? text : "";
           g_free(text);
           guarded([&] { static_cast<WebKitPage*>(self)->documentParsed(address); });
       }));

    std::string busySignal = std::string("script-message-received::") + PageBusyCheck::kHandler;
    on(content_.get(), busySignal.c_str(),
       G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer self) {
           guarded([&] { static_cast<WebKitPage*>(self)->busy_.take(value); });
       }));

    on(webkit_web_view_get_network_session(view), "download-started",
       G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer self) {
           auto* page = static_cast<WebKitPage*>(self);
           if (webkit_download_get_web_view(download) == page->view_.get())
               guarded([&] { page->downloadStarted.emit(download); });
       }));

    WebKitFindController* finder = webkit_web_view_get_find_controller(view);
    on(finder, "found-text", G_CALLBACK(+[](WebKitFindController*, guint, gpointer self) {
           guarded([&] { static_cast<WebKitPage*>(self)->finder_.answer(true); });
       }));
    // A search waiting in a web process that ended gets no answer: the page it asked about is gone.
    on(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, int, gpointer self) {
           static_cast<WebKitPage*>(self)->finder_.drop();
       }));
    on(finder, "failed-to-find-text", G_CALLBACK(+[](WebKitFindController*, gpointer self) {
           static_cast<WebKitPage*>(self)->finder_.answerNotFoundLater();
       }));
}

void WebKitPage::onLoadChanged(WebKitWebView*, int event, gpointer self) {
    auto* page = static_cast<WebKitPage*>(self);
    if (event == WEBKIT_LOAD_STARTED) {
        page->failed_ = false;
        page->timedOut_ = false;
        page->downloading_ = false;
        // The engine starts a navigation that a page held with its question only once the user
        // has chosen to leave: from here on it is an ordinary one, on its way to its address.
        const bool wasHeld = std::exchange(page->heldByPage_, false);
        page->forgetDocument();
        ++page->generation_;
        page->startTimer();
        // Our error page is the end of the navigation that failed, not a navigation of its own.
        if (page->errorPage_ == ErrorPageLoad::requested) {
            page->errorPage_ = ErrorPageLoad::loading;
            return;
        }
        page->errorPage_ = ErrorPageLoad::none;
        page->showsErrorPage_ = false;
        guarded([&] {
            page->loadStarted.emit();
            if (wasHeld) page->stateChanged.emit();
        });
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        // The server answered and the document is on its way: the rest may take as long as it takes.
        page->stopTimer();
        page->committed_ = true;
        const char* uri = webkit_web_view_get_uri(page->view_.get());
        page->documentAddress_ = uri ? std::optional<std::string>(uri) : std::nullopt;
        // A search of the document that is gone may never be answered (its process may be another).
        page->finder_.drop();
        guarded([&] { page->loadCommitted.emit(); });
    } else if (event == WEBKIT_LOAD_FINISHED) {
        page->stopTimer();
        // After a failure WebKit still reports "finished", possibly with the previous address.
        bool failed = std::exchange(page->failed_, false);
        // A document that finished loading has been parsed, whether or not its script said so.
        if (!failed && page->committed_) page->parsed_ = true;
        if (page->errorPage_ == ErrorPageLoad::loading) {
            page->errorPage_ = ErrorPageLoad::none;
            if (failed) page->showsErrorPage_ = false;
            guarded([&] { page->stateChanged.emit(); });
            return;
        }
        if (!failed) page->confirmFinish(page->state().url);
    }
}

// WebKitGTK can report a load finished before the page's title, which arrives in a later message
// from the web process. The title is asked of the document itself: the answer comes from that
// process after the load, and from the finished document even if another load has been requested.
void WebKitPage::confirmFinish(std::optional<std::string> url) {
    struct Pending {
        WebKitPage* page;
        unsigned generation;
        std::optional<std::string> url;
    };
    auto* pending = new Pending{this, generation_, std::move(url)};
    webkit_web_view_evaluate_javascript(
        view_.get(), "document.title", -1, kScriptWorld, nullptr, cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (error) g_error_free(error);
            std::string title;
            bool answered = value != nullptr;
            if (value && jsc_value_is_string(value)) {
                char* text = jsc_value_to_string(value);
                title = text ? text : "";
                g_free(text);
            }
            if (value) g_object_unref(value);
            if (cancelled || p->page->generation_ != p->generation) return;
            if (!answered) title = p->page->state().title;
            guarded([&] {
                p->page->loadFinished.emit(LoadResult{true, std::move(p->url), std::move(title)});
            });
        },
        pending);
}

gboolean WebKitPage::onLoadFailed(WebKitWebView*, int event, const char* uri, GError* error, gpointer self) {
    auto* page = static_cast<WebKitPage*>(self);
    page->stopTimer();
    page->failed_ = true;
    if (page->errorPage_ == ErrorPageLoad::loading) {
        // The error page itself was stopped or replaced; there is nothing more to show.
        page->errorPage_ = ErrorPageLoad::none;
        return TRUE;
    }
    // Only a main document that never arrived is replaced; a page that committed keeps what it shows.
    if (event != WEBKIT_LOAD_COMMITTED) page->showError(uri, error);
    // The engine ends by policy an answer it has nothing to show for (204 and 205 are such), and
    // one turned into a download: for the former the page before stays, as the user's page. Its
    // report may come after the next load was asked for, which is then on its way.
    const bool declined = event != WEBKIT_LOAD_COMMITTED && !page->downloading_ &&
                          g_error_matches(error, WEBKIT_POLICY_ERROR,
                                          WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
                          !webkit_web_view_is_loading(page->view_.get());
    guarded([&] { page->loadFinished.emit(LoadResult{false, std::nullopt, {}, declined}); });
    return TRUE;  // no built-in error page
}

void WebKitPage::showError(const char* address, const GError* error) {
    if (!address || !*address) return;
    std::string reason;
    if (timedOut_) {
        reason = ErrorPage::kTimedOut;
    } else {
        // A stop (the user's, or a navigation that replaced this one), a response that became a
        // download and one with nothing to show are not failures the user needs to read about.
        if (!error || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            return;
        reason = error->message ? error->message : "";
    }
    errorPage_ = ErrorPageLoad::requested;
    // From here on the view holds no document of the site, even before our page has arrived.
    showsErrorPage_ = true;
    std::string html = ErrorPage::html(address, reason);
    webkit_web_view_load_alternate_html(view_.get(), html.c_str(), address, nullptr);
}

gboolean WebKitPage::onDecidePolicy(WebKitWebView*, gpointer decision, int type, gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
    static_cast<WebKitPage*>(self)->downloading_ = true;
    webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

// A page may ask the user whether to leave it ("leave this page?") before a navigation starts. If
// the user stays, the engine says nothing more: it goes on naming the address asked for as loading,
// for good. So the navigation counts as held by the page from the question on, and the page as the
// one shown: the user is still on it, and leaving starts the navigation, which the engine reports.
// The question itself is the engine's to ask, or whoever else answers it.
gboolean WebKitPage::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        return FALSE;
    auto* page = static_cast<WebKitPage*>(self);
    page->heldByPage_ = true;
    guarded([&] {
        page->loadFinished.emit(LoadResult{false, std::nullopt, {}, true});
        page->stateChanged.emit();
    });
    return FALSE;
}

WebKitWebView* WebKitPage::onCreate(WebKitWebView*, gpointer action, gpointer self) {
    auto* page = static_cast<WebKitPage*>(self);
    if (!page->createRequest) return nullptr;
    WebKitURIRequest* request = webkit_navigation_action_get_request(static_cast<WebKitNavigationAction*>(action));
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    Page* created = guarded<Page*>(nullptr, [&] { return page->createRequest(uri ? uri : ""); });
    return created ? created->webView() : nullptr;
}

// The engine's own entry would open the link through "create", as a page's window.open does, which
// makes a tab in this window. Ours asks for a real window; the rest of the menu stays the engine's.
gboolean WebKitPage::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer self) {
    auto* page = static_cast<WebKitPage*>(self);
    unsigned position = 0;
    for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next, ++position) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
        if (webkit_context_menu_item_get_stock_action(item) != WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW)
            continue;
        const char* link = webkit_hit_test_result_get_link_uri(hit);
        if (link && *link) {
            struct Target {
                std::weak_ptr<bool> alive;
                WebKitPage* page;
                std::string url;
            };
            auto action = GObjectRef<GSimpleAction>::adopt(g_simple_action_new("open-link-in-new-window", nullptr));
            g_signal_connect_data(
                action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                    auto* target = static_cast<Target*>(data);
                    if (target->alive.expired()) return;
                    guarded([&] { target->page->newWindowRequest.emit(target->url); });
                }),
                new Target{page->alive_, page, link},
                +[](gpointer data, GClosure*) { delete static_cast<Target*>(data); }, GConnectFlags(0));
            // The menu takes the new entry's floating reference.
            webkit_context_menu_insert(
                menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), kOpenLinkInNewWindow, nullptr),
                static_cast<int>(position));
        }
        webkit_context_menu_remove(menu, item);
        break;
    }
    return FALSE;
}

// The report comes from the page's web process and may trail a navigation, even one that moved the
// tab to another process: only the document committed since the last start, at the address the view
// shows, counts.
void WebKitPage::documentParsed(const std::string& address) {
    if (!view_ || !committed_ || parsed_) return;
    const char* shown = webkit_web_view_get_uri(view_.get());
    if (!shown || address != shown) return;
    parsed_ = true;
    stateChanged.emit();
}

// The engine reports the start of a navigation we asked for only later, and says meanwhile that the
// page is loading: the document still shown is on its way out and no longer counts as parsed.
void WebKitPage::forgetDocument() {
    committed_ = false;
    parsed_ = false;
}

void WebKitPage::startTimer() {
    stopTimer();
    // The connection is cut in the destructor, so the timer never outlives the page.
    armed_ = timer_(loadTimeout_, [this] {
        armed_.disconnect();
        timedOut_ = true;
        webkit_web_view_stop_loading(view_.get());
    });
}

void WebKitPage::stopTimer() {
    armed_.disconnect();
}

// While the page's question is on screen, the engine takes a navigation asked for meanwhile in
// silence: it asks nothing more, and if the user stays it names that navigation's address as
// loading for good, though it never asked for it. Such a navigation is held by the question as the
// first one is: the user is still on the page that asked, and leaving starts a navigation, which
// the engine reports.
bool WebKitPage::heldStill() {
    heldByPage_ = heldByPage_ && view_ && questionOnScreen(GTK_WIDGET(view_.get()));
    if (!heldByPage_) forgetDocument();
    return heldByPage_;
}

void WebKitPage::tellHeld() {
    guarded([&] {
        loadFinished.emit(LoadResult{false, std::nullopt, {}, true});
        stateChanged.emit();
    });
}

void WebKitPage::load(const std::string& url) {
    errorPage_ = ErrorPageLoad::none;
    const bool built = !view_;
    if (built) rebuild();
    const bool held = heldStill();
    webkit_web_view_load_uri(view_.get(), url.c_str());
    if (built) guarded([&] { viewChanged.emit(); });
    if (held) tellHeld();
}

void WebKitPage::reload() {
    errorPage_ = ErrorPageLoad::none;
    if (!view_) return;
    const bool held = heldStill();
    webkit_web_view_reload(view_.get());
    if (held) tellHeld();
}

void WebKitPage::goBack() {
    errorPage_ = ErrorPageLoad::none;
    if (!view_) return;
    const bool held = heldStill();
    webkit_web_view_go_back(view_.get());
    if (held) tellHeld();
}

void WebKitPage::goForward() {
    errorPage_ = ErrorPageLoad::none;
    if (!view_) return;
    const bool held = heldStill();
    webkit_web_view_go_forward(view_.get());
    if (held) tellHeld();
}

void WebKitPage::stop() {
    stopTimer();
    if (view_) webkit_web_view_stop_loading(view_.get());
}

void WebKitPage::find(const std::string& query, FindDirection direction, std::function<void(bool)> done) {
    finder_.find(query, direction, std::move(done));
}

void WebKitPage::endFind() {
    finder_.end();
}

void WebKitPage::runPageScript(const std::string& script) {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

PageState WebKitPage::state() const {
    if (!view_) return keptState_;
    PageState s;
    WebKitWebView* view = view_.get();
    if (const char* uri = webkit_web_view_get_uri(view); uri && *uri) s.url = uri;
    if (const char* title = webkit_web_view_get_title(view)) s.title = title;
    s.estimatedProgress = webkit_web_view_get_estimated_load_progress(view);
    s.isLoading = webkit_web_view_is_loading(view);
    // While the page holds a navigation with its question, the user is on the document shown.
    // The back-forward list is no guide: for Back and Forward it stands at the entry asked for
    // until the user has answered.
    if (heldByPage_) {
        if (documentAddress_) s.url = documentAddress_;
        s.isLoading = false;
    }
    // The engine moves its back-forward list to the new entry before it drops the old document's
    // title and reports the commit: until the commit, the title may be the old document's whatever
    // the list says.
    s.titleIsOfPageBefore = s.isLoading && !committed_ && s.url && s.url != documentAddress_;
    s.canGoBack = webkit_web_view_can_go_back(view);
    s.canGoForward = webkit_web_view_can_go_forward(view);
    s.showsErrorPage = showsErrorPage_;
    s.documentParsed = parsed_;
    return s;
}

double WebKitPage::zoom() const {
    return view_ ? webkit_web_view_get_zoom_level(view_.get()) : 1.0;
}

std::unique_ptr<Page> WebKitPageFactory::create(const Profile& profile) {
    return std::make_unique<WebKitPage>(store_.networkSession(profile), install_, loadTimeout_,
                                        WebKitPage::ViewStart::now, timer_);
}

std::unique_ptr<Page> WebKitPageFactory::createReleased(const Profile& profile) {
    return std::make_unique<WebKitPage>(store_.networkSession(profile), install_, loadTimeout_,
                                        WebKitPage::ViewStart::whenUsed, timer_);
}

std::shared_ptr<void> WebKitPageFactory::holdSession(const Profile& profile) {
    return profile.isPrivate ? store_.holdPrivateSession() : nullptr;
}

std::unique_ptr<Page> WebKitPageFactory::createRelated(Page& opener) {
    if (auto* page = dynamic_cast<WebKitPage*>(&opener))
        return std::make_unique<WebKitPage>(*page, install_, loadTimeout_, timer_);
    return nullptr;
}

}  // namespace nuvex
