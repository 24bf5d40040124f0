/*
 * Reads a tab's page through ContentExtractor and keeps the answer only if the tab still shows
 * that page. TabShowing records the navigation count and address when the read starts, and the
 * completion compares a fresh reading against it.
 */
#include "browser/TabReader.h"

#include <glibmm/main.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "browser/Tab.h"

namespace nuvex {

TabShowing TabShowing::of(Tab& tab) {
    return {tab.navigationCount(), tab.page().state().url};
}

void TabReader::read(Tab& tab, const std::string& mode, ContentExtractor::Completion done,
                     GCancellable* cancellable) {
    // A closed or suspended tab is treated as having no view, so no script runs in it.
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
        [weak = tab.liveness(), before = TabShowing::of(tab),
         done = std::move(done)](ExtractionOutcome outcome) {
            auto alive = weak.lock();
            Tab* tab = alive ? *alive : nullptr;
            // Once the tab is gone, weak.lock() gives null, so a destroyed tab is reported as a
            // page change rather than touched.
            if (!tab || tab->isClosed() || tab->isSuspended.get() || TabShowing::of(*tab) != before)
                outcome = ContentExtractionError::scriptFailure(kPageChanged);
            done(std::move(outcome));
        },
        cancellable);
}

}  // namespace nuvex
