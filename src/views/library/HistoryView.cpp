/*
 * Builds the History sheet over a HistorySheet view model that it owns and that drives everything
 * shown. Search text, the three clear actions, row deletion and questions all go to the sheet, and
 * its rows, answer and model signals redraw the list, the answer pane and the model note. The list
 * is an IndexedList of reused HistoryRow widgets, each showing either a day heading or one visit,
 * so row actions look up their index and the row's kind when they fire. The ask field and the
 * sheet's ask text are kept equal in both directions, and a streaming answer is appended to the
 * text view rather than rewritten.
 */
#include "views/library/HistoryView.h"

#include <giomm/menu.h>

#include "features/HistoryService.h"
#include "views/Accessible.h"
#include "views/Icons.h"
#include "views/TextTrim.h"
#include "views/library/LibraryParts.h"
#include "views/library/LibraryStyle.h"

namespace nuvex {

namespace {

// The answer pane grows with its text up to this height, then scrolls.
constexpr int kAnswerMaxHeight = 120;

}  // namespace

// A row holds both a day heading and an entry block; showDay and showEntry each hide the other, so
// a reused row can switch kind.
HistoryRow::HistoryRow() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    day_.add_css_class("nuvex-library-day");
    day_.set_xalign(0);
    append(day_);

    entry_.add_css_class("nuvex-library-row");
    auto* globe = icons::makeImage("globe", 11);
    globe->add_css_class("nuvex-glyph-tertiary");
    entry_.append(*globe);
    library::oneLine(title_, "nuvex-library-row-title");
    library::oneLine(site_, "nuvex-library-row-subtitle");
    texts_.append(title_);
    texts_.append(site_);
    texts_.set_hexpand(true);
    texts_.set_valign(Gtk::Align::CENTER);
    entry_.append(texts_);
    when_.add_css_class("nuvex-library-row-subtitle");
    entry_.append(when_);
    delete_.add_css_class("nuvex-library-row-button");
    delete_.add_css_class("nuvex-delete");
    delete_.set_tooltip_text("Delete");
    delete_.set_valign(Gtk::Align::CENTER);
    entry_.append(delete_);
    entryBlock_.append(entry_);
    entryBlock_.append(*library::makeDivider());
    append(entryBlock_);
}

// Only the heading shows; the entry's texts keep their old values but stay hidden.
void HistoryRow::showDay(const std::string& label) {
    day_.set_text(label);
    day_.set_visible(true);
    entryBlock_.set_visible(false);
}

void HistoryRow::showEntry(const HistoryEntry& entry, const std::string& when) {
    // Only the start of each text: a row is one line.
    title_.set_text(shownStart(entry.title));
    site_.set_text(shownStart(HistorySheet::site(entry)));
    // Rows are reused as the list scrolls, so the button is named for the entry it now shows.
    delete_.setName(accessible::actionOn("Delete", shownStart(entry.title.empty() ? entry.url : entry.title)));
    when_.set_text(when);
    day_.set_visible(false);
    entryBlock_.set_visible(true);
}

// The sheet gets the history store and the AI sources; the action group carries the three clear
// commands the menu items name.
HistoryView::HistoryView(HistoryService& history, HistorySheet::AISources sources, Open onOpen,
                         std::function<void()> dismiss)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      sheet_(std::make_unique<HistorySheet>(history, std::move(sources))),
      onOpen_(std::move(onOpen)),
      dismiss_(std::move(dismiss)),
      actions_(Gio::SimpleActionGroup::create()),
      list_([this] { return makeRow_(); }, [this](Gtk::Widget& row, std::size_t i) { bindRow_(row, i); },
            [this](std::size_t i) { open_(i); }) {
    librarystyle::ensureInstalled();
    add_css_class("nuvex-library");

    // Header: title, search, the clear menu and Done.
    header_.add_css_class("nuvex-library-header");
    header_.append(*library::makeTitle("clock", "History"));
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    header_.append(*space);
    header_.append(*library::makeSearchBox(search_, "Search history"));
    // The actions call the sheet's clearing methods directly, with no confirmation in this view;
    // the menu reaches them through the names in kClearLastHour, kClearToday and kClearAll,
    // resolved against the group inserted as "history".
    actions_->add_action("clear-last-hour", [this] { sheet_->clearLastHour(); });
    actions_->add_action("clear-today", [this] { sheet_->clearToday(); });
    actions_->add_action("clear-all", [this] { sheet_->clearAll(); });
    insert_action_group("history", actions_);
    auto menu = Gio::Menu::create();
    menu->append("Clear last hour", kClearLastHour);
    menu->append("Clear today", kClearToday);
    // Clear all sits in its own section, set apart from the two limited clears.
    auto destructive = Gio::Menu::create();
    destructive->append("Clear all", kClearAll);
    menu->append_section(destructive);
    clear_.set_menu_model(menu);
    clear_.set_icon_name(icons::themeName("trash"));
    accessible::setTooltip(clear_, "Clear history");
    clear_.set_has_frame(false);
    // A click opens the menu without taking the keyboard, which goes back to the search or the
    // question when the menu closes.
    clear_.set_focus_on_click(false);
    clear_.add_css_class("nuvex-library-clear");
    clear_.set_valign(Gtk::Align::CENTER);
    header_.append(clear_);
    done_.add_css_class("nuvex-library-button");
    done_.set_valign(Gtk::Align::CENTER);
    header_.append(done_);
    append(header_);
    append(*library::makeDivider());

    // The ask bar.
    askBar_.add_css_class("nuvex-history-ask");
    askRow_.append(*icons::makeImage("sparkles", 14));
    accessible::setPlaceholder(askField_, kAskPlaceholder);
    askField_.set_has_frame(false);
    askField_.set_hexpand(true);
    askRow_.append(askField_);
    askButton_.add_css_class("nuvex-history-ask-button");
    // Like the clear menu, the Ask button keeps focus where it was, so typing continues in the
    // question field.
    askButton_.set_focus_on_click(false);
    askButton_.set_valign(Gtk::Align::CENTER);
    askRow_.append(askButton_);
    askBar_.append(askRow_);
    modelNote_.add_css_class("nuvex-history-model");
    modelNote_.set_xalign(0);
    modelNote_.set_ellipsize(Pango::EllipsizeMode::END);
    askBar_.append(modelNote_);
    answer_.add_css_class("nuvex-history-answer");
    accessible::setName(answer_, "Answer");
    answer_.set_editable(false);
    answer_.set_cursor_visible(false);
    answer_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    answerPane_.add_css_class("nuvex-history-answer-pane");
    // No horizontal scrolling, since the text wraps; a vertical bar appears once the answer passes
    // the maximum height.
    answerPane_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    answerPane_.set_max_content_height(kAnswerMaxHeight);
    answerPane_.set_propagate_natural_height(true);
    answerPane_.set_child(answer_);
    askBar_.append(answerPane_);
    append(askBar_);
    append(*library::makeDivider());

    empty_.add_css_class("nuvex-library-empty");
    empty_.set_hexpand(true);
    append(empty_);
    append(list_);

    search_.signal_changed().connect([this] { sheet_->setQuery(search_.get_text()); });
    done_.signal_clicked().connect([this] {
        if (dismiss_) dismiss_();
    });
    askField_.signal_changed().connect([this] { sheet_->askText().set(askField_.get_text()); });
    // When the sheet changes its ask text, the field is updated only if it differs, which keeps
    // the two handlers from feeding each other.
    askTextConnection_ = sheet_->askText().changed().connect([this] {
        if (askField_.get_text().raw() != sheet_->askText().get()) askField_.set_text(sheet_->askText().get());
    });
    // Return calls ask whatever the state; the button instead stops an answer that is streaming.
    askField_.signal_activate().connect([this] { sheet_->ask(); });
    askButton_.signal_clicked().connect([this] {
        if (sheet_->isStreaming())
            sheet_->stop();
        else
            sheet_->ask();
    });

    rowsConnection_ = sheet_->signalRowsChanged().connect([this] { rowsChanged_(); });
    answerConnection_ = sheet_->signalAnswerChanged().connect([this] { answerChanged_(); });
    modelConnection_ = sheet_->signalModelChanged().connect([this] { modelNote_.set_text(sheet_->modelNote()); });
    // Draw once from the sheet's current state, since the signals only report later changes.
    modelNote_.set_text(sheet_->modelNote());
    rowsChanged_();
    answerChanged_();
}

HistoryView::~HistoryView() = default;

// Builds a fresh, unbound row and wires its actions once; idOf gives no id for an unplaced row, an
// index past the rows or a day heading, which has none.
Gtk::Widget* HistoryView::makeRow_() {
    auto* row = Gtk::make_managed<HistoryRow>();
    // Each action reads the row's position when it happens: rows are reused as the list scrolls.
    auto idOf = [this, row]() -> std::optional<Uuid> {
        auto index = list_.indexOf(*row);
        if (!index || *index >= sheet_->rows().size()) return std::nullopt;
        const auto& shown = sheet_->rows()[*index];
        if (shown.kind != HistorySheet::Row::Kind::entry) return std::nullopt;
        return shown.entry->id;
    };
    // A click on the entry block, other than on its delete button, opens the visit; the day
    // heading lies outside that block.
    library::onClick(row->entry(), {&row->deleteButton()}, [this, row] {
        if (auto index = list_.indexOf(*row)) open_(*index);
    });
    row->deleteButton().signal_clicked().connect([this, idOf] {
        if (auto id = idOf()) sheet_->remove(*id);
    });
    return row;
}

// An index past the rows does nothing, and the address is copied out before onOpen_ and dismiss_
// run.
void HistoryView::open_(std::size_t index) {
    if (index >= sheet_->rows().size()) return;
    const auto& shown = sheet_->rows()[index];
    if (shown.kind != HistorySheet::Row::Kind::entry) return;  // a day's header opens nothing
    const std::string url = shown.entry->url;
    if (onOpen_) onOpen_(url);
    if (dismiss_) dismiss_();
}

// A day row gets the sheet's label for its day; an entry row gets the entry and the sheet's text
// for when it was visited.
void HistoryView::bindRow_(Gtk::Widget& widget, std::size_t index) {
    if (index >= sheet_->rows().size()) return;
    auto& row = static_cast<HistoryRow&>(widget);
    const auto& shown = sheet_->rows()[index];
    if (shown.kind == HistorySheet::Row::Kind::day)
        row.showDay(sheet_->dayLabel(shown.day));
    else
        row.showEntry(*shown.entry, sheet_->visitedWhen(*shown.entry));
}

// The cast relies on the list building every row through makeRow_, which makes only HistoryRow
// widgets.
HistoryRow* HistoryView::row(std::size_t index) const { return static_cast<HistoryRow*>(list_.rowAt(index)); }

// Resets the list to the sheet's current row count and shows the empty text only when the sheet
// asks for it.
void HistoryView::rowsChanged_() {
    list_.reset(sheet_->rows().size());
    empty_.set_visible(sheet_->showsEmptyText());
}

// Redraws the button and the answer pane; shownAnswer_ and shownAsError_ record what the text view
// holds, so each call compares against it.
void HistoryView::answerChanged_() {
    const bool streaming = sheet_->isStreaming();
    askButton_.set_label(streaming ? "Stop" : "Ask");
    if (streaming)
        askButton_.add_css_class("nuvex-stop");
    else
        askButton_.remove_css_class("nuvex-stop");

    const HistorySheet::Answer answer = sheet_->answer();
    answerPane_.set_visible(answer.visible());
    // The error style changes only when the error state differs from what was last drawn.
    if (answer.isError != shownAsError_) {
        if (answer.isError)
            answer_.add_css_class("nuvex-error");
        else
            answer_.remove_css_class("nuvex-error");
    }
    auto buffer = answer_.get_buffer();
    // A streamed answer only grows: append the new text instead of laying out the whole again.
    if (answer.isError == shownAsError_ && answer.text.size() > shownAnswer_.size() &&
        answer.text.compare(0, shownAnswer_.size(), shownAnswer_) == 0) {
        buffer->insert(buffer->end(), answer.text.substr(shownAnswer_.size()));
    } else if (answer.text != shownAnswer_ || answer.isError != shownAsError_) {
        buffer->set_text(answer.text);
    }
    // Remember what the buffer now holds for the next comparison.
    shownAnswer_ = answer.text;
    shownAsError_ = answer.isError;
}

}  // namespace nuvex
