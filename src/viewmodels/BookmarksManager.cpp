/*
 * Keeps the bookmarks sheet's state on top of a BookmarksService: the query with the store
 * positions that match it, at most one working copy for the editor, and a published problem line.
 * Lasting changes are calls on the store. The store's change signal recomputes the rows and emits
 * rowsChanged, and the file job's finished signal turns its outcome into problem text. Edits touch
 * only the Draft until saveEditing passes it to the store's update, and a refused update reopens
 * the draft with the reason.
 */
#include "viewmodels/BookmarksManager.h"

#include <glib.h>

#include "features/BookmarksService.h"

namespace nuvex {

namespace {

// A blank is a space separator (the no-break and ideographic spaces included) or a tab; a line
// break is not, so a tag typed over two lines keeps its break.
bool isBlank(gunichar c) { return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR; }

// Valid UTF-8 is walked by whole characters, so a multi-byte blank such as U+3000 is dropped in
// one step. Invalid input falls back to byte-wise ASCII space and tab, so g_utf8_get_char never
// decodes bytes that are not UTF-8.
std::string_view trimBlanks(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        return text;
    }
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && isBlank(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        // A null result, meaning no character starts between begin and end, stops the loop.
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !isBlank(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

BookmarksManager::BookmarksManager(BookmarksService& store) : store_(store) {
    storeConnection_ = store_.signalChanged().connect([this] { refresh_(); });
    fileConnection_ = store_.files().signalFinished().connect(
        [this](const BookmarkFiles::Outcome& outcome) { fileEnded_(outcome); });
    // The first rows are filled without emitting, since nothing can be connected to rowsChanged_
    // during construction.
    rows_ = store_.matching(query_);
}

// rows_ holds indexes into store_.bookmarks(), and index is not range-checked, so it must be below
// rowCount().
const Bookmark& BookmarksManager::row(std::size_t index) const { return store_.bookmarks()[rows_[index]]; }

void BookmarksManager::setQuery(std::string query) {
    // An unchanged query returns before matching or emitting, so a field echoing its own text
    // costs nothing.
    if (query == query_) return;
    query_ = std::move(query);
    refresh_();
}

bool BookmarksManager::showsEmptyText() const { return store_.bookmarks().empty(); }

void BookmarksManager::refresh_() {
    rows_ = store_.matching(query_);
    rowsChanged_.emit();
}

void BookmarksManager::remove(const Uuid& id) { store_.remove(id); }

// This is a linear search by id. An unknown id leaves any open draft as it is and emits nothing,
// while a found id replaces an open draft and drops its edits.
void BookmarksManager::beginEditing(const Uuid& id) {
    for (const Bookmark& b : store_.bookmarks()) {
        if (b.id != id) continue;
        // The field text is rebuilt from the stored tags, for example {"news", "tech"} becomes
        // "news, tech". No refusal is set yet.
        editing_ = Draft{b, joinTags(b.tags), std::nullopt};
        editingChanged_.emit();
        return;
    }
}

void BookmarksManager::editTitle(std::string text) {
    if (editing_) editing_->bookmark.title = std::move(text);
}

void BookmarksManager::editURL(std::string text) {
    if (editing_) editing_->bookmark.url = std::move(text);
}

void BookmarksManager::editNotes(std::string text) {
    if (editing_) editing_->bookmark.notes = std::move(text);
}

void BookmarksManager::editTags(std::string text) {
    if (!editing_) return;
    // The parsed list is what Save stores, and the raw text is what the field shows. "news, "
    // parses to {"news"} while the text keeps its trailing ", ".
    editing_->bookmark.tags = parseTags(text);
    editing_->tagsText = std::move(text);
}

void BookmarksManager::editOnBar(bool onBar) {
    if (editing_) editing_->bookmark.onBar = onBar;
}

void BookmarksManager::cancelEditing() {
    if (!editing_) return;
    // The sheet's line about a refused Save goes with the copy it was about.
    if (editing_->refusal && problem_.get() == editing_->refusal) problem_.set(std::nullopt);
    editing_.reset();
    editingChanged_.emit();
}

void BookmarksManager::saveEditing() {
    if (!editing_) return;
    Bookmark draft = std::move(editing_->bookmark);
    std::string tagsText = std::move(editing_->tagsText);
    editing_.reset();
    // The store ignores an id it no longer holds, so a bookmark deleted meanwhile stays deleted.
    auto stored = store_.update(draft);
    if (!stored) {
        // The editor stays open on the draft, so nothing typed is lost, and says why.
        const std::string refusal = "Could not save the bookmark: " + stored.error();
        editing_ = Draft{std::move(draft), std::move(tagsText), refusal};
        problem_.set(refusal);
        editingChanged_.emit();
        return;
    }
    // A successful Save also clears an earlier import or export message.
    problem_.set(std::nullopt);
    editingChanged_.emit();
}

std::vector<std::string> BookmarksManager::parseTags(std::string_view text) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    // The `<=` check lets the piece after the last comma be read. "a, ,b" yields "a", " " and "b",
    // and the blank piece trims to empty and is dropped. After the final piece, start becomes size
    // + 1 and the loop ends. Empty text gives no tags.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view piece = trimBlanks(text.substr(start, comma - start));
        if (!piece.empty()) tags.emplace_back(piece);
        start = comma + 1;
    }
    return tags;
}

std::string BookmarksManager::joinTags(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& tag : tags) {
        if (!out.empty()) out += ", ";
        out += tag;
    }
    return out;
}

void BookmarksManager::importFrom(const std::filesystem::path& file) { store_.files().importFrom(file); }

void BookmarksManager::exportTo(const std::filesystem::path& file) { store_.files().exportTo(file); }

const Published<std::optional<BookmarkFiles::Progress>>& BookmarksManager::fileProgress() const {
    return store_.files().progress();
}

sigc::signal<void()>& BookmarksManager::signalFileProgressChanged() {
    return store_.files().signalProgressChanged();
}

// An export sets only a failure text or clears the line. An import failure is reported as is, and
// a partial import names the file.
void BookmarksManager::fileEnded_(const BookmarkFiles::Outcome& outcome) {
    const std::filesystem::path& file = outcome.file;
    if (outcome.kind == BookmarkFiles::Kind::exporting) {
        // For an export, the outcome's added field carries the result of the write.
        const Result<int>& written = outcome.added;
        if (!written) {
            problem_.set("Could not export to \u201c" + file.filename().string() + "\u201d: " + written.error());
            return;
        }
        problem_.set(std::nullopt);
        return;
    }
    const Result<int>& added = outcome.added;
    const std::string& notAdded = outcome.notAdded;
    const std::string& cut = outcome.cut;
    if (!added) {
        // The store's reasons name the file already.
        problem_.set("Could not import: " + added.error());
        return;
    }
    const std::string name = "\u201c" + file.filename().string() + "\u201d";
    // Links left out are what makes an import not whole; titles cut are said either way.
    if (!notAdded.empty())
        problem_.set("Not all of " + name + " was imported. " + notAdded + (cut.empty() ? "" : " " + cut));
    else if (!cut.empty())
        problem_.set(name + " was imported. " + cut);
    else
        problem_.set(std::nullopt);
}

}  // namespace nuvex
