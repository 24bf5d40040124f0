#include "browser/TabReader.h"

#include <glibmm/main.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "browser/Tab.h"

namespace nuvex {

namespace {

// Which page a tab shows: the number of navigations it has begun and its address.
struct Showing {
    std::uint64_t navigation = 0;
    std::optional<std::string> url;
    friend bool operator==(const Showing&, const Showing&) = default;
};

Showing showing(Tab& tab) {
    return {tab.navigationCount(), tab.page().state().url};
}

}  // namespace

void TabReader::read(Tab& tab, const std::string& mode, ContentExtractor::Completion done,
                     GCancellable* cancellable) {
    WebKitWebView* view = tab.isClosed() || tab.isSuspended.get() ? nullptr : tab.page().webView();
    if (!view) {
        // Answered on a later turn, as a real read is.
        Glib::signal_idle().connect_once([done = std::move(done)] {
            done(ContentExtractionError::scriptFailure(kNoPage));
        });
        return;
    }
    ContentExtractor::extract(
        view, mode,
        [weak = tab.liveness(), before = showing(tab), done = std::move(done)](ExtractionOutcome outcome) {
            auto alive = weak.lock();
            Tab* tab = alive ? *alive : nullptr;
            if (!tab || tab->isClosed() || tab->isSuspended.get() || showing(*tab) != before)
                outcome = ContentExtractionError::scriptFailure(kPageChanged);
            done(std::move(outcome));
        },
        cancellable);
}

}  // namespace nuvex
