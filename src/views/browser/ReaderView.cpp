/*
 * Shows the active tab's page as a readable article. It follows whichever tab the TabManager marks
 * active, waits until that tab's document is parsed, extracts it with ContentExtractor, and shows
 * the title, byline and body in a width-limited column, or a spinner while loading, or an error
 * line. A card above the body streams an AI summary of the extracted PageContext through the
 * runner. `restart_` bumps a generation counter and cancels the GCancellable, so a late extraction
 * result for an older page is dropped. `find` serves the find bar by searching the body text with
 * wrap-around.
 */
#include "views/browser/ReaderView.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <exception>

#include "ai/AIService.h"
#include "app/AppEnvironment.h"
#include "browser/Tab.h"
#include "browser/TabManager.h"
#include "content/ContentExtractor.h"
#include "design/ThemeEngine.h"
#include "viewmodels/AISidebarController.h"
#include "viewmodels/ModelNote.h"
#include "views/Accessible.h"
#include "views/Icons.h"
#include "views/MaxWidthBin.h"
#include "views/TextTrim.h"
#include "views/ThemeCss.h"
#include "views/browser/BrowserPartsStyle.h"
#include "views/browser/BrowserWindowView.h"

namespace nuvex {

namespace {

// Addresses that hold no article: none yet, or a blank document of our own or of a page.
bool isReadableAddress(const std::optional<std::string>& address) {
    // No address, an empty one, or any `about:` address is not readable.
    return address && !address->empty() && !address->starts_with("about:");
}

void makeReadOnlyText(Gtk::TextView& view, const char* cssClass, const char* name) {
    accessible::setName(view, name);
    view.set_editable(false);
    view.set_cursor_visible(false);
    view.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    view.set_hexpand(true);
    view.add_css_class(cssClass);
}

}  // namespace

// The default runner is an AIService built with the default client factory and the keys it is
// handed.
ReaderView::RunnerFactory ReaderView::defaultRunnerFactory() {
    return [](AIService::HeldKeys heldKeys) {
        return std::make_unique<AIService>(AIService::defaultClientFactory(), std::move(heldKeys));
    };
}

// The runner gets a callable that reads the vault's held keys whenever it is called. `alive_` is
// the handle that asynchronous extraction callbacks hold weakly.
ReaderView::ReaderView(TabManager& tabs, Tab& tab, AppEnvironment& env, ThemeEngine& theme,
                       RunnerFactory makeRunner)
    : tabs_(tabs),
      env_(env),
      theme_(theme),
      runner_(makeRunner([&vault = env.vault()] { return vault.heldKeys(); })),
      scaleCss_(Gtk::CssProvider::create()),
      alive_(std::make_shared<ReaderView*>(this)) {
    partsstyle::ensureInstalled();
    build_();

    // Runner output, streaming and error changes redraw only the card, not the article.
    outputConnection_ = runner_->signalOutputChanged().connect([this] { redrawCard_(); });
    streamingConnection_ = runner_->signalStreamingChanged().connect([this] { redrawCard_(); });
    errorConnection_ = runner_->signalErrorTextChanged().connect([this] { redrawCard_(); });
    choiceConnection_ = env_.actionModels().changed().connect([this] { redrawModel_(); });
    themeConnection_ = theme_.signalChanged().connect([this] { applyScale_(); });
    // Both a change of the active tab and a change of the tab list re-follow; `follow_` returns at
    // once when the tab is the same and still open.
    activeConnection_ = tabs_.activeTabID.changed().connect([this] { follow_(tabs_.activeTab()); });
    listConnection_ = tabs_.tabsChanged().connect([this] { follow_(tabs_.activeTab()); });

    // The sizes that follow the layout's scale serve this reader's own widgets, above the display's rules.
    title_.get_style_context()->add_provider(scaleCss_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    body_.get_style_context()->add_provider(scaleCss_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    // The providers are attached before the first CSS load, and `follow_` comes last, so the first
    // `restart_` draws into widgets that are already built.
    applyScale_();
    redrawModel_();
    follow_(&tab);
}

// `alive_` is reset first so that extraction callbacks arriving from now on do nothing; then any
// pending extraction and summary run are cancelled.
ReaderView::~ReaderView() {
    alive_.reset();
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
    runner_->cancel();
    // The column holds a member of this view: it goes first, while that member still lives.
    if (gobj()) page_.remove(*column_);
    column_.reset();
}

// Focus goes to the article body when it is shown; otherwise the scrolled window's default
// handling applies.
bool ReaderView::grab_focus_vfunc() {
    return body_.get_visible() && body_.get_mapped() ? body_.grab_focus() : Gtk::ScrolledWindow::grab_focus_vfunc();
}

// The same query as last time steps past the current selection. A new query searches from the
// selection's start, so the typed extension of a match can be found in place: with "a" selected at
// offset 10, typing "ab" finds "ab" at 10. With no match after the start point, the search wraps
// to the buffer's start (forward) or end (backward).
bool ReaderView::find(const std::string& query, FindDirection direction) {
    auto buffer = body_.get_buffer();
    // `std::exchange` stores the new query and yields the previous one for the comparison.
    const bool sameQuery = std::exchange(lastQuery_, query) == query;
    Gtk::TextIter selectionStart, selectionEnd;
    const bool hasSelection = buffer->get_selection_bounds(selectionStart, selectionEnd);
    if (query.empty() || showing() != Showing::article) {
        // Collapsing the selection to its start removes the old highlight when the query is
        // emptied or no article is shown.
        if (hasSelection) buffer->place_cursor(selectionStart);
        return false;
    }
    const auto flags = Gtk::TextSearchFlags::CASE_INSENSITIVE | Gtk::TextSearchFlags::TEXT_ONLY;
    Gtk::TextIter matchStart, matchEnd;
    bool found;
    if (direction == FindDirection::forward) {
        Gtk::TextIter from = !hasSelection ? buffer->begin() : sameQuery ? selectionEnd : selectionStart;
        found = from.forward_search(query, flags, matchStart, matchEnd) ||
                buffer->begin().forward_search(query, flags, matchStart, matchEnd);
    } else {
        // A backward step always searches before the selection's start, whether or not the query
        // changed.
        Gtk::TextIter from = hasSelection ? selectionStart : buffer->end();
        found = from.backward_search(query, flags, matchStart, matchEnd) ||
                buffer->end().backward_search(query, flags, matchStart, matchEnd);
    }
    if (!found) return false;
    buffer->select_range(matchStart, matchEnd);
    // The body does not scroll itself: the whole reader does, so the match is brought into its view.
    Gdk::Rectangle where;
    body_.get_iter_location(matchStart, where);
    int x = 0, y = 0;
    body_.buffer_to_window_coords(Gtk::TextWindowType::WIDGET, where.get_x(), where.get_y(), x, y);
    double pageX = 0, pageY = 0;
    // When the coordinates cannot be translated into the page, the match is selected but nothing
    // scrolls.
    if (body_.translate_coordinates(page_, x, y, pageX, pageY)) {
        auto scroll = get_vadjustment();
        // The reader scrolls only when the match is off screen, and then puts it a third of the
        // way down: with a 900 px page and the match at y 2000, the new value is 1700.
        if (pageY < scroll->get_value() || pageY + where.get_height() > scroll->get_value() + scroll->get_page_size())
            scroll->set_value(pageY - scroll->get_page_size() / 3);
    }
    return true;
}

void ReaderView::build_() {
    set_name("reader");
    add_css_class("nuvex-reader");
    // Only vertical scrolling is allowed; the column wraps its text instead of scrolling sideways.
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_overlay_scrolling(false);

    spinner_.set_halign(Gtk::Align::CENTER);
    spinner_.set_margin(32);
    spinner_.set_size_request(20, 20);
    stack_.add(spinner_, "loading");

    title_.add_css_class("nuvex-reader-title");
    title_.set_wrap(true);
    title_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    title_.set_xalign(0);
    title_.set_selectable(true);
    articleBox_.append(title_);
    byline_.add_css_class("nuvex-reader-byline");
    byline_.set_wrap(true);
    byline_.set_xalign(0);
    byline_.set_selectable(true);
    articleBox_.append(byline_);
    buildCard_();
    articleBox_.append(card_);
    divider_.add_css_class("nuvex-reader-divider");
    divider_.set_size_request(-1, 1);
    articleBox_.append(divider_);
    makeReadOnlyText(body_, "nuvex-reader-body", "Article");
    body_.set_pixels_inside_wrap(8);
    body_.set_pixels_below_lines(8);
    articleBox_.append(body_);
    stack_.add(articleBox_, "article");

    icons::setImage(errorIcon_, "doc.plaintext");
    errorIcon_.set_pixel_size(14);
    errorBox_.append(errorIcon_);
    error_.set_wrap(true);
    error_.set_xalign(0);
    errorBox_.append(error_);
    errorBox_.add_css_class("nuvex-reader-error");
    stack_.add(errorBox_, "error");

    // The stack's height follows the visible child, so the short spinner and error pages do not
    // take the article's height.
    stack_.set_hhomogeneous(false);
    stack_.set_vhomogeneous(false);
    stack_.set_valign(Gtk::Align::START);
    // The column is owned here, not by GTK; the destructor removes it from `page_` before
    // releasing it.
    column_ = std::make_unique<MaxWidthBin>(stack_, kMaxWidth);
    column_->set_margin_start(32);
    column_->set_margin_end(32);
    column_->set_margin_top(24);
    column_->set_margin_bottom(24);
    page_.append(*column_);
    set_child(page_);
}

void ReaderView::buildCard_() {
    card_.add_css_class("nuvex-reader-card");
    icons::setImage(sparkles_, "sparkles");
    sparkles_.set_pixel_size(11);
    cardTitle_.append(sparkles_);
    cardTitle_.append(cardTitleText_);
    cardTitle_.add_css_class("nuvex-reader-card-title");
    cardHeader_.append(cardTitle_);
    // Which model answers, so the user knows where the article goes before pressing the button.
    model_.add_css_class("nuvex-reader-card-model");
    model_.set_ellipsize(Pango::EllipsizeMode::END);
    model_.set_hexpand(true);
    model_.set_xalign(0);
    cardHeader_.append(model_);
    summarize_.add_css_class("nuvex-reader-summarize");
    summarize_.set_has_frame(false);
    // Clicking the button leaves keyboard focus where it was.
    summarize_.set_focus_on_click(false);
    summarize_.signal_clicked().connect([this] { startSummary_(); });
    cardHeader_.append(summarize_);
    card_.append(cardHeader_);

    makeReadOnlyText(summary_, "nuvex-reader-summary", "AI summary");
    card_.append(summary_);
    summarizing_.add_css_class("nuvex-reader-summarizing");
    summarizing_.set_xalign(0);
    card_.append(summarizing_);
    icons::setImage(cardErrorIcon_, "exclamationmark.triangle");
    cardErrorIcon_.set_pixel_size(11);
    cardErrorIcon_.set_valign(Gtk::Align::START);
    cardErrorRow_.append(cardErrorIcon_);
    cardError_.set_wrap(true);
    cardError_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    cardError_.set_xalign(0);
    cardError_.set_hexpand(true);
    cardError_.set_selectable(true);
    cardErrorRow_.append(cardError_);
    cardErrorRow_.add_css_class("nuvex-reader-card-error");
    card_.append(cardErrorRow_);
}

// Resolves the followed tab by its ID each time, so a tab the manager no longer returns, or a
// closed one, reads as null.
Tab* ReaderView::tab_() const {
    if (!tabID_) return nullptr;
    Tab* tab = tabs_.tab(*tabID_);
    return tab && !tab->isClosed() ? tab : nullptr;
}

// Otherwise all four page connections move from the old tab to the new one, and a pending load
// flag from the old tab is dropped.
void ReaderView::follow_(Tab* tab) {
    if (tab && tabID_ == tab->id() && tab_()) return;
    urlConnection_.disconnect();
    startConnection_.disconnect();
    finishConnection_.disconnect();
    stateConnection_.disconnect();
    tabID_ = tab ? std::optional<Uuid>(tab->id()) : std::nullopt;
    loadPending_ = false;
    if (tab) {
        // A new navigation replaces the article at once; its end is when the page can be read.
        startConnection_ = tab->page().loadStarted.connect([this] {
            // `loadPending_` marks a load that has started and not finished, so extraction waits
            // unless the document is already parsed.
            loadPending_ = true;
            restart_();
        });
        finishConnection_ = tab->page().loadFinished.connect([this](const LoadResult&) {
            loadPending_ = false;
            extractIfReady_();
        });
        // A failed load ends in our explanation page, which settles without a load of its own.
        stateConnection_ = tab->page().stateChanged.connect([this] { extractIfReady_(); });
        // Navigations inside the document change the address without a load.
        urlConnection_ = tab->url.changed().connect([this] {
            Tab* current = tab_();
            // The page's address is compared with the address recorded at the last restart.
            if (current && current->page().state().url != address_) restart_();
        });
    }
    // This also runs without a tab; `extractIfReady_` then ends at once with no context, which
    // shows the extraction-failed message.
    restart_();
}

void ReaderView::restart_() {
    // Bumping the generation makes any extraction result still on its way stale.
    ++generation_;
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
    cancellable_.reset();
    extracting_ = false;
    runner_->cancel();
    // Cancelling and resetting the runner drops the previous page's summary, streamed or finished.
    runner_->reset();
    startError_.reset();
    context_.reset();
    loadError_.reset();
    Tab* tab = tab_();
    // The recorded address lets later state changes detect a page that changed without a load
    // start.
    address_ = tab ? tab->page().state().url : std::nullopt;
    redraw_();
    extractIfReady_();
}

void ReaderView::extractIfReady_() {
    // At most one extraction runs at a time, and none starts once this generation has an article
    // or an error; `restart_` clears all three.
    if (extracting_ || context_ || loadError_) return;
    Tab* tab = tab_();
    if (tab) {
        const PageState state = tab->page().state();
        if (state.url != address_) {
            // The page changed under us without a load start we saw (a load that failed, say).
            restart_();
            return;
        }
        // A suspended tab is not read until a later event calls this again.
        if (tab->isSuspended.get()) return;
        // A page is read once its document has been parsed, even while a picture or a script it
        // asked for is still on its way; an engine that does not say so is read at the load's end.
        if (!state.documentParsed && (loadPending_ || state.isLoading)) return;
        // No document yet: its load has not begun.
        if (!state.url || state.url->empty()) return;
    }
    // A blank document, and our page explaining a failed load, are no article of a site.
    const bool readable =
        tab && isReadableAddress(tab->page().state().url) && !tab->page().state().showsErrorPage;
    WebKitWebView* view = readable ? tab->page().webView() : nullptr;
    // The callback carries the generation it started in, so `extractionEnded_` can tell whether it
    // is still current.
    const std::uint64_t generation = generation_;
    if (!view) {
        extractionEnded_(generation, std::nullopt);
        return;
    }
    extracting_ = true;
    // Each extraction gets a fresh cancellable, which `restart_` and the destructor cancel.
    cancellable_ = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    ContentExtractor::extract(
        view, "auto",
        [weak = std::weak_ptr<ReaderView*>(alive_), generation](ExtractionOutcome outcome) {
            auto alive = weak.lock();
            if (!alive) return;
            // Any outcome other than a PageContext counts as a failed extraction.
            auto* page = std::get_if<PageContext>(&outcome);
            (*alive)->extractionEnded_(generation, page ? std::optional<PageContext>(std::move(*page)) : std::nullopt);
        },
        cancellable_.get());
}

void ReaderView::extractionEnded_(std::uint64_t generation, std::optional<PageContext> context) {
    // A result for an older generation is ignored and leaves the current state untouched.
    if (generation != generation_) return;
    extracting_ = false;
    cancellable_.reset();
    // A document with no text at all (an image, a drawing) has nothing to read: an empty column
    // would only look broken.
    if (context && trimWhitespaceAndNewlines(context->markdown).empty()) context.reset();
    if (context)
        context_ = std::move(context);
    else
        loadError_ = std::string(kExtractionFailed);
    redraw_();
}

// Does nothing without an article. A missing model or a missing key shows its message in the card
// instead of starting a run.
void ReaderView::startSummary_() {
    if (!context_) return;
    startError_.reset();
    const auto model = env_.model(AIActionClass::standard);
    if (!model) {
        startError_ = AISidebarController::noModelText();
        redrawCard_();
        return;
    }
    std::string key;
    try {
        // An exception from the vault is taken as no key held for the model's provider.
        key = env_.vault().apiKey(model->provider);
    } catch (const std::exception&) {
        startError_ = AISidebarController::missingKeyText(model->provider);
        redrawCard_();
        return;
    }
    runner_->run(AIAction::summarize, *context_, *model, key);
    redrawCard_();
}

// An article wins over an error, and an error wins over loading.
ReaderView::Showing ReaderView::showing() const {
    if (context_) return Showing::article;
    if (loadError_) return Showing::error;
    return Showing::loading;
}

// An error from starting the summary wins over the runner's own error.
std::optional<std::string> ReaderView::cardError() const {
    if (startError_) return startError_;
    return runner_->errorText();
}

void ReaderView::redraw_() {
    switch (showing()) {
        case Showing::loading:
            stack_.set_visible_child(spinner_);
            spinner_.start();
            break;
        case Showing::article:
            spinner_.stop();
            title_.set_text(context_->title);
            // The byline row is hidden when the page has none.
            byline_.set_visible(context_->byline.has_value());
            byline_.set_text(context_->byline.value_or(""));
            // Replacing the buffer text also drops any find selection from the previous article.
            body_.get_buffer()->set_text(context_->markdown);
            stack_.set_visible_child(articleBox_);
            break;
        case Showing::error:
            spinner_.stop();
            error_.set_text(*loadError_);
            stack_.set_visible_child(errorBox_);
            break;
    }
    redrawCard_();
}

void ReaderView::redrawCard_() {
    const std::string& output = runner_->output();
    const bool streaming = runner_->isStreaming();
    const auto error = cardError();
    // A whole summary needs no second run; a run that broke off is offered again beside what it wrote.
    summarize_.set_visible(!streaming && (output.empty() || error.has_value()));
    // Streamed text is appended, never set again: a long answer stays cheap to show.
    auto buffer = summary_.get_buffer();
    // `summaryShown_` counts the bytes of output already in the buffer. Output that shrank (a
    // reset or a new run), or a buffer that holds text while the count is 0, is set whole. Growth
    // inserts only the new tail: with 120 bytes shown and 180 in the output, bytes 120 to 179 are
    // appended.
    if (output.size() < summaryShown_ || (summaryShown_ == 0 && buffer->size() != 0)) {
        buffer->set_text(output);
    } else if (output.size() > summaryShown_) {
        buffer->insert(buffer->end(), output.substr(summaryShown_));
    }
    summaryShown_ = output.size();
    summary_.set_visible(!output.empty());
    // The "summarizing" line shows only while a run streams and has written nothing yet.
    summarizing_.set_visible(output.empty() && streaming);
    cardErrorRow_.set_visible(error.has_value());
    cardError_.set_text(error.value_or(""));
}

void ReaderView::redrawModel_() {
    // Who would receive the article, named before the user asks for its summary.
    model_.set_text(modelNote(env_.model(AIActionClass::standard)));
}

void ReaderView::applyScale_() {
    // Both sizes scale with the layout: at a scale of 1.25 the title is 37.5 and the body 21.25,
    // before `ThemeCss::px` formats them.
    const double scale = theme_.layout().uiScale;
    scaleCss_->load_from_data(fmt::format(".nuvex-reader-title {{ font-size: {}; }}\n"
                                          "textview.nuvex-reader-body {{ font-size: {}; }}\n",
                                          ThemeCss::px(30 * scale), ThemeCss::px(17 * scale)));
}

// Returns the window's slot for building a reader; every reader it builds uses its own copy of the
// runner factory.
decltype(WindowSlots::readerView) ReaderView::factory(RunnerFactory makeRunner) {
    return [makeRunner = std::move(makeRunner)](BrowserWindowView& window, Tab& tab) -> Gtk::Widget* {
        return Gtk::make_managed<ReaderView>(window.tabManager(), tab, window.env(), window.theme(), makeRunner);
    };
}

}  // namespace nuvex
