/*
 * Keeps the visit history as one list, newest first, that record() updates, the clear and remove
 * methods shrink, and search, grouping and aiContext only read. Every change keeps storedBytes_
 * equal to the sum of bytesOf over the list, either step by step or through recount(), and then
 * emits changed_. All changes but modifyEntries also call persist(), which hands the store a copy
 * of the list to write.
 */
#include "features/HistoryService.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <memory>

#include "util/Json.h"
#include "util/TextSearch.h"
#include "util/Utf8.h"

namespace nuvex {

namespace {

struct GFreeDeleter {
    void operator()(char* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// Whether the address parses and its scheme, as written, is "http" or "https": an address
// written "HTTP://" is not recorded.
bool isRecordable(std::string_view url) {
    if (!url.starts_with("http:") && !url.starts_with("https:")) return false;
    // g_uri_is_valid takes a NUL-terminated C string, which a string_view need not end in, so the
    // text is copied first.
    const std::string text(url);
    return g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr);
}

}  // namespace

std::string HistoryService::siteOf(const std::string& url) {
    char* rawHost = nullptr;
    if (g_uri_split(url.c_str(), G_URI_FLAGS_NONE, nullptr, nullptr, &rawHost, nullptr, nullptr, nullptr, nullptr,
                    nullptr)) {
        GCharPtr host(rawHost);
        if (host && *host) return host.get();
    }
    return url;
}

// store_ is built from time_.clock, which works only because time_ is declared before store_ in
// the class; reordering those members would hand the store a clock not yet constructed.
HistoryService::HistoryService(std::filesystem::path storeFile, LocalTime time)
    : time_(std::move(time)), store_(std::move(storeFile), time_.clock) {
    auto loaded = store_.load<std::vector<HistoryEntry>>(
        [](std::string_view text) { return json::decodeDocument<std::vector<HistoryEntry>>(text); });
    // A failed or absent load leaves the list empty rather than failing construction; recount then
    // makes storedBytes_ match whatever was loaded.
    if (loaded) entries_ = std::move(*loaded);
    recount();
}

std::size_t HistoryService::bytesOf(const HistoryEntry& entry) {
    return storebounds::kRecordBytes + storebounds::textBytes(entry.url) +
           storebounds::textBytes(entry.title);
}

void HistoryService::dropOldestWhile(const std::function<bool()>& tooMany) {
    // The list is newest first, so back() is the oldest visit; the size check keeps the newest
    // entry even when it alone breaks the bound.
    while (entries_.size() > 1 && tooMany()) {
        storedBytes_ -= bytesOf(entries_.back());
        entries_.pop_back();
    }
}

void HistoryService::recount() {
    storedBytes_ = 0;
    for (const auto& e : entries_) storedBytes_ += bytesOf(e);
}

void HistoryService::record(std::string_view url, std::string_view title) {
    if (!isRecordable(url)) return;
    // Such an address is a page's own data, not a place to come back to; kept, a page reloading
    // itself with ever longer ones would fill the history and its file by itself.
    if (storebounds::textBytes(url) > kMaxAddressBytes) return;
    // With no title the address stands for one, cut as a title is.
    const std::string kept = storebounds::cut(title.empty() ? url : title, kMaxTitleBytes);
    const Date now = time_.now();
    // Visits are matched by the exact address string, so addresses differing only in case or a
    // trailing slash stay separate entries.
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const HistoryEntry& e) { return e.url == url; });
    if (it != entries_.end()) {
        // A revisited entry is moved to the front, keeping the list in last-visit order; its byte
        // share is removed before its title changes and added after, so storedBytes_ stays exact.
        HistoryEntry entry = std::move(*it);
        entries_.erase(it);
        storedBytes_ -= bytesOf(entry);
        entry.lastVisit = now;
        entry.visitCount += 1;
        // A visit reported without a title keeps the stored title instead of replacing it with the
        // address.
        if (!title.empty()) entry.title = kept;
        storedBytes_ += bytesOf(entry);
        entries_.insert(entries_.begin(), std::move(entry));
    } else {
        HistoryEntry entry{Uuid::random(), std::string(url), kept, now, 1};
        storedBytes_ += bytesOf(entry);
        entries_.insert(entries_.begin(), std::move(entry));
        // Only a new entry grows the list, so only here can the count pass kMaxEntries; a full
        // list becomes one over and loses its oldest entry.
        if (entries_.size() > kMaxEntries) dropOldestWhile([&] { return entries_.size() > kMaxEntries; });
    }
    // By the bounds on one entry, 10,000 always fit; a file written before them may hold more,
    // whose oldest entries give way to what is new.
    dropOldestWhile([&] { return storedBytes_ > storebounds::kWriteBytes; });
    changed_.emit();
    persist();
}

std::vector<HistoryEntry> HistoryService::search(std::string_view query) const {
    const std::string q = textsearch::normalizedQuery(query);
    if (q.empty()) return entries_;
    std::vector<HistoryEntry> out;
    for (const auto& e : entries_)
        if (textsearch::contains(e.title, q) || textsearch::contains(e.url, q)) out.push_back(e);
    return out;
}

std::vector<HistoryDay> HistoryService::grouped(std::string_view query) const {
    std::vector<HistoryDay> out;
    for (const auto& group : groupedPositions(query)) {
        HistoryDay day{group.day, {}};
        for (std::size_t i : group.items) day.items.push_back(entries_[i]);
        out.push_back(std::move(day));
    }
    return out;
}

std::vector<HistoryService::DayPositions> HistoryService::groupedPositions(std::string_view query) const {
    const std::string q = textsearch::normalizedQuery(query);
    // std::greater orders the map by descending day start, so iterating it yields the latest day
    // first.
    std::map<Date, std::vector<std::size_t>, std::greater<>> days;
    const auto dayStart = time_.dayStarts();  // the user's calendar, taken once
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const HistoryEntry& e = entries_[i];
        if (!q.empty() && !textsearch::contains(e.title, q) && !textsearch::contains(e.url, q)) continue;
        days[dayStart(e.lastVisit)].push_back(i);
    }
    std::vector<DayPositions> out;
    out.reserve(days.size());
    for (auto& [day, items] : days) {
        // modifyEntries may reorder the list, so each day is sorted by last visit, newest first;
        // being stable, the sort keeps list order among equal times.
        std::stable_sort(items.begin(), items.end(),
                         [&](std::size_t a, std::size_t b) { return entries_[a].lastVisit > entries_[b].lastVisit; });
        out.push_back({day, std::move(items)});
    }
    return out;
}

std::string HistoryService::aiContext(std::size_t limit) const {
    std::string out;
    const std::size_t count = std::min(limit, entries_.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& e = entries_[i];
        if (i > 0) out += '\n';
        // A page chooses its own title, so one with line breaks must not add lines to the prompt.
        out += std::to_string(i + 1) + ". " + utf8::singleLine(e.title) + " \u2014 " +
               utf8::singleLine(siteOf(e.url)) + " (" +
               time_.relativeToNow(e.lastVisit) + ")";
    }
    return out;
}

void HistoryService::removeVisitedSince(Date start) {
    // An entry visited exactly at start is removed too, and the change is announced and saved even
    // when nothing matched.
    std::erase_if(entries_, [&](const HistoryEntry& e) { return e.lastVisit >= start; });
    recount();
    changed_.emit();
    persist();
}

void HistoryService::clearLastHour() { removeVisitedSince(time_.now().adding(-3600)); }

void HistoryService::clearToday() { removeVisitedSince(time_.startOfDay(time_.now())); }

void HistoryService::clearAll() {
    entries_.clear();
    storedBytes_ = 0;
    changed_.emit();
    persist();
}

void HistoryService::remove(const Uuid& id) {
    // erase_if removes every entry carrying the id and returns how many; only a real removal
    // recounts and notifies.
    if (std::erase_if(entries_, [&](const HistoryEntry& e) { return e.id == id; }) > 0) {
        recount();
        changed_.emit();
    }
    persist();
}

void HistoryService::modifyEntries(const std::function<void(std::vector<HistoryEntry>&)>& change) {
    change(entries_);
    recount();
    changed_.emit();
}

void HistoryService::persist() {
    // The init-capture copies the list, so the pending save encodes the list as it is now even if
    // it changes before the store runs the lambda.
    store_.save([snapshot = entries_] { return json::dump(json::encode(snapshot)); });
}

}  // namespace nuvex
