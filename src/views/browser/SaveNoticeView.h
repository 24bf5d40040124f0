#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>

#include "util/Published.h"
#include "util/ScopedConnection.h"

namespace nuvex {

class SaveMonitor;

// A quiet line at the foot of the window while a store cannot write its file: what could not be
// saved and why. It goes away by itself once the store's retry succeeds. Above it, one line for each
// store file that could not be read when its store started: what it was, why, and where the file
// is kept; and above those, what the window's own notice says (a command that did nothing, and why)
// for as long as it says it.
class SaveNoticeView : public Gtk::Box {
public:
    using WindowNotice = Published<std::optional<std::string>>;

    SaveNoticeView(SaveMonitor& monitor, WindowNotice& windowNotice);

    const std::string& text() const { return text_; }

private:
    void refresh_();

    SaveMonitor& monitor_;
    WindowNotice& windowNotice_;
    Gtk::Label label_;
    std::string text_;
    ScopedConnection changed_, noticeChanged_;
};

}  // namespace nuvex
