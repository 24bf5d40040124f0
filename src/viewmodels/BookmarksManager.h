#pragma once

#include <sigc++/signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/BookmarkFiles.h"
#include "models/Bookmark.h"
#include "util/Published.h"
#include "util/ScopedConnection.h"
#include "util/Uuid.h"

namespace nuvex {

class BookmarksService;

// The bookmarks manager without its widgets: the search, the rows' actions, the editor's working
// copy, and import and export through the store's own calls. The sheet keeps only the search text,
// the bookmark being edited and the last file problem; every lasting change is a call on the store.
// Main thread only.
class BookmarksManager {
public:
    static constexpr const char* kEmptyText = "No favorites yet \u2014 bookmark a page with Ctrl+D";
    static constexpr const char* kExportName = "kelvo-nuvex-bookmarks.html";

    // The editor's copy of one bookmark; edits change only this copy until saved.
    struct Draft {
        Bookmark bookmark;
        // The tags field as typed, so that a half-typed ", " survives until the next keystroke.
        std::string tagsText;
        // Why the store refused the last Save of this copy, for the editor to show.
        std::optional<std::string> refusal;
    };

    explicit BookmarksManager(BookmarksService& store);
    BookmarksManager(const BookmarksManager&) = delete;
    BookmarksManager& operator=(const BookmarksManager&) = delete;

    // The search text; every change, and every change of the store, emits signalRowsChanged.
    void setQuery(std::string query);
    const std::string& query() const { return query_; }
    // The bookmarks matching the query, in stored order; all of them for a blank query. The rows
    // are the store's own bookmarks, not copies: favorites can take a hundred megabytes, and a
    // copy would be made on every change of the store.
    std::size_t rowCount() const { return rows_.size(); }
    const Bookmark& row(std::size_t index) const;
    // The empty text shows only when the store holds nothing at all, whatever the query.
    bool showsEmptyText() const;
    sigc::signal<void()>& signalRowsChanged() { return rowsChanged_; }

    // The trash button: removes the bookmark at once and saves.
    void remove(const Uuid& id);

    // The pencil button: opens the editor on a copy of the stored bookmark (none when it is gone).
    void beginEditing(const Uuid& id);
    const std::optional<Draft>& editing() const { return editing_; }
    // Emitted when the editor opens, closes, or its copy is refused.
    sigc::signal<void()>& signalEditingChanged() { return editingChanged_; }
    void editTitle(std::string text);
    void editURL(std::string text);
    void editNotes(std::string text);
    void editTags(std::string text);
    void editOnBar(bool onBar);
    // Drops the copy; the store is untouched.
    void cancelEditing();
    // Stores the copy in place of the bookmark with its id; one deleted meanwhile stays deleted.
    // One the store refuses stays open in the editor, and its refusal and `problem` say why.
    void saveEditing();

    // The tags field's rule: split at commas, trim blanks (not line breaks) from each piece, drop
    // the empty pieces.
    static std::vector<std::string> parseTags(std::string_view text);
    static std::string joinTags(const std::vector<std::string>& tags);

    // Import and export of a bookmark HTML file. What goes wrong, or what of an imported file was
    // not added, is said in `problem`; a whole success clears it. The file is read or written off
    // the main thread and the job ends later (the store's BookmarkFiles); any sheet open then says
    // how it ended.
    void importFrom(const std::filesystem::path& file);
    void exportTo(const std::filesystem::path& file);
    // The import or export under way, if any.
    const Published<std::optional<BookmarkFiles::Progress>>& fileProgress() const;
    sigc::signal<void()>& signalFileProgressChanged();
    const Published<std::optional<std::string>>& problem() const { return problem_; }
    sigc::signal<void()>& signalProblemChanged() { return problem_.changed(); }

private:
    void refresh_();
    void fileEnded_(const BookmarkFiles::Outcome& outcome);

    BookmarksService& store_;
    std::string query_;
    // Positions in the store's list.
    std::vector<std::size_t> rows_;
    std::optional<Draft> editing_;
    Published<std::optional<std::string>> problem_;
    sigc::signal<void()> rowsChanged_;
    sigc::signal<void()> editingChanged_;
    ScopedConnection storeConnection_, fileConnection_;
};

}  // namespace nuvex
