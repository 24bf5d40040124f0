#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/switch.h>
#include <gtkmm/window.h>

#include "util/Uuid.h"

#include <functional>
#include <memory>
#include <string>

#include "util/ScopedConnection.h"
#include "viewmodels/BookmarksManager.h"
#include "views/IconButton.h"
#include "views/WholeTextArea.h"
#include "views/WholeTextEntry.h"
#include "views/library/IndexedList.h"

namespace nuvex {

class BookmarksService;
class FilePicker;
class SheetWindow;

// One row of the favorites list: a star or globe, the title above the address, the tags, and the
// edit and delete buttons. A click anywhere else on the row opens the bookmark.
class BookmarkRow : public Gtk::Box {
public:
    BookmarkRow();

    void show(const Bookmark& bookmark);

    Gtk::Box& content() { return content_; }
    Gtk::Image& icon() { return icon_; }
    Gtk::Label& title() { return title_; }
    Gtk::Label& address() { return address_; }
    Gtk::Label& tags() { return tags_; }
    IconButton& editButton() { return edit_; }
    IconButton& deleteButton() { return delete_; }

private:
    Gtk::Box content_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Image icon_;
    Gtk::Box texts_{Gtk::Orientation::VERTICAL, 1};
    Gtk::Label title_;
    Gtk::Label address_;
    Gtk::Label tags_;
    IconButton edit_{"pencil", 24, 12};
    IconButton delete_{"trash", 24, 12};
    Gtk::Box divider_;
};

// The editor of one bookmark's copy, shown in a small sheet over the manager; only Save (or Return
// in a field) stores the copy. Its fields hold their whole text, however long; a copy the store
// refuses stays in them, and the editor says why above its buttons. The address and the notes,
// which may be far longer than a line, show in fields of a few lines that stay quick to edit at
// any length the store keeps.
class BookmarkEditor : public Gtk::Box {
public:
    explicit BookmarkEditor(BookmarksManager& manager);

    Gtk::Entry& titleField() { return title_; }
    WholeTextArea& urlField() { return url_; }
    Gtk::Entry& tagsField() { return tags_; }
    WholeTextArea& notesField() { return notes_; }
    Gtk::Switch& onBarSwitch() { return onBar_; }
    Gtk::Label& refusalText() { return refusal_; }
    Gtk::Button& cancelButton() { return cancel_; }
    Gtk::Button& saveButton() { return save_; }

private:
    static constexpr int kAddressLines = 3;
    static constexpr int kNotesLines = 4;

    void addField(const char* label, Gtk::Entry& field, const std::string& text,
                  std::function<void(std::string)> onChange);
    void addField(const char* label, WholeTextArea& field, const std::string& text,
                  std::function<void(std::string)> onChange);
    void addCaptioned_(const char* label, Gtk::Widget& field);
    void showRefusal_();

    BookmarksManager& manager_;
    WholeTextEntry title_, tags_;
    WholeTextArea url_{kAddressLines}, notes_{kNotesLines};
    Gtk::Switch onBar_;
    Gtk::Label refusal_;
    Gtk::Button cancel_{"Cancel"};
    Gtk::Button save_{"Save"};
    ScopedConnection editingConnection_;
};

// The "Favorites" sheet: search, open, edit and delete bookmarks, import and export them as a
// bookmark HTML file. It keeps only what the manager keeps; files are chosen through `picker`.
class BookmarksManagerView : public Gtk::Box {
public:
    using Open = std::function<void(const std::string&)>;

    BookmarksManagerView(BookmarksService& store, Open onOpen, std::function<void()> dismiss, FilePicker& picker);
    ~BookmarksManagerView() override;

    BookmarksManager& manager() { return *manager_; }
    Gtk::Entry& searchField() { return search_; }
    Gtk::Button& importButton() { return import_; }
    Gtk::Button& exportButton() { return export_; }
    Gtk::Button& doneButton() { return done_; }
    Gtk::Label& emptyText() { return empty_; }
    Gtk::Label& problemText() { return problem_; }
    // Shown while an import or export runs: which file, how many wait after it, and how far it is.
    Gtk::Box& progressRow() { return progressRow_; }
    Gtk::Label& progressText() { return progressText_; }
    Gtk::ProgressBar& progressBar() { return progressBar_; }
    IndexedList& list() { return list_; }
    // The widget showing the row at `index`, when it is built.
    BookmarkRow* row(std::size_t index) const;
    // The open editor and its window, if any.
    BookmarkEditor* editor() const;
    Gtk::Window* editorWindow() const;

private:
    Gtk::Widget* makeRow_();
    void bindRow_(Gtk::Widget& row, std::size_t index);
    void open_(std::size_t index);
    void rowsChanged_();
    void fileProgressChanged_();
    void edit_(const Uuid& id);
    void chooseImport_();
    void chooseExport_();
    Gtk::Window* window_();

    std::shared_ptr<BookmarksManager> manager_;
    Open onOpen_;
    std::function<void()> dismiss_;
    FilePicker& picker_;

    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Entry search_;
    Gtk::Button import_{"Import"};
    Gtk::Button export_{"Export"};
    Gtk::Button done_{"Done"};
    Gtk::Label problem_;
    Gtk::Box progressRow_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Label progressText_;
    Gtk::ProgressBar progressBar_;
    Gtk::Label empty_{BookmarksManager::kEmptyText};
    IndexedList list_;
    std::unique_ptr<SheetWindow> editorSheet_;
    ScopedConnection rowsConnection_, problemConnection_, fileConnection_;
};

}  // namespace nuvex
