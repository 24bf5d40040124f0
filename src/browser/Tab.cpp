#include "browser/Tab.h"

#include "browser/DownloadManager.h"
#include "browser/HomeAddress.h"
#include "browser/MainQueue.h"
#include "browser/OmniIntent.h"
#include "browser/Url.h"

namespace nuvex {

namespace {

constexpr const char* kClearSelectionScript =
    "window.getSelection && window.getSelection().removeAllRanges(); null";

std::optional<double> number(const json::Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace

Tab::Tab(Profile profile, std::unique_ptr<Page> page, std::unique_ptr<AIService> ai, MainQueue& queue,
         const SearchSite& site)
    : profile_(std::move(profile)),
      page_(std::move(page)),
      ai_(std::move(ai)),
      queue_(queue),
      site_(site),
      alive_(std::make_shared<Tab*>(this)) {
    stateConnection_ = page_->stateChanged.connect([this] { scheduleMirror(); });
    startConnection_ = page_->loadStarted.connect([this] { onLoadStarted(); });
    commitConnection_ = page_->loadCommitted.connect([this] { onLoadCommitted(); });
    finishConnection_ = page_->loadFinished.connect([this](const LoadResult& r) { onLoadFinished(r); });
    selectionConnection_ =
        page_->selectionMessage.connect([this](const json::Json& b) { onSelectionMessage(b); });
    closeConnection_ = page_->closeRequest.connect([this] {
        if (onClose) onClose();
    });
    newWindowConnection_ = page_->newWindowRequest.connect([this](const std::string& url) {
        if (onOpenInNewWindow) onOpenInNewWindow(url);
    });
    downloadConnection_ = page_->downloadStarted.connect([this](WebKitDownload* download) {
        // An address that turned into a download is no page to stand for: a tab showing a page
        // stays at it.
        if (asked_ && page_->state().url) {
            asked_.reset();
            scheduleMirror();
        }
        if (downloadManager) downloadManager->track(download);
    });
    page_->createRequest = [this](const std::string& url) -> Page* {
        return onCreateTab ? onCreateTab(url) : nullptr;
    };
}

Tab::~Tab() {
    close();
}

void Tab::close() {
    if (closed_) return;
    closed_ = true;
    // Order matters: nothing may call back into the tab once its handlers are gone, and the page
    // must stop before the view is released.
    alive_.reset();
    ai_->cancel();
    page_->stop();
    stateConnection_.disconnect();
    startConnection_.disconnect();
    commitConnection_.disconnect();
    finishConnection_.disconnect();
    selectionConnection_.disconnect();
    closeConnection_.disconnect();
    downloadConnection_.disconnect();
    newWindowConnection_.disconnect();
    page_->createRequest = nullptr;
    onCreateTab = nullptr;
    onClose = nullptr;
    onOpenInNewWindow = nullptr;
    onDidFinishNavigation = nullptr;
    downloadManager = nullptr;
}

void Tab::scheduleMirror() {
    if (mirrorPending_) return;
    mirrorPending_ = true;
    queue_.post([weak = std::weak_ptr<Tab*>(alive_)] {
        if (auto tab = weak.lock()) (*tab)->mirror();
    });
}

void Tab::mirror() {
    mirrorPending_ = false;
    PageState state = page_->state();
    estimatedProgress.set(state.estimatedProgress);
    isLoading.set(state.isLoading);
    showsProgress.set(state.isLoading && state.estimatedProgress < 1.0);
    // A suspended tab has no page to ask: it keeps showing the page it stands for.
    if (!isSuspended.get()) {
        // The engine shows no address while no page has arrived (a first load stopped, failed or
        // turned into a download; a resumed view not there yet) and once the page's web process has
        // ended; after a load stopped or failed before anything arrived it shows the page before.
        // The tab still stands for the page it was asked to show, or showed last. While a load
        // runs, the engine shows the address on its way (the one asked for, or where it led).
        if (asked_ && state.url == asked_ && !state.isLoading) asked_.reset();  // it is the engine's now
        const bool fromEngine = state.url && !awaitsItsPage(state);
        std::optional<std::string> address = fromEngine ? state.url : asked_ ? asked_ : url.get();
        // Kept as it was while the engine shows none, the address keeps its title too.
        const bool keepsTitle = !state.url && address == url.get() && title.get() != "New Tab";
        // On its way to an address it was asked for (Back and Forward included), the engine names it
        // but still gives the title of the page it leaves. An address the tab was asked for is named
        // by its host until its page arrives, as once stopped; Back and Forward leave the page's
        // title in sight until the next one's, though it is no title of the address shown.
        const bool titleOfPageBefore = fromEngine && state.titleIsOfPageBefore;
        // A tab that came back keeps the title it had until its page, not our error page, gives
        // one, or it goes elsewhere.
        if (comingBack_ && (address != comingBack_->address || (fromEngine && !state.title.empty() &&
                                                                !titleOfPageBefore && !state.showsErrorPage)))
            comingBack_.reset();
        url.set(address);
        hasSecureConnection.set(address && url::isSecure(*address));
        std::string host = address ? url::host(*address) : std::string();
        if (showsStartPage()) {
            title.set("New Tab");
            titleOfAnother_ = false;
        } else if (comingBack_) {
            title.set(comingBack_->title);
            titleOfAnother_ = false;
        } else if (fromEngine && !state.title.empty() && !(titleOfPageBefore && asked_)) {
            title.set(state.title);
            titleOfAnother_ = titleOfPageBefore;
        } else if (!keepsTitle) {
            title.set(host.empty() ? std::string("New Tab") : host);
            titleOfAnother_ = false;
        }
    }
    canGoBack.set(state.canGoBack);
    canGoForward.set(state.canGoForward);
}

void Tab::onLoadStarted() {
    ++navigations_;
    // The user left the page that asked whether to leave it: the navigation it held goes on, to
    // the address asked for.
    if (auto declined = std::exchange(declined_, std::nullopt);
        declined && !asked_ && page_->state().url == declined)
        asked_ = std::move(declined);
    showsProgress.set(true);
    ai_->cancel();
}

void Tab::onLoadCommitted() {
    // Whatever the tab asked for, the engine shows a page of its own now.
    asked_.reset();
    scheduleMirror();
}

void Tab::onLoadFinished(const LoadResult& result) {
    showsProgress.set(false);
    // A load that showed nothing new leaves the engine at the page before: a tab showing a page
    // stands for that page again, as after a download.
    if (result.declined && asked_ && page_->state().url) {
        declined_ = std::exchange(asked_, std::nullopt);
        scheduleMirror();
    }
    // A page that arrived without a title has given its own: none.
    if (result.ok && result.title.empty() && comingBack_) {
        comingBack_.reset();
        scheduleMirror();
    }
    // A failed load is followed by the engine's "finished", which may carry the previous address:
    // only a load that succeeded is a visit.
    if (!result.ok) return;
    // The address asked for is settled by a commit, not here: this report may come after the next
    // address was asked for, which then has yet to arrive.
    estimatedProgress.set(1.0);
    if (!result.url || result.url->empty()) return;
    // Coming back to a page the user left is not visiting it again.
    if (auto quiet = std::exchange(quietURL_, std::nullopt); quiet && *quiet == *result.url) return;
    std::string text = *result.url;
    std::string reported = result.title;
    if (reported.empty()) reported = url::host(text);
    if (reported.empty()) reported = text;
    if (onDidFinishNavigation) onDidFinishNavigation(text, reported);
}

void Tab::onSelectionMessage(const json::Json& body) {
    if (!body.is_object()) return;
    std::string text;
    if (auto it = body.find("text"); it != body.end() && it->is_string()) text = it->get<std::string>();
    selectionText.set(text);
    auto x = number(body, "x"), y = number(body, "y"), w = number(body, "w"), h = number(body, "h");
    if (text.empty() || !x || !y || !w || !h) {
        selectionRect.set({});
        return;
    }
    double z = page_->zoom();
    selectionRect.set({*x * z, *y * z, *w * z, *h * z});
}

void Tab::loadOmnibox(const std::string& text) {
    if (closed_) return;
    auto address = OmniIntent::resolve(text).url(site_);
    if (!address) return;
    unsuspendIfNeeded();
    quietURL_.reset();
    unvisited_ = false;
    asked_ = *address;
    page_->load(*address);
}

void Tab::load(const std::string& address) {
    if (closed_) return;
    // A suspended tab told to go somewhere else goes there, its back-forward list kept.
    if (isSuspended.get()) {
        suspendedURL_.reset();
        suspendedAsking_ = false;
        isSuspended.set(false);
    }
    quietURL_.reset();
    unvisited_ = false;
    asked_ = address;
    page_->load(address);
}

void Tab::expect(const std::string& address) {
    if (!closed_ && !address.empty()) asked_ = address;
}

void Tab::reload() {
    if (closed_ || isSuspended.get()) return;
    declined_.reset();
    // The engine shows no address when its first load was stopped before anything arrived, or its
    // web process ended; it has nothing to reload then. A fresh view goes back to the page its list
    // kept, as a resumption does, or loads the address the tab stands for.
    PageState state = page_->state();
    if (!state.url && url.get()) {
        page_->release();
        page_->revive(*url.get());
        return;
    }
    // A load asked for that never arrived: the engine's page is the one before it, and Reload asks
    // for the address again.
    if (asked_ && (state.isLoading || state.url != asked_)) {
        page_->load(*asked_);
        return;
    }
    page_->reload();
}

void Tab::goBack() {
    if (closed_) return;
    declined_.reset();
    if (!isSuspended.get() && page_->state().canGoBack) {
        asked_.reset();
        scheduleMirror();
    }
    page_->goBack();
}

void Tab::goForward() {
    if (closed_) return;
    declined_.reset();
    if (!isSuspended.get() && page_->state().canGoForward) {
        asked_.reset();
        scheduleMirror();
    }
    page_->goForward();
}

void Tab::find(const std::string& query, FindDirection direction, std::function<void(bool)> completion) {
    if (closed_) return;
    if (query.empty()) {
        page_->endFind();
        page_->runPageScript(kClearSelectionScript);
        if (completion) completion(false);
        return;
    }
    // An answer that arrives after the page navigated belongs to the page that is gone.
    page_->find(query, direction,
                [weak = std::weak_ptr<Tab*>(alive_), navigation = navigations_,
                 completion = std::move(completion)](bool found) {
                    auto tab = weak.lock();
                    if (tab && (*tab)->navigations_ == navigation && completion) completion(found);
                });
}

void Tab::endFind() {
    if (!closed_) page_->endFind();
}

bool Tab::showsStartPage() const {
    const auto& address = url.get();
    return !address || isHomeAddress(*address, site_.homeURL());
}

bool Tab::awaitsItsPage(const PageState& state) const {
    return asked_ && state.url && state.url != asked_ && !state.isLoading;
}

bool Tab::awaitsItsPage() const {
    return !isSuspended.get() && awaitsItsPage(page_->state());
}

std::optional<std::string> Tab::address() const {
    if (isSuspended.get() && suspendedURL_) return suspendedURL_;
    return url.get() ? url.get() : asked_;
}

std::string Tab::ownTitle() const {
    if (!titleOfAnother_) return title.get();
    const std::optional<std::string>& address = url.get();
    return address ? url::host(*address) : std::string();
}

std::optional<std::string> Tab::keptTitle() const {
    if (titleOfAnother_) return std::nullopt;
    const std::string& shown = title.get();
    std::optional<std::string> address = isSuspended.get() ? suspendedURL_ : url.get();
    if (shown.empty() || shown == "New Tab" || (address && shown == url::host(*address))) return std::nullopt;
    return shown;
}

void Tab::suspend() {
    if (closed_ || isSuspended.get() || !url.get()) return;
    suspendedURL_ = url.get();
    comingBack_.reset();
    // The page released is the one before the address asked for, which has yet to arrive; a
    // coming back that would only have been quiet stays so.
    suspendedAsking_ = asked_.has_value();
    if (!suspendedAsking_) quietURL_.reset();
    isSuspended.set(true);
    page_->release();
    // What the page reported last is what the tab keeps showing.
    showsProgress.set(false);
    isLoading.set(false);
}

void Tab::suspendAsPlaceholder(const std::string& address, const std::optional<std::string>& kept,
                               Placeholder kind) {
    if (closed_) return;
    url.set(address);
    hasSecureConnection.set(url::isSecure(address));
    std::string host = url::host(address);
    title.set(showsStartPage() ? std::string("New Tab")
              : kept && !kept->empty() ? *kept
              : !host.empty()          ? host
                                       : std::string("New Tab"));
    titleOfAnother_ = false;
    comingBack_.reset();
    suspendedURL_ = address;
    suspendedAsking_ = false;
    unvisited_ = kind == Placeholder::handedIn;
    isSuspended.set(true);
}

void Tab::unsuspendIfNeeded() {
    if (closed_ || !isSuspended.get() || !suspendedURL_) return;
    // The page kept comes back, and the engine knows its title only once it has arrived.
    if (std::optional<std::string> kept = keptTitle(); kept && !suspendedAsking_)
        comingBack_ = ComingBack{*suspendedURL_, *kept};
    std::string address = std::move(*suspendedURL_);
    suspendedURL_.reset();
    const bool asking = std::exchange(suspendedAsking_, false);
    isSuspended.set(false);
    // A handed-in address loads for the first time: that is a visit. An address asked for that
    // never arrived is loaded, not the page kept from before it, and arriving is no coming back.
    if (std::exchange(unvisited_, false))
        quietURL_.reset();
    else if (!asking)
        quietURL_ = address;
    asked_ = address;
    if (asking)
        page_->load(address);
    else
        page_->revive(address);
}

}  // namespace nuvex
