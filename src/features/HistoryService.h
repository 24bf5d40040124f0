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
#include "util/StoreBounds.h"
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
//
// What it keeps always fits what a start reads (StoreBounds.h): an address longer than
// kMaxAddressBytes is not recorded, a title longer than kMaxTitleBytes is cut, and recording drops
// the oldest visits beyond kMaxEntries, or beyond what the file may take (which only a file written
// before these bounds can reach).
class HistoryService {
public:
    static constexpr std::size_t kMaxEntries = storebounds::kHistoryEntries;
    static constexpr std::size_t kMaxAddressBytes = storebounds::kHistoryAddressBytes;
    static constexpr std::size_t kMaxTitleBytes = storebounds::kTitleBytes;

    // Loads `storeFile` synchronously; a missing or unloadable file gives an empty history.
    explicit HistoryService(std::filesystem::path storeFile, LocalTime time = {});
    HistoryService(const HistoryService&) = delete;
    HistoryService& operator=(const HistoryService&) = delete;

    const std::vector<HistoryEntry>& entries() const { return entries_; }
    // Emitted after every change of `entries()`.
    sigc::signal<void()>& signalChanged() { return changed_; }
    std::size_t maxEntries() const { return kMaxEntries; }

    // Records one visit of an http or https address; anything else, or an address longer than
    // kMaxAddressBytes, is ignored. A title longer than kMaxTitleBytes is kept cut to that length.
    void record(std::string_view url, std::string_view title);

    // Entries whose title or address holds the query, ignoring case; a blank query gives all.
    std::vector<HistoryEntry> search(std::string_view query) const;

    // The matches of `search`, grouped by local calendar day, latest day first.
    std::vector<HistoryDay> grouped(std::string_view query) const;
    // The same, as positions in entries(), copying nothing: at its bounds the history holds a
    // hundred megabytes.
    struct DayPositions {
        Date day;
        std::vector<std::size_t> items;
    };
    std::vector<DayPositions> groupedPositions(std::string_view query) const;

    // The first `limit` entries as numbered lines ("1. Title — host (2 hr. ago)") for a prompt.
    std::string aiContext(std::size_t limit) const;

    void clearLastHour();
    void clearToday();
    void clearAll();
    // Removes the entry with this id, and saves either way.
    void remove(const Uuid& id);

    // Lets a view edit the list in place (one change notification); the view then calls persist().
    // The view may only remove or reorder entries, or shorten their texts.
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

    // What the entries take in the file, at most (storebounds::textBytes).
    std::size_t storedBytes() const { return storedBytes_; }

private:
    void removeVisitedSince(Date start);
    void recount();
    // Drops the oldest entry while `tooMany` holds, keeping at least the newest.
    void dropOldestWhile(const std::function<bool()>& tooMany);

    static std::size_t bytesOf(const HistoryEntry& entry);

    LocalTime time_;
    StoreFile store_;
    std::vector<HistoryEntry> entries_;
    std::size_t storedBytes_ = 0;  // bytesOf every entry
    sigc::signal<void()> changed_;
};

}  // namespace nuvex
