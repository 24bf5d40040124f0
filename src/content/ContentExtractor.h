#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "content/ExtractionReply.h"
#include "util/ResourceBundle.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GCancellable GCancellable;

namespace nuvex {

// Turns the page in a web view into a page record. The page scripts (Readability and our driver) live
// in a private script world, so the page's own scripts can neither see nor call them.
class ContentExtractor {
public:
    ContentExtractor() = delete;

    static constexpr const char* kWorldName = "KelvoNuvexContent";
    static constexpr int kMaxBytes = 600000;
    static constexpr std::array<std::string_view, 3> kScriptNames = {"Readability", "Readability-readerable",
                                                                     "NuvexExtractor"};
    static constexpr const char* kFunctionBody =
        "return window.__kelvoNuvex ? window.__kelvoNuvex.extract(mode, maxBytes) : "
        "{ ok:false, error:'driver-missing' };";

    // Adds the page scripts found in the bundle, in order, at document end, main frame only. A script
    // that is missing or unreadable is passed over; then extraction reports "driver-missing".
    static void install(WebKitUserContentManager* manager,
                        const ResourceBundle& bundle = ResourceBundle::shared());

    using Completion = std::function<void(ExtractionOutcome)>;

    // Asks the driver in the view's main frame for the page record; `done` runs on the main thread once,
    // with the record or the error. Call on the main thread. The view is kept alive until then.
    static void extract(WebKitWebView* view, const std::string& mode, Completion done,
                        GCancellable* cancellable = nullptr);
};

}  // namespace nuvex
