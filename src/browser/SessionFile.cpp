/*
 * Reads and writes one profile's session as JSON: the first window's tabs sit at the top level and
 * any further windows sit under "otherWindows". Each window is decoded on its own, so a bad window
 * or tab address is counted rather than failing the whole file. SessionFile reads the file lazily
 * on the first join, unclaimedWindows or write. It numbers the non-empty saved windows from zero
 * and hands them out in join order. Every save or drop rebuilds a snapshot of all windows in id
 * order, trims it to the store's byte bounds and passes it to StoreFile.
 */
#include "browser/SessionFile.h"

#include <system_error>
#include <utility>

#include "browser/OmniIntent.h"
#include "browser/Url.h"
#include "util/StoreBounds.h"

namespace nuvex {

SavedTab SavedTab::fromJson(const json::Json& j) {
    SavedTab tab{json::get<std::string>(j, "url"), json::get<bool>(j, "pinned"), std::nullopt};
    // A title of the wrong type costs the tab only its title.
    if (auto it = j.find("title"); it != j.end() && it->is_string()) tab.title = it->get<std::string>();
    return tab;
}

json::OrderedJson SavedTab::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "url", url);
    json::put(j, "pinned", pinned);
    json::putOptional(j, "title", title);
    return j;
}

SavedSession SavedSession::fromJson(const json::Json& j) {
    return SavedSession{json::get<std::vector<SavedTab>>(j, "tabs"),
                        json::get<std::int64_t>(j, "activeIndex")};
}

json::OrderedJson SavedSession::toJson() const {
    json::OrderedJson j = json::OrderedJson::object();
    json::put(j, "tabs", tabs);
    json::put(j, "activeIndex", activeIndex);
    return j;
}

SavedWindows SavedWindows::fromJson(const json::Json& j) {
    if (!j.is_object()) throw json::DecodeError("a session is an object");
    SavedWindows saved;
    std::optional<std::string> firstProblem;
    // A window whose decode fails is caught here and counted in unreadable, and only the first
    // message is kept for the error below.
    auto readWindow = [&](const json::Json& window) {
        try {
            saved.windows.push_back(SavedSession::fromJson(window));
        } catch (const std::exception& e) {
            ++saved.unreadable;
            if (!firstProblem) firstProblem = e.what();
        }
    };
    // The top-level object is itself the first window, which keeps the single-window layout.
    readWindow(j);
    if (auto others = j.find("otherWindows"); others != j.end()) {
        if (others->is_array()) {
            for (const auto& window : *others) readWindow(window);
        } else {
            ++saved.unreadable;
            if (!firstProblem) firstProblem = "\"otherWindows\" is not a list";
        }
    }
    // The top-level read either adds a window or records a problem, so an empty list always comes
    // with firstProblem set.
    if (saved.windows.empty()) throw json::DecodeError(*firstProblem);
    for (auto& window : saved.windows) {
        for (auto& tab : window.tabs) {
            if (url::parse(tab.url)) continue;
            OmniIntent intent = OmniIntent::resolve(tab.url);
            if (intent.kind() == OmniIntent::Kind::navigate)
                tab.url = intent.payload();
            else
                ++saved.unreadableTabs;
        }
    }
    return saved;
}

json::OrderedJson SavedWindows::toJson() const {
    // With no windows, an empty default session is written, so the file still carries tabs and
    // activeIndex.
    if (windows.empty()) return SavedSession{}.toJson();
    json::OrderedJson j = windows.front().toJson();
    // A single window writes no otherWindows key, matching the older layout exactly.
    if (windows.size() > 1)
        json::put(j, "otherWindows", std::vector<SavedSession>(windows.begin() + 1, windows.end()));
    return j;
}

SessionFile::SessionFile(std::filesystem::path file, Clock clock)
    : store_(std::move(file), std::move(clock)) {}

std::shared_ptr<SessionFile> SessionFile::shared(const std::filesystem::path& file) {
    static std::map<std::filesystem::path, std::weak_ptr<SessionFile>> open;
    // Expired entries are pruned first; for a new path, open[file] inserts an empty pointer whose
    // lock yields null, so a fresh object is made and rereads the file.
    std::erase_if(open, [](const auto& entry) { return entry.second.expired(); });
    if (auto existing = open[file].lock()) return existing;
    auto made = std::make_shared<SessionFile>(file);
    open[file] = made;
    return made;
}

std::filesystem::path SessionFile::fileFor(const std::filesystem::path& folder, const Profile& profile) {
    return folder / ("session-" + profile.id.string() + ".json");
}

std::string SessionFile::unreadPart(const SavedWindows& saved) const {
    auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string what;
    // For example, unreadable 2 and unreadableTabs 1 give "2 windows that cannot be read and 1 tab
    // whose address cannot be read".
    if (saved.unreadable > 0) what = count(saved.unreadable, "window that cannot", "windows that cannot") + " be read";
    if (saved.unreadableTabs > 0) {
        if (!what.empty()) what += " and ";
        what += count(saved.unreadableTabs, "tab whose address", "tabs whose addresses") + " cannot be read";
    }
    return store_.quotedName() + " holds " + what;
}

void SessionFile::loadOnce() {
    // loaded_ is set before reading, so a load that fails is never retried.
    if (std::exchange(loaded_, true)) return;
    auto saved = store_.load<SavedWindows>(
        [](std::string_view bytes) { return json::decodeDocument<SavedWindows>(bytes); });
    if (!saved) return;
    // What could not be read stays on disk, beside the file the next save writes.
    if (saved->unreadable > 0 || saved->unreadableTabs > 0) store_.keepAsideBeforeFirstSave(unreadPart(*saved));
    // A window without tabs has nothing to bring back.
    for (auto& window : saved->windows) {
        if (window.tabs.empty()) continue;
        // Only non-empty windows get ids: saved windows [A, empty, B] give A id 0 and B id 1, and
        // savedCount_ becomes 2.
        windows_.emplace(savedCount_++, std::move(window));
    }
}

std::size_t SessionFile::unclaimedWindows() {
    loadOnce();
    // Once joins pass savedCount_, the comparison keeps the result at 0 instead of wrapping.
    return nextWindow_ < savedCount_ ? static_cast<std::size_t>(savedCount_ - nextWindow_) : 0;
}

SessionFile::Joined SessionFile::join() {
    loadOnce();
    // An id is used up even when nothing is restored, so windows joining after the saved ones get
    // ids at or beyond savedCount_.
    Joined joined{nextWindow_++, std::nullopt};
    // A saved window dropped before its turn has no entry, so that join restores nothing.
    if (auto it = windows_.find(joined.id); it != windows_.end() && joined.id < savedCount_)
        joined.restore = it->second;
    return joined;
}

void SessionFile::save(WindowID window, const SavedSession& session) {
    // Entries of saved windows not yet joined stay in the map, so this rewrite keeps them in the
    // file.
    windows_[window] = session;
    write();
}

void SessionFile::drop(WindowID window) {
    // Only a removal triggers a write, so dropping an unknown window leaves the file untouched.
    if (windows_.erase(window)) write();
}

SavedSession SessionFile::bounded(const SavedSession& window, std::size_t& bytes) {
    SavedSession kept;
    kept.tabs.reserve(window.tabs.size());
    for (std::size_t i = 0; i < window.tabs.size(); ++i) {
        const SavedTab& tab = window.tabs[i];
        const std::size_t addressBytes = storebounds::textBytes(tab.url);
        // An over-long address drops the tab without spending any of the byte budget.
        if (addressBytes > kMaxAddressBytes) continue;
        SavedTab entry{tab.url, tab.pinned, std::nullopt};
        if (tab.title) entry.title = storebounds::cut(*tab.title, kMaxTitleBytes);
        const std::size_t entryBytes = storebounds::kRecordBytes + addressBytes +
                                       (entry.title ? storebounds::textBytes(*entry.title) : 0);
        // bytes runs across all windows, so near the limit a large tab is skipped while a later,
        // smaller one may still fit.
        if (bytes + entryBytes > storebounds::kWriteBytes) continue;
        bytes += entryBytes;
        // The active tab maps to its new position: with tabs 0 to 3, tab 1 skipped and active 2,
        // kept.activeIndex becomes 1; if the active tab itself is skipped, the default 0 stays.
        if (static_cast<std::int64_t>(i) == window.activeIndex)
            kept.activeIndex = static_cast<std::int64_t>(kept.tabs.size());
        kept.tabs.push_back(std::move(entry));
    }
    return kept;
}

void SessionFile::write() {
    // The file on disk is judged before it is first replaced, so a damaged one is kept aside.
    loadOnce();
    SavedWindows snapshot;
    std::size_t bytes = 0;
    for (const auto& [id, window] : windows_) {
        SavedSession kept = bounded(window, bytes);
        // Windows whose tabs all fall out are omitted, so window ids are not positions in the
        // file.
        if (!kept.tabs.empty()) snapshot.windows.push_back(std::move(kept));
    }
    std::error_code ec;
    // Errors land in ec rather than throwing, and the save below runs regardless.
    std::filesystem::create_directories(path().parent_path(), ec);
    // The snapshot is moved into the lambda, so it no longer depends on windows_ when the store
    // runs it.
    store_.save([snapshot = std::move(snapshot)] { return json::dump(snapshot.toJson()); });
}

}  // namespace nuvex
