#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <string_view>

#include "browser/DownloadItem.h"
#include "util/ScopedConnection.h"
#include "util/Uuid.h"
#include "views/IconButton.h"
#include "views/browser/WindowSlots.h"

namespace nuvex {

class DownloadManager;
class FileLauncher;
class DownloadRow;

// The floating card over the top-trailing corner of a window that lists its downloads: a status
// icon, the file name, a bar while the download runs, "Completed" or "Failed" once it ends, and for
// a finished file buttons that open it or show it in its folder. It keeps no state: rows are keyed
// by download and updated in place whenever the download manager announces a change.
class DownloadsPopover : public Gtk::Box {
public:
    static constexpr int kWidth = 320;
    static constexpr int kMaxListHeight = 320;
    static constexpr std::string_view kEmptyText = "No downloads yet";

    DownloadsPopover(DownloadManager& downloads, std::function<void()> onClose, FileLauncher& launcher);
    ~DownloadsPopover() override;

    // How full a download's bar is: received over total, kept within 0 and 1 whatever the server
    // announced; empty while the size is unknown.
    static double fraction(std::int64_t receivedBytes, std::int64_t totalBytes);

    // The status icon's symbol and its style class for a state.
    static std::string_view symbol(DownloadItem::State state);

    // The parts, for tests.
    Gtk::Button& clearButton() { return clear_; }
    IconButton& closeButton() { return close_; }
    Gtk::Label& emptyLabel() { return empty_; }
    Gtk::ScrolledWindow& list() { return scroller_; }
    // The row of a download, null when it has none; rows in list order.
    DownloadRow* row(const Uuid& id) const;
    std::vector<DownloadRow*> rows();

    // The slot's factory, with the launcher the panel's buttons use.
    static decltype(WindowSlots::downloadsPanel) factory(FileLauncher& launcher);

private:
    void sync_();
    void openItem_(const Uuid& id);
    void revealItem_(const Uuid& id);

    DownloadManager& downloads_;
    std::function<void()> onClose_;
    FileLauncher& launcher_;
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL};
    Gtk::Label title_{"Downloads"};
    Gtk::Button clear_{"Clear"};
    IconButton close_{"xmark", 24, 12};
    Gtk::Box divider_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box rowsBox_{Gtk::Orientation::VERTICAL};
    Gtk::Label empty_{std::string(kEmptyText)};
    std::map<Uuid, DownloadRow*> rows_;
    ScopedConnection itemsConnection_;
    std::shared_ptr<DownloadsPopover*> alive_;
};

// One download of the panel; updated in place as the download moves on.
class DownloadRow : public Gtk::Box {
public:
    DownloadRow(std::function<void()> onOpen, std::function<void()> onReveal);

    void update(const DownloadItem& item);

    // The parts, for tests.
    Gtk::Image& icon() { return icon_; }
    Gtk::Label& name() { return name_; }
    Gtk::Widget& bar() { return *bar_; }
    double barFraction() const;
    Gtk::Label& status() { return status_; }
    IconButton& openButton() { return open_; }
    IconButton& revealButton() { return reveal_; }

private:
    Gtk::Box line_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Image icon_;
    Gtk::Box texts_{Gtk::Orientation::VERTICAL, 2};
    Gtk::Label name_;
    Gtk::Widget* bar_;
    Gtk::Label status_;
    IconButton open_{"arrow.up.forward.app", 24, 13};
    IconButton reveal_{"magnifyingglass", 24, 13};
    Gtk::Box divider_;
    const char* stateClass_ = nullptr;
};

}  // namespace nuvex
