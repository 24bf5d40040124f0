#pragma once

#include <string>

#include "content/ContentExtractor.h"

namespace nuvex {

class Tab;

// Reads the page a tab shows, for the AI. An answer belongs to the page that was asked: when the
// tab has begun another navigation, was suspended or closed, or shows another address by the time
// the answer comes, the answer is dropped and `done` gets `kPageChanged` instead, so the content of
// one page is never sent under another. `done` runs once, on the main thread, on a later turn.
class TabReader {
public:
    TabReader() = delete;

    static constexpr const char* kPageChanged = "the tab went to another page while it was being read";
    static constexpr const char* kNoPage = "the tab has no page";

    // A cancelled `cancellable` gives the read up: `done` then gets the cancellation as a failure.
    static void read(Tab& tab, const std::string& mode, ContentExtractor::Completion done,
                     GCancellable* cancellable = nullptr);
};

}  // namespace nuvex
