#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "content/ContentExtractor.h"

namespace nuvex {

class Tab;

// Which page a tab shows: the number of navigations it has begun and its address. Two readings
// differ once the tab has gone elsewhere, even back to the same address.
struct TabShowing {
    std::uint64_t navigation = 0;
    std::optional<std::string> url;
    friend bool operator==(const TabShowing&, const TabShowing&) = default;

    static TabShowing of(Tab& tab);
};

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
