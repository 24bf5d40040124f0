/*
 * Builds the downloads panel and its rows. A DownloadsPopover listens to its DownloadManager's
 * itemsChanged signal, and sync_ matches a map of DownloadRow widgets, keyed by download id,
 * against the manager's item list: it drops rows whose downloads are gone, adds and reorders the
 * rest, then updates each one in place. Each row's open and reveal buttons call back into the
 * panel with the download's id, and the panel looks the download up again before acting. The close
 * button reaches the window's onClose through an idle callback that is dropped if the panel is
 * gone by then.
 */
#include "views/browser/DownloadsPopover.h"

#include <glibmm/main.h>
#include <gtkmm/progressbar.h>

#include <algorithm>

#include "browser/DownloadManager.h"
#include "browser/TabManager.h"
#include "views/Icons.h"
#include "views/TextTrim.h"
#include "views/browser/BrowserPartsStyle.h"
#include "views/browser/BrowserWindowView.h"
#include "views/shared/FileLauncher.h"

namespace nuvex {

namespace {

// Returns string literals, so each state always yields the same pointer; DownloadRow::update
// compares these pointers to tell whether the state changed. The return after the switch covers
// values outside the three named states.
const char* stateClass(DownloadItem::State state) {
    switch (state) {
        case DownloadItem::State::inProgress: return "nuvex-in-progress";
        case DownloadItem::State::finished: return "nuvex-finished";
        case DownloadItem::State::failed: return "nuvex-failed";
    }
    return "nuvex-in-progress";
}

// Height 1 with width -1 makes a one-pixel rule as wide as its box allows.
void makeDivider(Gtk::Box& divider, const char* cssClass) {
    divider.add_css_class(cssClass);
    divider.set_size_request(-1, 1);
}

}  // namespace

DownloadRow::DownloadRow(std::function<void()> onOpen, std::function<void()> onReveal)
    : Gtk::Box(Gtk::Orientation::VERTICAL), bar_(Gtk::make_managed<Gtk::ProgressBar>()) {
    line_.add_css_class("nuvex-download-row");
    icon_.set_pixel_size(18);
    icon_.add_css_class("nuvex-download-icon");
    icon_.set_valign(Gtk::Align::CENTER);
    line_.append(icon_);

    // Names come from servers: plain text on one line, shortened in the middle so the extension stays.
    name_.set_single_line_mode(true);
    name_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    // With one character as the most it asks for, the label takes only the width hexpand gives it.
    // A long name is then shortened rather than widening the panel.
    name_.set_max_width_chars(1);
    name_.set_hexpand(true);
    name_.set_xalign(0);
    name_.add_css_class("nuvex-download-name");
    texts_.append(name_);
    bar_->set_hexpand(true);
    texts_.append(*bar_);
    status_.set_xalign(0);
    status_.add_css_class("nuvex-download-status");
    texts_.append(status_);
    texts_.set_hexpand(true);
    texts_.set_valign(Gtk::Align::CENTER);
    line_.append(texts_);

    open_.add_css_class("nuvex-download-action");
    open_.set_tooltip_text("Open");
    open_.signal_clicked().connect(std::move(onOpen));
    line_.append(open_);
    reveal_.add_css_class("nuvex-download-action");
    reveal_.set_tooltip_text("Show in folder");
    reveal_.signal_clicked().connect(std::move(onReveal));
    line_.append(reveal_);

    append(line_);
    makeDivider(divider_, "nuvex-downloads-divider");
    append(divider_);
}

// stateClass_ starts null, so the first update always sets the class and the icon. Later updates
// swap them only when the state changes.
void DownloadRow::update(const DownloadItem& item) {
    name_.set_text(shownStart(item.filename));
    const char* cls = stateClass(item.state);
    if (cls != stateClass_) {
        if (stateClass_) icon_.remove_css_class(stateClass_);
        icon_.add_css_class(cls);
        stateClass_ = cls;
        icons::setImage(icon_, DownloadsPopover::symbol(item.state));
    }
    const bool running = item.state == DownloadItem::State::inProgress;
    const bool finished = item.state == DownloadItem::State::finished;
    bar_->set_visible(running);
    // The cast holds because the constructor creates bar_ as a Gtk::ProgressBar.
    if (running)
        static_cast<Gtk::ProgressBar*>(bar_)->set_fraction(
            DownloadsPopover::fraction(item.receivedBytes, item.totalBytes));
    status_.set_visible(!running);
    // A running download gets an empty text, but its status label is hidden anyway. Any state
    // other than finished or running reads "Failed".
    status_.set_text(finished ? "Completed" : running ? "" : "Failed");
    open_.set_visible(finished);
    reveal_.set_visible(finished);
}

double DownloadRow::barFraction() const {
    return static_cast<const Gtk::ProgressBar*>(bar_)->get_fraction();
}

// alive_ lives exactly as long as the panel. Weak copies of it let deferred callbacks tell whether
// the panel still exists.
DownloadsPopover::DownloadsPopover(DownloadManager& downloads, std::function<void()> onClose,
                                   FileLauncher& launcher)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      downloads_(downloads),
      onClose_(std::move(onClose)),
      launcher_(launcher),
      alive_(std::make_shared<DownloadsPopover*>(this)) {
    partsstyle::ensureInstalled();
    set_name("downloads");
    add_css_class("nuvex-downloads");
    set_size_request(kWidth, -1);
    set_overflow(Gtk::Overflow::HIDDEN);

    header_.add_css_class("nuvex-downloads-header");
    title_.add_css_class("nuvex-downloads-title");
    title_.set_hexpand(true);
    title_.set_xalign(0);
    header_.append(title_);
    clear_.add_css_class("nuvex-downloads-clear");
    clear_.set_focus_on_click(false);
    clear_.set_valign(Gtk::Align::CENTER);
    clear_.signal_clicked().connect([this] { downloads_.clearFinished(); });
    header_.append(clear_);
    close_.add_css_class("nuvex-downloads-close");
    close_.set_tooltip_text("Close downloads");
    // The window destroys the panel when it hides it: on the next turn, not inside this click.
    close_.signal_clicked().connect([this] {
        // onClose is copied into the callback so it never reads a member of a destroyed panel.
        // weak.lock() fails once the panel and its alive_ are gone.
        Glib::signal_idle().connect_once([weak = std::weak_ptr<DownloadsPopover*>(alive_), onClose = onClose_] {
            if (weak.lock() && onClose) onClose();
        });
    });
    header_.append(close_);
    append(header_);
    makeDivider(divider_, "nuvex-downloads-divider");
    append(divider_);

    scroller_.add_css_class("nuvex-downloads-list");
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_overlay_scrolling(false);
    scroller_.set_propagate_natural_height(true);
    scroller_.set_max_content_height(kMaxListHeight);
    scroller_.set_child(rowsBox_);
    append(scroller_);
    empty_.add_css_class("nuvex-downloads-empty");
    empty_.set_justify(Gtk::Justification::CENTER);
    append(empty_);

    // The scoped connection ends with the panel, so sync_ never runs on a destroyed object. The
    // first sync_ fills the rows at once.
    itemsConnection_ = downloads_.itemsChanged().connect([this] { sync_(); });
    sync_();
}

DownloadsPopover::~DownloadsPopover() = default;

// Worked cases: 50 of 200 bytes gives 0.25; a total of 0 or -1 (unknown) gives 0; 300 of 200 gives
// 1.
double DownloadsPopover::fraction(std::int64_t receivedBytes, std::int64_t totalBytes) {
    if (totalBytes < 1 || receivedBytes <= 0) return 0.0;
    if (receivedBytes >= totalBytes) return 1.0;
    return static_cast<double>(receivedBytes) / static_cast<double>(totalBytes);
}

std::string_view DownloadsPopover::symbol(DownloadItem::State state) {
    switch (state) {
        case DownloadItem::State::inProgress: return "arrow.down.circle";
        case DownloadItem::State::finished: return "checkmark.circle.fill";
        case DownloadItem::State::failed: return "exclamationmark.circle.fill";
    }
    return "arrow.down.circle";
}

DownloadRow* DownloadsPopover::row(const Uuid& id) const {
    auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second;
}

// The cast assumes every child of rowsBox_ is a DownloadRow, which holds because only sync_ adds
// children there.
std::vector<DownloadRow*> DownloadsPopover::rows() {
    std::vector<DownloadRow*> out;
    for (Gtk::Widget* child = rowsBox_.get_first_child(); child; child = child->get_next_sibling())
        out.push_back(static_cast<DownloadRow*>(child));
    return out;
}

void DownloadsPopover::sync_() {
    const auto& items = downloads_.items();
    // Rows of downloads that left the list go; the others stay and are updated, never rebuilt.
    for (auto it = rows_.begin(); it != rows_.end();) {
        // Each kept row scans the whole item list, so the cost is rows times items.
        const bool kept = std::any_of(items.begin(), items.end(), [&](const DownloadItem& i) { return i.id == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        rowsBox_.remove(*it->second);
        it = rows_.erase(it);
    }
    // previous is the last row placed. Each row is put right after it, so afterwards the box order
    // matches the item order. Example: items [A, B] with rows [B, A]: A's previous sibling is B,
    // not null, so A moves to the start; B then already follows A and stays put.
    Gtk::Widget* previous = nullptr;
    for (const DownloadItem& item : items) {
        DownloadRow* row = this->row(item.id);
        if (!row) {
            // The id is copied into the callbacks by value, so the rows never hold a reference
            // into the manager's list.
            const Uuid id = item.id;
            row = Gtk::make_managed<DownloadRow>([this, id] { openItem_(id); }, [this, id] { revealItem_(id); });
            rows_.emplace(id, row);
            if (previous)
                rowsBox_.insert_child_after(*row, *previous);
            else
                rowsBox_.insert_child_at_start(*row);
        } else if (row->get_prev_sibling() != previous) {
            if (previous)
                rowsBox_.reorder_child_after(*row, *previous);
            else
                rowsBox_.reorder_child_at_start(*row);
        }
        row->update(item);
        previous = row;
    }
    // Clear is offered only when at least one download has finished. The list and the "No
    // downloads yet" label are never both visible.
    const bool anyFinished = std::any_of(items.begin(), items.end(), [](const DownloadItem& i) {
        return i.state == DownloadItem::State::finished;
    });
    clear_.set_visible(anyFinished);
    scroller_.set_visible(!items.empty());
    empty_.set_visible(items.empty());
}

void DownloadsPopover::openItem_(const Uuid& id) {
    // The download is looked up again: it may have been cleared or changed since the row was drawn.
    for (const DownloadItem& item : downloads_.items()) {
        // Only a finished download with a file URL is opened, even if the row's button is still
        // visible after a change.
        if (item.id == id && item.state == DownloadItem::State::finished && item.fileURL)
            launcher_.open(*item.fileURL);
    }
}

void DownloadsPopover::revealItem_(const Uuid& id) {
    // Unlike opening, revealing only needs a file URL; the state is not checked here.
    for (const DownloadItem& item : downloads_.items()) {
        if (item.id == id && item.fileURL) launcher_.showInFolder(*item.fileURL);
    }
}

// The launcher is captured by reference, so it must outlive every panel this factory makes.
decltype(WindowSlots::downloadsPanel) DownloadsPopover::factory(FileLauncher& launcher) {
    return [&launcher](BrowserWindowView& window, std::function<void()> onClose) -> Gtk::Widget* {
        return Gtk::make_managed<DownloadsPopover>(window.tabManager().downloads(), std::move(onClose), launcher);
    };
}

}  // namespace nuvex
