#include "features/BookmarksService.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "features/BookmarkHTML.h"
#include "features/BookmarkFiles.h"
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

// The tags as the file writes them: each in quotes, with a comma after it.
std::size_t tagsBytes(const std::vector<std::string>& tags) {
    std::size_t total = 0;
    for (const auto& tag : tags) total += storebounds::textBytes(tag) + 3;
    return total;
}

// A date as the file writes it: a JSON number of as many digits as it takes.
std::size_t dateBytes(Date date) {
    return json::dump(json::OrderedJson(date.referenceSeconds())).size();
}

// What a record takes in the file besides its texts, tags and date: its keys, quotes, braces and
// id, and the comma that follows it. Measured once on the encoder itself, so the count follows the
// file's shape; a bookmark is measured off the bar ("false" is the longer flag).
struct RecordFrames {
    std::size_t bookmark;
    std::size_t folderOfBookmark;  // what a folder id adds to a bookmark
    std::size_t folder;
};

const RecordFrames& recordFrames() {
    static const RecordFrames frames = [] {
        const Bookmark bare{};
        const std::size_t bookmark = json::dump(bare.toJson()).size() - dateBytes(bare.createdAt) + 1;
        Bookmark filed{};
        filed.folderID = Uuid::random();
        const std::size_t withFolder = json::dump(filed.toJson()).size() - dateBytes(filed.createdAt) + 1;
        const BookmarkFolder folder{};
        return RecordFrames{bookmark, withFolder - bookmark,
                            json::dump(folder.toJson()).size() - dateBytes(folder.createdAt) + 1};
    }();
    return frames;
}

std::size_t folderBytes(const BookmarkFolder& folder) {
    return recordFrames().folder + storebounds::textBytes(folder.name) + dateBytes(folder.createdAt);
}

// An address as a message quotes it: its start, when it is long.
std::string quotedAddress(std::string_view address) {
    constexpr std::size_t kShown = 80;
    if (utf8::codePointCount(address) <= kShown) return "\u201c" + std::string(address) + "\u201d";
    return "\u201c" + std::string(utf8::prefix(address, kShown)) + "\u2026\u201d";
}

// "1 link was", "3 links were".
std::string linksWere(std::size_t n) {
    return n == 1 ? "1 link was" : std::to_string(n) + " links were";
}

// Why a favorite is not added or changed, in the words the window and the sheet show.
std::string noRoomLeft() {
    return "The favorites would take more than " + storebounds::sizeText(storebounds::kWriteBytes) +
           ", the most their file keeps.";
}

std::string longerThan(const char* what, std::size_t bound) {
    return std::string("The ") + what + " longer than " + storebounds::sizeText(bound) + ".";
}

}  // namespace

BookmarksService::BookmarksService(std::filesystem::path storeFile, Clock clock)
    : clock_(std::move(clock)), store_(std::move(storeFile), clock_) {
    auto loaded = store_.load<Store>([](std::string_view text) { return json::decodeDocument<Store>(text); });
    if (loaded) {
        bookmarks_ = std::move(loaded->bookmarks);
        folders_ = std::move(loaded->folders);
    }
    recount();
    files_ = std::make_unique<BookmarkFiles>(*this);
}

BookmarksService::~BookmarksService() = default;

void BookmarksService::flush() {
    files_->finish();
    store_.flush();
}

std::size_t BookmarksService::bytesOf(const Bookmark& b) {
    using storebounds::textBytes;
    const RecordFrames& frames = recordFrames();
    return frames.bookmark + (b.folderID ? frames.folderOfBookmark : 0) + dateBytes(b.createdAt) +
           textBytes(b.title) + textBytes(b.url) + textBytes(b.notes) + tagsBytes(b.tags);
}

void BookmarksService::recount() {
    storedBytes_ = 0;
    for (const auto& b : bookmarks_) storedBytes_ += bytesOf(b);
    for (const auto& f : folders_) storedBytes_ += folderBytes(f);
}

std::vector<Bookmark> BookmarksService::barBookmarks() const {
    std::vector<Bookmark> out;
    std::copy_if(bookmarks_.begin(), bookmarks_.end(), std::back_inserter(out), [](const Bookmark& b) { return b.onBar; });
    return out;
}

Status BookmarksService::toggle(std::string_view title, std::string_view url) {
    auto it = std::find_if(bookmarks_.begin(), bookmarks_.end(), [&](const Bookmark& b) { return b.url == url; });
    if (it != bookmarks_.end()) {
        storedBytes_ -= bytesOf(*it);
        bookmarks_.erase(it);
    } else {
        if (storebounds::textBytes(url) > kMaxAddressBytes)
            return Status::failure(longerThan("address is", kMaxAddressBytes));
        Bookmark b;
        b.id = Uuid::random();
        b.title = storebounds::cut(title.empty() ? url : title, kMaxTitleBytes);
        b.url = std::string(url);
        b.onBar = true;
        b.createdAt = clock_();
        if (storedBytes_ + bytesOf(b) > storebounds::kWriteBytes) return Status::failure(noRoomLeft());
        storedBytes_ += bytesOf(b);
        bookmarks_.insert(bookmarks_.begin(), std::move(b));
    }
    changed();
    persist();
    return Status(Ok{});
}

Status BookmarksService::update(const Bookmark& bookmark) {
    auto it = std::find_if(bookmarks_.begin(), bookmarks_.end(), [&](const Bookmark& b) { return b.id == bookmark.id; });
    if (it == bookmarks_.end()) return Status(Ok{});
    using storebounds::textBytes;
    // A text the store already holds passes as it is, even past its bound (a file of an earlier
    // build may hold one), so that an edit of another field never takes anything from it.
    const Bookmark& stored = *it;
    if (textBytes(bookmark.title) > kMaxTitleBytes && bookmark.title != stored.title)
        return Status::failure(longerThan("title is", kMaxTitleBytes));
    if (textBytes(bookmark.url) > kMaxAddressBytes && bookmark.url != stored.url)
        return Status::failure(longerThan("address is", kMaxAddressBytes));
    if (textBytes(bookmark.notes) > kMaxNotesBytes && bookmark.notes != stored.notes)
        return Status::failure(longerThan("notes are", kMaxNotesBytes));
    if (tagsBytes(bookmark.tags) > kMaxTagsBytes && bookmark.tags != stored.tags)
        return Status::failure(longerThan("tags are", kMaxTagsBytes));
    const std::size_t after = storedBytes_ - bytesOf(stored) + bytesOf(bookmark);
    if (after > storebounds::kWriteBytes && after > storedBytes_)
        return Status::failure("The favorites have no room left for a longer bookmark.");
    storedBytes_ = after;
    *it = bookmark;
    changed();
    persist();
    return Status(Ok{});
}

std::vector<Bookmark> BookmarksService::search(std::string_view query) const {
    std::vector<Bookmark> out;
    for (std::size_t i : matching(query)) out.push_back(bookmarks_[i]);
    return out;
}

std::vector<std::size_t> BookmarksService::matching(std::string_view query) const {
    const std::string q = textsearch::normalizedQuery(query);
    std::vector<std::size_t> out;
    out.reserve(q.empty() ? bookmarks_.size() : 0);
    for (std::size_t i = 0; i < bookmarks_.size(); ++i) {
        const Bookmark& b = bookmarks_[i];
        bool hit = q.empty() || textsearch::contains(b.title, q) || textsearch::contains(b.url, q) ||
                   textsearch::contains(b.notes, q) ||
                   std::any_of(b.tags.begin(), b.tags.end(), [&](const std::string& tag) { return textsearch::contains(tag, q); });
        if (hit) out.push_back(i);
    }
    return out;
}

void BookmarksService::remove(const Uuid& id) {
    auto removed = std::erase_if(bookmarks_, [&](const Bookmark& b) { return b.id == id; });
    if (removed > 0) {
        recount();
        changed();
    }
    persist();
}

void BookmarksService::modifyBookmarks(const std::function<void(std::vector<Bookmark>&)>& change) {
    change(bookmarks_);
    recount();
    changed();
}

Status BookmarksService::exportHTML(const std::filesystem::path& file) const { return writeHTML(file, bookmarks_); }

Status BookmarksService::writeHTML(const std::filesystem::path& file, const std::vector<Bookmark>& bookmarks,
                                   const std::function<void(double)>& progress) {
    // Rendering takes about half the time, writing the file the rest.
    constexpr double kRendered = 0.5;
    const double count = bookmarks.empty() ? 1.0 : static_cast<double>(bookmarks.size());
    std::string text = BookmarkHTML::render(bookmarks, [&](std::size_t rendered) {
        if (progress) progress(kRendered * static_cast<double>(rendered) / count);
    });
    if (progress) progress(kRendered);
    Status written = SnapshotWriter::writeAtomically(file, text, 0644);
    if (progress) progress(1);
    return written;
}

Result<int> BookmarksService::importHTML(const std::filesystem::path& file, std::string* notAdded,
                                         std::string* cut) {
    auto read = readImport(file);
    if (!read) return Result<int>::failure(read.error());
    return addImport(std::move(*read), notAdded, cut);
}

Result<BookmarksService::ReadImport> BookmarksService::readImport(const std::filesystem::path& file,
                                                                  const std::function<void(double)>& progress,
                                                                  std::stop_token stop) {
    auto text = FileRead::regularFile(file, kMaxImportBytes);
    if (!text) return Result<ReadImport>::failure(text.error());
    if (!utf8::isValid(*text))
        return Result<ReadImport>::failure("\u201c" + file.filename().string() + "\u201d is not UTF-8 text.");
    // Parsing takes about two thirds of the time, making the links into bookmarks the rest.
    constexpr double kParsed = 0.65;
    const double size = text->empty() ? 1.0 : static_cast<double>(text->size());
    auto links = BookmarkHTML::parse(
        *text, [&](std::size_t bytesRead) {
            if (progress) progress(kParsed * static_cast<double>(bytesRead) / size);
        },
        stop);
    if (stop.stop_requested()) return Result<ReadImport>::failure("The import was stopped.");
    std::string().swap(*text);

    ReadImport read;
    // Addresses met earlier in the file, by hash, so a repeated link is added once. A too-long
    // address is not remembered: each time it stands in the file it is reported.
    std::unordered_multimap<std::size_t, std::size_t> seen;
    for (std::size_t n = 0; n < links.size(); ++n) {
        auto& link = links[n];
        if (progress && n % 64 == 0)
            progress(kParsed + (1 - kParsed) * static_cast<double>(n) / static_cast<double>(links.size()));
        if (!link.address.starts_with("http")) continue;
        const std::size_t hash = std::hash<std::string_view>{}(link.address);
        auto [first, last] = seen.equal_range(hash);
        if (std::any_of(first, last, [&](const auto& e) { return read.links[e.second].bookmark.url == link.address; }))
            continue;
        ReadImport::Link ready;
        ready.addressHash = hash;
        ready.tooLong = storebounds::textBytes(link.address) > kMaxAddressBytes;
        if (!ready.tooLong) {
            ready.bookmark.id = Uuid::random();
            ready.bookmark.title = storebounds::cut(link.title.empty() ? link.address : link.title, kMaxTitleBytes);
            ready.titleCut = !link.title.empty() && ready.bookmark.title.size() < link.title.size();
        }
        ready.bookmark.url = std::move(link.address);
        if (!ready.tooLong) {
            ready.bytes = bytesOf(ready.bookmark);
            seen.emplace(hash, read.links.size());
        }
        read.links.push_back(std::move(ready));
    }
    if (progress) progress(1);
    return read;
}

int BookmarksService::addImport(ReadImport read, std::string* notAdded, std::string* cut) {
    // The store's own addresses by hash: the file's addresses were hashed as they were read, so
    // only the store's are hashed here.
    std::unordered_multimap<std::size_t, std::size_t> known;
    if (!read.links.empty()) {
        known.reserve(bookmarks_.size());
        for (std::size_t i = 0; i < bookmarks_.size(); ++i)
            known.emplace(std::hash<std::string_view>{}(bookmarks_[i].url), i);
    }
    int added = 0;
    std::size_t tooLong = 0, noRoom = 0, titlesCut = 0;
    std::optional<std::string> firstTooLong, firstNoRoom;
    for (auto& link : read.links) {
        auto [first, last] = known.equal_range(link.addressHash);
        if (std::any_of(first, last, [&](const auto& e) { return bookmarks_[e.second].url == link.bookmark.url; }))
            continue;
        if (link.tooLong) {
            if (!firstTooLong) firstTooLong = quotedAddress(link.bookmark.url);
            ++tooLong;
            continue;
        }
        if (link.titleCut) ++titlesCut;
        // Once one link finds no room, none after it is added either, so what was added is the
        // file's links up to a point, as a person can find them again in it.
        // The link was measured with no creation time; the file writes the one it gets now.
        const Date now = clock_();
        const std::size_t bytes = link.bytes - dateBytes(link.bookmark.createdAt) + dateBytes(now);
        if (noRoom > 0 || storedBytes_ + bytes > storebounds::kWriteBytes) {
            if (!firstNoRoom) firstNoRoom = quotedAddress(link.bookmark.url);
            ++noRoom;
            continue;
        }
        storedBytes_ += bytes;
        link.bookmark.createdAt = now;
        bookmarks_.push_back(std::move(link.bookmark));
        ++added;
    }
    if (notAdded) {
        std::vector<std::string> said;
        if (noRoom > 0)
            said.push_back(linksWere(noRoom) + " not added, from " + *firstNoRoom +
                           " on: the favorites would take more than " +
                           storebounds::sizeText(storebounds::kWriteBytes) + ", the most their file keeps.");
        if (tooLong > 0)
            said.push_back(linksWere(tooLong) + " not added for an address longer than " +
                           storebounds::sizeText(kMaxAddressBytes) + " (the first: " + *firstTooLong + ").");
        notAdded->clear();
        for (const auto& sentence : said) *notAdded += (notAdded->empty() ? "" : " ") + sentence;
    }
    if (cut) {
        cut->clear();
        if (titlesCut > 0)
            *cut = std::string(titlesCut == 1 ? "1 title was" : std::to_string(titlesCut) + " titles were") +
                   " cut to " + storebounds::sizeText(kMaxTitleBytes) + ", the longest a favorite keeps.";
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
