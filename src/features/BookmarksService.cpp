#include "features/BookmarksService.h"

#include <algorithm>
#include <unordered_set>

#include "features/BookmarkHTML.h"
#include "util/FileRead.h"
#include "util/Json.h"
#include "util/SnapshotWriter.h"
#include "util/TextSearch.h"
#include "util/Utf8.h"

namespace nuvex {

namespace {

// The file's one object: both keys are required, so a file without "folders" does not load.
struct Store {
    std::vector<Bookmark> bookmarks;
    std::vector<BookmarkFolder> folders;

    static Store fromJson(const json::Json& j) {
        return {json::get<std::vector<Bookmark>>(j, "bookmarks"), json::get<std::vector<BookmarkFolder>>(j, "folders")};
    }
    json::OrderedJson toJson() const {
        json::OrderedJson j = json::OrderedJson::object();
        json::put(j, "bookmarks", bookmarks);
        json::put(j, "folders", folders);
        return j;
    }
};

}  // namespace

BookmarksService::BookmarksService(std::filesystem::path storeFile, Clock clock)
    : clock_(std::move(clock)), store_(std::move(storeFile), clock_) {
    auto loaded = store_.load<Store>([](std::string_view text) { return json::decodeDocument<Store>(text); });
    if (loaded) {
        bookmarks_ = std::move(loaded->bookmarks);
        folders_ = std::move(loaded->folders);
    }
}

std::vector<Bookmark> BookmarksService::barBookmarks() const {
    std::vector<Bookmark> out;
    std::copy_if(bookmarks_.begin(), bookmarks_.end(), std::back_inserter(out), [](const Bookmark& b) { return b.onBar; });
    return out;
}

void BookmarksService::toggle(std::string_view title, std::string_view url) {
    auto it = std::find_if(bookmarks_.begin(), bookmarks_.end(), [&](const Bookmark& b) { return b.url == url; });
    if (it != bookmarks_.end()) {
        bookmarks_.erase(it);
    } else {
        Bookmark b;
        b.id = Uuid::random();
        b.title = std::string(title.empty() ? url : title);
        b.url = std::string(url);
        b.onBar = true;
        b.createdAt = clock_();
        bookmarks_.insert(bookmarks_.begin(), std::move(b));
    }
    changed();
    persist();
}

void BookmarksService::update(const Bookmark& bookmark) {
    auto it = std::find_if(bookmarks_.begin(), bookmarks_.end(), [&](const Bookmark& b) { return b.id == bookmark.id; });
    if (it == bookmarks_.end()) return;
    *it = bookmark;
    changed();
    persist();
}

std::vector<Bookmark> BookmarksService::search(std::string_view query) const {
    const std::string q = textsearch::normalizedQuery(query);
    if (q.empty()) return bookmarks_;
    std::vector<Bookmark> out;
    for (const auto& b : bookmarks_) {
        bool hit = textsearch::contains(b.title, q) || textsearch::contains(b.url, q) || textsearch::contains(b.notes, q) ||
                   std::any_of(b.tags.begin(), b.tags.end(), [&](const std::string& tag) { return textsearch::contains(tag, q); });
        if (hit) out.push_back(b);
    }
    return out;
}

void BookmarksService::remove(const Uuid& id) {
    auto removed = std::erase_if(bookmarks_, [&](const Bookmark& b) { return b.id == id; });
    if (removed > 0) changed();
    persist();
}

void BookmarksService::modifyBookmarks(const std::function<void(std::vector<Bookmark>&)>& change) {
    change(bookmarks_);
    changed();
}

Status BookmarksService::exportHTML(const std::filesystem::path& file) const {
    return SnapshotWriter::writeAtomically(file, BookmarkHTML::render(bookmarks_), 0644);
}

Result<int> BookmarksService::importHTML(const std::filesystem::path& file) {
    auto text = FileRead::regularFile(file, kMaxImportBytes);
    if (!text) return Result<int>::failure(text.error());
    if (!utf8::isValid(*text))
        return Result<int>::failure("\u201c" + file.filename().string() + "\u201d is not UTF-8 text.");
    auto links = BookmarkHTML::parse(*text);

    std::unordered_set<std::string> known;
    for (const auto& b : bookmarks_) known.insert(b.url);
    int added = 0;
    for (auto& link : links) {
        if (!link.address.starts_with("http")) continue;
        // Addresses added earlier in this import count too, so a repeated link is added once.
        if (!known.insert(link.address).second) continue;
        Bookmark b;
        b.id = Uuid::random();
        b.title = link.title.empty() ? link.address : std::move(link.title);
        b.url = std::move(link.address);
        b.onBar = false;
        b.createdAt = clock_();
        bookmarks_.push_back(std::move(b));
        ++added;
    }
    if (added > 0) {
        changed();
        persist();
    }
    return added;
}

void BookmarksService::persist() {
    store_.save([snapshot = Store{bookmarks_, folders_}] { return json::dump(snapshot.toJson()); });
}

}  // namespace nuvex
