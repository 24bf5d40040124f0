/*
 * Builds the Favorites sheet over a BookmarksManager view model that it creates on the given store
 * and holds through a shared pointer. The view only mirrors the manager: search text, deletion,
 * editing, import and export go to it, and its rows, problem, file-progress and editing signals
 * redraw the list, the problem line, the progress row and the refusal text. Rows come from an
 * IndexedList that reuses BookmarkRow widgets for different indices as it scrolls, so every row
 * action looks up its index again when it fires. Editing opens a SheetWindow bound to whether the
 * manager holds a draft, holding a BookmarkEditor that writes each change into that draft.
 */
#include "views/library/BookmarksManagerView.h"


#include "features/BookmarksService.h"
#include "views/Accessible.h"
#include "views/Icons.h"
#include "views/SheetWindow.h"
#include "views/TextTrim.h"
#include "views/library/LibraryParts.h"
#include "views/library/LibraryStyle.h"
#include "views/shared/FilePicker.h"

namespace nuvex {

namespace {

// Width of the bookmark editor, used both as the editor box's size request and as the sheet
// window's width, so the two agree.
constexpr int kEditorWidth = 420;

// One filter shared by import and export; the function-local static is built on first use and
// lives for the process, so the returned reference stays valid.
const FilePickerFilter& htmlFiles() {
    static const FilePickerFilter filter{"HTML files", {"*.html", "*.htm"}};
    return filter;
}

}  // namespace

// Lays out an empty row: the content box holds the icon, the two text lines, the tags and the two
// buttons, with a divider below; show() fills it in later.
BookmarkRow::BookmarkRow() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    content_.add_css_class("nuvex-library-row");
    icon_.set_pixel_size(11);
    content_.append(icon_);
    library::oneLine(title_, "nuvex-library-row-title");
    library::oneLine(address_, "nuvex-library-row-subtitle");
    texts_.append(title_);
    texts_.append(address_);
    texts_.set_hexpand(true);
    texts_.set_valign(Gtk::Align::CENTER);
    content_.append(texts_);
    tags_.add_css_class("nuvex-library-tags");
    // Tags keep to one line and end in an ellipsis past about 28 characters, so a long tag list
    // cannot push the buttons off the row.
    tags_.set_single_line_mode(true);
    tags_.set_ellipsize(Pango::EllipsizeMode::END);
    tags_.set_max_width_chars(28);
    content_.append(tags_);
    // Both buttons get the same style and centring; their own classes and tooltips follow.
    for (IconButton* button : {&edit_, &delete_}) {
        button->add_css_class("nuvex-library-row-button");
        button->set_valign(Gtk::Align::CENTER);
        content_.append(*button);
    }
    edit_.add_css_class("nuvex-edit");
    edit_.set_tooltip_text("Edit");
    delete_.add_css_class("nuvex-delete");
    delete_.set_tooltip_text("Delete");
    append(content_);
    divider_.add_css_class("nuvex-library-divider");
    append(divider_);
}

void BookmarkRow::show(const Bookmark& bookmark) {
    // A bookmark on the bar shows a filled star in the accent colour, any other a globe in the
    // tertiary colour; set_css_classes replaces the whole class list, so a reused row drops the
    // previous bookmark's colour.
    icons::setImage(icon_, bookmark.onBar ? "star.fill" : "globe");
    icon_.set_css_classes({bookmark.onBar ? "nuvex-accent-glyph" : "nuvex-glyph-tertiary"});
    // Only the start of each text: a row is one line, and the editor shows the whole.
    title_.set_text(shownStart(bookmark.title));
    address_.set_text(shownStart(bookmark.url));
    // Rows are reused as the list scrolls, so the buttons are named for the bookmark shown now.
    const std::string name = shownStart(bookmark.title.empty() ? bookmark.url : bookmark.title);
    edit_.setName(accessible::actionOn("Edit", name));
    delete_.setName(accessible::actionOn("Delete", name));
    tags_.set_text(shownStart(BookmarksManager::joinTags(bookmark.tags)));
    // The tags label hides when there are none, so no empty label sits beside the buttons.
    tags_.set_visible(!bookmark.tags.empty());
}

BookmarkEditor::BookmarkEditor(BookmarksManager& manager)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 12), manager_(manager) {
    add_css_class("nuvex-bookmark-editor");
    set_size_request(kEditorWidth, -1);

    // The manager must hold a draft when the editor is built, since editing() is dereferenced
    // unchecked; every field below starts from that draft.
    const BookmarksManager::Draft& draft = *manager_.editing();
    auto* heading = Gtk::make_managed<Gtk::Label>("Edit Favorite");
    heading->add_css_class("nuvex-bookmark-editor-title");
    heading->set_xalign(0);
    append(*heading);
    // Each field sends every change straight back to the manager, so the draft follows the fields
    // keystroke by keystroke.
    addField("Title", title_, draft.bookmark.title, [this](std::string text) { manager_.editTitle(std::move(text)); });
    addField("URL", url_, draft.bookmark.url, [this](std::string text) { manager_.editURL(std::move(text)); });
    // Tags start from the draft's own text of them, not from the bookmark's tag list.
    addField("Tags (comma-separated)", tags_, draft.tagsText,
             [this](std::string text) { manager_.editTags(std::move(text)); });
    addField("Notes", notes_, draft.bookmark.notes, [this](std::string text) { manager_.editNotes(std::move(text)); });

    auto* switchRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    // The switch is set before its handler is connected, so its starting value sends no edit back
    // to the manager.
    onBar_.set_active(draft.bookmark.onBar);
    onBar_.set_valign(Gtk::Align::CENTER);
    onBar_.property_active().signal_changed().connect([this] { manager_.editOnBar(onBar_.get_active()); });
    auto* switchLabel = Gtk::make_managed<Gtk::Label>("Show on bookmarks bar");
    // The switch is named by its label's text, so assistive tools read the same words shown beside
    // it.
    accessible::setName(onBar_, switchLabel->get_text().raw());
    switchLabel->add_css_class("nuvex-bookmark-editor-switch");
    switchRow->append(onBar_);
    switchRow->append(*switchLabel);
    append(*switchRow);

    // The refusal line stays hidden until showRefusal_ finds a refusal on the draft.
    refusal_.set_xalign(0);
    refusal_.set_wrap(true);
    refusal_.add_css_class("nuvex-bookmark-editor-refusal");
    refusal_.set_visible(false);
    append(refusal_);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    buttons->append(*space);
    buttons->append(cancel_);
    save_.add_css_class("suggested-action");
    buttons->append(save_);
    append(*buttons);

    // Each of these ends the editing; the sheet follows the manager and closes after this turn.
    cancel_.signal_clicked().connect([this] { manager_.cancelEditing(); });
    save_.signal_clicked().connect([this] { manager_.saveEditing(); });
    for (Gtk::Entry* field : {&title_, &tags_})
        field->signal_activate().connect([this] { manager_.saveEditing(); });
    // The multi-line fields are not Gtk::Entry widgets, so Return reaches them through their own
    // activate signal.
    for (WholeTextArea* field : {&url_, &notes_})
        field->signalActivate().connect([this] { manager_.saveEditing(); });
    // Each change in the manager's editing state redraws the refusal line.
    editingConnection_ = manager_.signalEditingChanged().connect([this] { showRefusal_(); });
}

// Shows the refusal only when a draft exists and carries one; after Cancel or Save the draft may
// be gone, so both are checked, and otherwise the label is cleared and hidden.
void BookmarkEditor::showRefusal_() {
    const auto& draft = manager_.editing();
    const bool refused = draft && draft->refusal;
    refusal_.set_text(refused ? *draft->refusal : "");
    refusal_.set_visible(refused);
}

// Names the field for assistive tools by its caption, fills it from the draft, then connects the
// change handler, so the initial fill sends nothing back.
void BookmarkEditor::addField(const char* label, Gtk::Entry& field, const std::string& text,
                              std::function<void(std::string)> onChange) {
    accessible::setName(field, label);
    field.set_text(text);
    field.signal_changed().connect([&field, onChange = std::move(onChange)] { onChange(field.get_text()); });
    addCaptioned_(label, field);
}

// Same steps for a multi-line area, whose accessible name goes on its inner text view.
void BookmarkEditor::addField(const char* label, WholeTextArea& field, const std::string& text,
                              std::function<void(std::string)> onChange) {
    accessible::setName(field.textView(), label);
    field.setText(text);
    field.signalChanged().connect([&field, onChange = std::move(onChange)] { onChange(field.text()); });
    addCaptioned_(label, field);
}

// Wraps a field in a small vertical box with its caption above and appends it, so fields stack in
// the order they are added.
void BookmarkEditor::addCaptioned_(const char* label, Gtk::Widget& field) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    auto* caption = Gtk::make_managed<Gtk::Label>(label);
    caption->add_css_class("nuvex-bookmark-editor-label");
    caption->set_xalign(0);
    box->append(*caption);
    box->append(field);
    append(*box);
}

// The manager is held by shared pointer so the file chooser's callbacks can keep a weak reference
// to it; the list is given three callbacks, to build a row, to fill a row for an index and to open
// an index.
BookmarksManagerView::BookmarksManagerView(BookmarksService& store, Open onOpen, std::function<void()> dismiss,
                                           FilePicker& picker)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      manager_(std::make_shared<BookmarksManager>(store)),
      onOpen_(std::move(onOpen)),
      dismiss_(std::move(dismiss)),
      picker_(picker),
      list_([this] { return makeRow_(); }, [this](Gtk::Widget& row, std::size_t i) { bindRow_(row, i); },
            [this](std::size_t i) { open_(i); }) {
    librarystyle::ensureInstalled();
    add_css_class("nuvex-library");

    header_.add_css_class("nuvex-library-header");
    header_.append(*library::makeTitle("star", "Favorites"));
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    header_.append(*space);
    header_.append(*library::makeSearchBox(search_, "Search favorites"));
    // Import, Export and Done share one style and sit at the header's right end in that order.
    for (Gtk::Button* button : {&import_, &export_, &done_}) {
        button->add_css_class("nuvex-library-button");
        button->set_valign(Gtk::Align::CENTER);
        header_.append(*button);
    }
    append(header_);
    // The problem line stays hidden until the manager reports a problem.
    problem_.set_xalign(0);
    problem_.set_wrap(true);
    problem_.add_css_class("nuvex-library-problem");
    problem_.set_visible(false);
    append(problem_);
    progressRow_.add_css_class("nuvex-library-importing");
    progressText_.set_xalign(0);
    progressText_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    progressText_.set_hexpand(true);
    progressRow_.append(progressText_);
    progressBar_.set_valign(Gtk::Align::CENTER);
    progressBar_.set_size_request(160, -1);
    progressRow_.append(progressBar_);
    // The progress row stays hidden until a file job runs; fileProgressChanged_ sets its
    // visibility.
    progressRow_.set_visible(false);
    append(progressRow_);
    append(*library::makeDivider());
    empty_.add_css_class("nuvex-library-empty");
    empty_.set_hexpand(true);
    append(empty_);
    append(list_);

    // Each keystroke in the search box sets the manager's query; the list redraws only when the
    // manager signals that its rows changed.
    search_.signal_changed().connect([this] { manager_->setQuery(search_.get_text()); });
    import_.signal_clicked().connect([this] { chooseImport_(); });
    export_.signal_clicked().connect([this] { chooseExport_(); });
    // Done calls dismiss only if one was given; closing the sheet is left to that callback.
    done_.signal_clicked().connect([this] {
        if (dismiss_) dismiss_();
    });

    rowsConnection_ = manager_->signalRowsChanged().connect([this] { rowsChanged_(); });
    // The problem line's visibility follows whether a message exists, not whether its text is
    // empty.
    problemConnection_ = manager_->signalProblemChanged().connect([this] {
        const auto& problem = manager_->problem().get();
        problem_.set_text(problem.value_or(""));
        problem_.set_visible(problem.has_value());
    });
    fileConnection_ = manager_->signalFileProgressChanged().connect([this] { fileProgressChanged_(); });
    // Draw once from the manager's current state, since the signals only report later changes.
    rowsChanged_();
    fileProgressChanged_();
}

BookmarksManagerView::~BookmarksManagerView() = default;

// Builds the progress line from the manager's current job; with none, the row hides and nothing
// else changes.
void BookmarksManagerView::fileProgressChanged_() {
    const auto& progress = manager_->fileProgress().get();
    progressRow_.set_visible(progress.has_value());
    if (!progress) return;
    const bool importing = progress->kind == BookmarkFiles::Kind::importing;
    // The file name is cut to its start, set in curly quotes and followed by an ellipsis
    // character.
    std::string text = (importing ? "Importing \u201c" : "Exporting to \u201c") + shownStart(progress->fileName) +
                       "\u201d\u2026";
    // For example importing "bookmarks.html" with waiting 2 reads Importing “bookmarks.html”… (2
    // more files waiting); with waiting 1 the singular form is used, and with 0 nothing is added.
    if (progress->waiting > 0)
        text += progress->waiting == 1 ? " (1 more file waiting)"
                                       : " (" + std::to_string(progress->waiting) + " more files waiting)";
    progressText_.set_text(text);
    progressBar_.set_fraction(progress->fraction);
    // The bar's accessible name carries the same text, so a screen reader hears the file and the
    // queue, not just a fraction.
    accessible::setName(progressBar_, text);
}

// Builds a fresh, unbound row and wires its actions once; which bookmark they act on is found only
// when they fire.
Gtk::Widget* BookmarksManagerView::makeRow_() {
    auto* row = Gtk::make_managed<BookmarkRow>();
    // Each action reads the row's position when it happens: rows are reused as the list scrolls.
    auto idOf = [this, row]() -> std::optional<Uuid> {
        // No bookmark when the row is not placed in the list or its index lies past the manager's
        // rows, as when rows shrink before the row is filled again.
        auto index = list_.indexOf(*row);
        if (!index || *index >= manager_->rowCount()) return std::nullopt;
        return manager_->row(*index).id;
    };
    // A click on the row's content, other than on its two buttons, opens the row's bookmark.
    library::onClick(row->content(), {&row->editButton(), &row->deleteButton()}, [this, row] {
        if (auto index = list_.indexOf(*row)) open_(*index);
    });
    row->editButton().signal_clicked().connect([this, idOf] {
        // Edit and delete pass the bookmark's id to the manager, not the row's index.
        if (auto id = idOf()) edit_(*id);
    });
    row->deleteButton().signal_clicked().connect([this, idOf] {
        if (auto id = idOf()) manager_->remove(*id);
    });
    return row;
}

// An index past the rows does nothing; the address is copied out before onOpen_ and dismiss_ run,
// so it stays valid whatever they do to the rows.
void BookmarksManagerView::open_(std::size_t index) {
    if (index >= manager_->rowCount()) return;
    const std::string url = manager_->row(index).url;
    if (onOpen_) onOpen_(url);
    if (dismiss_) dismiss_();
}

// Fills a reused row for its new index; an index past the manager's rows leaves the row as it was.
void BookmarksManagerView::bindRow_(Gtk::Widget& row, std::size_t index) {
    if (index < manager_->rowCount()) static_cast<BookmarkRow&>(row).show(manager_->row(index));
}

// The cast relies on the list building every row through makeRow_, which makes only BookmarkRow
// widgets.
BookmarkRow* BookmarksManagerView::row(std::size_t index) const {
    return static_cast<BookmarkRow*>(list_.rowAt(index));
}

// Resets the list to the manager's current row count and shows the empty text only when the
// manager asks for it.
void BookmarksManagerView::rowsChanged_() {
    list_.reset(manager_->rowCount());
    empty_.set_visible(manager_->showsEmptyText());
}

void BookmarksManagerView::edit_(const Uuid& id) {
    // The editor is a sheet over this one, shown while the manager edits a copy: Escape or closing
    // it cancels, as the Cancel button does.
    if (!editorSheet_) {
        // The sheet needs a parent window; before this view is placed in one there is none, and
        // editing does not begin.
        Gtk::Window* parent = window_();
        if (!parent) return;
        // The sheet is built once and kept for later edits; its flag reads whether the manager
        // holds a draft and is read again on the manager's editing signal.
        editorSheet_ = std::make_unique<SheetWindow>(
            *parent, "Edit Favorite",
            FlagBinding{[this] { return manager_->editing().has_value(); },
                        [this](bool on) {
                            // Only a request to turn the flag off acts, by cancelling the edit; a
                            // request to turn it on is ignored, since editing starts through
                            // beginEditing.
                            if (!on) manager_->cancelEditing();
                        },
                        &manager_->signalEditingChanged()},
            [this]() -> Gtk::Widget* { return Gtk::make_managed<BookmarkEditor>(*manager_); }, kEditorWidth, -1);
    }
    // Editing begins only after the sheet and its binding exist.
    manager_->beginEditing(id);
}

Gtk::Window* BookmarksManagerView::editorWindow() const {
    return editorSheet_ ? editorSheet_->window() : nullptr;
}

// Finds the editor as the sheet window's child; null when no sheet was made, the sheet has no
// window, or the child is not a BookmarkEditor.
BookmarkEditor* BookmarksManagerView::editor() const {
    Gtk::Window* window = editorWindow();
    return window ? dynamic_cast<BookmarkEditor*>(window->get_child()) : nullptr;
}

// The window this view sits in, or null when its root is not a Gtk::Window; the file pickers
// receive that value as their parent.
Gtk::Window* BookmarksManagerView::window_() { return dynamic_cast<Gtk::Window*>(get_root()); }

// The callback holds the manager weakly: if the view and its manager are destroyed before the user
// picks, lock() fails and nothing is imported; an empty path does nothing either.
void BookmarksManagerView::chooseImport_() {
    picker_.chooseFileToOpen(window_(), "Import Favorites", htmlFiles(),
                             [manager = std::weak_ptr<BookmarksManager>(manager_)](std::optional<std::string> path) {
                                 auto alive = manager.lock();
                                 if (alive && path) alive->importFrom(*path);
                             });
}

// Suggests the manager's export file name; the same weak hold applies, and only a chosen path
// reaches exportTo.
void BookmarksManagerView::chooseExport_() {
    picker_.chooseFileToSave(window_(), "Export Favorites", BookmarksManager::kExportName, htmlFiles(),
                             [manager = std::weak_ptr<BookmarksManager>(manager_)](std::optional<std::string> path) {
                                 auto alive = manager.lock();
                                 if (alive && path) alive->exportTo(*path);
                             });
}

}  // namespace nuvex
