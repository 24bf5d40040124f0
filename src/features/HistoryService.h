#pragma once

#include <sigc++/signal.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "models/HistoryEntry.h"
#include "util/LocalTime.h"
#include "util/StoreFile.h"
#include "util/Uuid.h"

namespace nuvex {

// The entries of one calendar day, newest first; `day` is that day's local midnight.
struct HistoryDay {
    Date day;
    std::vector<HistoryEntry> items;

    friend bool operator==(const HistoryDay&, const HistoryDay&) = default;
};

// The browsing history of the whole process, newest first, capped when recording and kept in
// one JSON file that is rewritten off the main thread after every change. Lives on the main thread.
class HistoryService {
public:
    static constexpr std::size_t kMaxEntries = 10000;

    // Loads `storeFile` synchronously; a missing or unloadable file gives an empty history.
    explicit HistoryService(std::filesystem::path storeFile, LocalTime time = {});
    HistoryService(const HistoryService&) = delete;
    HistoryService& operator=(const HistoryService&) = delete;

    const std::vector<HistoryEntry>& entries() const { return entries_; }
    // Emitted after every change of `entries()`.
    sigc::signal<void()>& signalChanged() { return changed_; }
    std::size_t maxEntries() const { return kMaxEntries; }

    // Records one visit of an http or https address; anything else is ignored.
    void record(std::string_view url, std::string_view title);

    // Entries whose title or address holds the query, ignoring case; a blank query gives all.
    std::vector<HistoryEntry> search(std::string_view query) const;

    // The matches of `search`, grouped by local calendar day, latest day first.
    std::vector<HistoryDay> grouped(std::string_view query) const;

    // The first `limit` entries as numbered lines ("1. Title — host (2 hr. ago)") for a prompt.
    std::string aiContext(std::size_t limit) const;

    void clearLastHour();
    void clearToday();
    void clearAll();
    // Removes the entry with this id, and saves either way.
    void remove(const Uuid& id);

    // Lets a view edit the list in place (one change notification); the view then calls persist().
    void modifyEntries(const std::function<void(std::vector<HistoryEntry>&)>& change);

    // Saves a snapshot of the list in the background; the newest snapshot wins.
    void persist();

    // Waits for pending saves (at exit and in tests).
    void flush() { store_.flush(); }

    const std::filesystem::path& storeURL() const { return store_.path(); }

    // The clock, zone and locale that the day grouping and the relative times use.
    const LocalTime& time() const { return time_; }

    // The host of an address, or the address itself when it has no host or does not parse.
    static std::string siteOf(const std::string& url);

private:
    void removeVisitedSince(Date start);

    LocalTime time_;
    StoreFile store_;
    std::vector<HistoryEntry> entries_;
    sigc::signal<void()> changed_;
};

}  // namespace nuvex
