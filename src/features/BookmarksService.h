#pragma once

#include <sigc++/signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "models/Bookmark.h"
#include "models/BookmarkFolder.h"
#include "util/Date.h"
#include "util/Result.h"
#include "util/StoreBounds.h"
#include "util/StoreFile.h"
#include "util/Uuid.h"

namespace nuvex {

class BookmarkFiles;

// The bookmarks of the whole process, in their stored order, kept in one JSON file that is
// rewritten off the main thread after every change. Lives on the main thread.
//
// What it keeps always fits what a start reads (StoreBounds.h): a page's title longer than
// kMaxTitleBytes is cut as it is added; an address, notes, tags or an edited title longer than
// their bounds are refused; and nothing is added or changed that would make the list take more than
// storebounds::kWriteBytes in its file. What the list takes is counted as its file takes it, so it
// is full only when its file nearly is. A refusal leaves every stored bookmark as it was and says
// why, in words the window can show.
class BookmarksService {
public:
    static constexpr std::size_t kMaxTitleBytes = storebounds::kTitleBytes;
    static constexpr std::size_t kMaxAddressBytes = storebounds::kAddressBytes;
    static constexpr std::size_t kMaxNotesBytes = storebounds::kNotesBytes;
    static constexpr std::size_t kMaxTagsBytes = storebounds::kTagsBytes;

    // Loads `storeFile` synchronously; a missing or unloadable file gives an empty store.
    explicit BookmarksService(std::filesystem::path storeFile, Clock clock = systemClock());
    ~BookmarksService();
    BookmarksService(const BookmarksService&) = delete;
    BookmarksService& operator=(const BookmarksService&) = delete;

    const std::vector<Bookmark>& bookmarks() const { return bookmarks_; }
    const std::vector<BookmarkFolder>& folders() const { return folders_; }
    // Emitted after every change of `bookmarks()`.
    sigc::signal<void()>& signalChanged() { return changed_; }

    // The bookmarks shown on the bookmarks bar, in list order.
    std::vector<Bookmark> barBookmarks() const;

    // Removes the bookmark with exactly this address, or adds one at the front (on the bar,
    // titled with the address when the title is empty, a longer title cut to kMaxTitleBytes).
    // A new one that is not added is refused with the reason: its address is longer than
    // kMaxAddressBytes, or the list has no room left for it.
    Status toggle(std::string_view title, std::string_view url);

    // Replaces the bookmark with the same id in place, every field as given; an unknown id changes
    // and saves nothing. A title, address, notes or tags past their bounds, or a change the list has
    // no room for, is refused with the reason, and the stored bookmark stays. A text equal to the
    // stored one is never refused for its length.
    Status update(const Bookmark& bookmark);

    // Bookmarks whose title, address, notes or any tag holds the query, ignoring case; a blank
    // query gives them all.
    std::vector<Bookmark> search(std::string_view query) const;
    // The same, as positions in bookmarks(), copying nothing.
    std::vector<std::size_t> matching(std::string_view query) const;

    // Removes the bookmark with this id, and saves either way.
    void remove(const Uuid& id);

    // Lets a view edit the list in place (one change notification); the view then calls persist().
    // The view may only remove or reorder bookmarks.
    void modifyBookmarks(const std::function<void(std::vector<Bookmark>&)>& change);

    // Writes every bookmark as a Netscape bookmark file, atomically.
    Status exportHTML(const std::filesystem::path& file) const;
    // The same for the given bookmarks; touches no state, so it runs on any thread (BookmarkFiles
    // exports a copy of the list on a worker). `progress` hears the share done, from 0 to 1.
    static Status writeHTML(const std::filesystem::path& file, const std::vector<Bookmark>& bookmarks,
                            const std::function<void(double)>& progress = {});

    // Appends each new http(s) link of a Netscape bookmark file; saves once when something was
    // added. Returns how many were added, or why the file could not be read. A link whose address
    // is longer than kMaxAddressBytes is not added, nor, once the list has no room left, any link
    // after it; a longer title is cut. `notAdded`, when given, gets the sentences naming the links
    // left out, or nothing when none was; `cut`, when given, a sentence saying how many titles
    // were cut, or nothing. Reads the file on the calling thread: readImport() and addImport() are
    // its two halves, for a reading off the main thread (BookmarkFiles).
    Result<int> importHTML(const std::filesystem::path& file, std::string* notAdded = nullptr,
                           std::string* cut = nullptr);

    // A bookmark file read, its links parsed and made into bookmarks, ready to be added.
    struct ReadImport {
        struct Link {
            // Everything but its creation time, which is when it is added.
            Bookmark bookmark;
            std::size_t bytes = 0;  // bytesOf(bookmark), with the creation time it has here
            std::size_t addressHash = 0;
            // An address past kMaxAddressBytes: never added, only reported.
            bool tooLong = false;
            bool titleCut = false;
        };
        // The file's http(s) links in file order, each address once (a too-long one as often as
        // it stands in the file).
        std::vector<Link> links;
    };
    // The first half of an import; touches no state, so it runs on any thread. `progress` hears
    // the share of the file read so far, from 0 to 1. A stop request ends it early with a failure.
    static Result<ReadImport> readImport(const std::filesystem::path& file,
                                         const std::function<void(double)>& progress = {},
                                         std::stop_token stop = {});
    // The second half, on the main thread: adds what the store does not hold yet, as importHTML
    // does, and returns how many were added. Its work grows with the number of links and the size
    // of the store, not with the size of the file.
    int addImport(ReadImport read, std::string* notAdded = nullptr, std::string* cut = nullptr);

    // Saves a snapshot of both lists in the background; the newest snapshot wins.
    void persist();

    // The imports and exports of bookmark files under way, read and written off the main thread.
    BookmarkFiles& files() { return *files_; }

    // Ends the imports and exports under way and waits for pending saves (at exit and in tests).
    void flush();

    const std::filesystem::path& storeURL() const { return store_.path(); }

    // Largest bookmark file an import reads.
    static constexpr std::size_t kMaxImportBytes = 256u << 20;

    // What the bookmarks and folders take in their file: never less, and at most a byte or two
    // more for each (a bookmark on the bar is counted as off it, and a list's last comma too).
    std::size_t storedBytes() const { return storedBytes_; }
    static std::size_t bytesOf(const Bookmark& bookmark);

private:
    void changed() { changed_.emit(); }
    void recount();

    Clock clock_;
    StoreFile store_;
    std::vector<Bookmark> bookmarks_;
    std::vector<BookmarkFolder> folders_;
    std::size_t storedBytes_ = 0;
    sigc::signal<void()> changed_;
    // Last: its worker stops before the rest of the store goes.
    std::unique_ptr<BookmarkFiles> files_;
};

}  // namespace nuvex
