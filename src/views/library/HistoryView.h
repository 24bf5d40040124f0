#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/ScopedConnection.h"
#include "viewmodels/HistorySheet.h"
#include "views/IconButton.h"
#include "views/library/IndexedList.h"

namespace nuvex {

// One line of the history list: a day's header, or an entry with its globe, title, site, visit
// time and delete button. A click anywhere on an entry but its delete button opens it.
class HistoryRow : public Gtk::Box {
public:
    HistoryRow();

    void showDay(const std::string& label);
    void showEntry(const HistoryEntry& entry, const std::string& when);

    Gtk::Label& dayLabel() { return day_; }
    Gtk::Box& entry() { return entry_; }
    Gtk::Label& title() { return title_; }
    Gtk::Label& site() { return site_; }
    Gtk::Label& when() { return when_; }
    IconButton& deleteButton() { return delete_; }

private:
    Gtk::Label day_;
    Gtk::Box entryBlock_{Gtk::Orientation::VERTICAL};
    Gtk::Box entry_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Box texts_{Gtk::Orientation::VERTICAL, 1};
    Gtk::Label title_;
    Gtk::Label site_;
    Gtk::Label when_;
    IconButton delete_{"xmark", 20, 10};
};

// The "History" sheet: the history by day with a search, single deletions and the clear menu, and
// the ask bar that puts a question about the history to an AI model.
class HistoryView : public Gtk::Box {
public:
    using Open = std::function<void(const std::string&)>;

    static constexpr const char* kAskPlaceholder =
        "Ask AI about your history (e.g. \u201cthat article about maps I read last week\u201d)";
    // Actions of the clear menu, in the view's "history" group.
    static constexpr const char* kClearLastHour = "history.clear-last-hour";
    static constexpr const char* kClearToday = "history.clear-today";
    static constexpr const char* kClearAll = "history.clear-all";

    HistoryView(HistoryService& history, HistorySheet::AISources sources, Open onOpen, std::function<void()> dismiss);
    ~HistoryView() override;

    HistorySheet& sheet() { return *sheet_; }
    Gtk::Entry& searchField() { return search_; }
    Gtk::MenuButton& clearMenu() { return clear_; }
    Gtk::Button& doneButton() { return done_; }
    Gtk::Entry& askField() { return askField_; }
    Gtk::Button& askButton() { return askButton_; }
    Gtk::Label& modelNote() { return modelNote_; }
    Gtk::ScrolledWindow& answerPane() { return answerPane_; }
    Gtk::TextView& answerView() { return answer_; }
    Gtk::Label& emptyText() { return empty_; }
    IndexedList& list() { return list_; }
    HistoryRow* row(std::size_t index) const;

private:
    Gtk::Widget* makeRow_();
    void bindRow_(Gtk::Widget& row, std::size_t index);
    void open_(std::size_t index);
    void rowsChanged_();
    void answerChanged_();

    std::unique_ptr<HistorySheet> sheet_;
    Open onOpen_;
    std::function<void()> dismiss_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;

    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Entry search_;
    Gtk::MenuButton clear_;
    Gtk::Button done_{"Done"};
    Gtk::Box askBar_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Box askRow_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Entry askField_;
    Gtk::Button askButton_{"Ask"};
    Gtk::Label modelNote_;
    Gtk::ScrolledWindow answerPane_;
    Gtk::TextView answer_;
    Gtk::Label empty_{HistorySheet::kEmptyText};
    IndexedList list_;
    std::string shownAnswer_;
    bool shownAsError_ = false;
    ScopedConnection rowsConnection_, answerConnection_, modelConnection_, askTextConnection_;
};

}  // namespace nuvex
