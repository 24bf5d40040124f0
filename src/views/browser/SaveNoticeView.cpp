/*
 * Builds the window's save-notice line from two sources, the window's own notice and the save
 * monitor's unread files and failures, and rebuilds the whole text whenever either reports a
 * change. The order is fixed: the notice first, then one line per unread file, then one line per
 * failed save.
 */
#include "views/browser/SaveNoticeView.h"

#include "util/SaveMonitor.h"
#include "views/Icons.h"

namespace nuvex {

SaveNoticeView::SaveNoticeView(SaveMonitor& monitor, WindowNotice& windowNotice)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), monitor_(monitor), windowNotice_(windowNotice) {
    add_css_class("nuvex-save-notice");
    append(*icons::makeImage("exclamationmark.triangle.fill", 12));
    label_.set_xalign(0);
    label_.set_wrap(true);
    label_.set_hexpand(true);
    append(label_);
    changed_ = monitor_.signalChanged().connect([this] { refresh_(); });
    noticeChanged_ = windowNotice_.changed().connect([this] { refresh_(); });
    refresh_();
}

void SaveNoticeView::refresh_() {
    // An absent notice becomes an empty string, so the first unread-file or failure line starts
    // with no leading newline; with no notice, files or failures the view hides itself.
    text_ = windowNotice_.get().value_or("");
    for (const UnreadFile& u : monitor_.unreadFiles()) {
        if (!text_.empty()) text_ += "\n";
        text_ += "Could not read " + SaveMonitor::describe(u.file) + ": " + u.reason +
                 (u.keptAs ? "; it is kept as \u201c" + u.keptAs->filename().string() + "\u201d."
                           : "; it stays as it is until the next save sets it aside.");
    }
    for (const SaveFailure& f : monitor_.failures()) {
        if (!text_.empty()) text_ += "\n";
        text_ += "Could not save " + SaveMonitor::describe(f.file) + ": " + f.reason + ". Trying again.";
    }
    label_.set_text(text_);
    set_visible(!text_.empty());
}

}  // namespace nuvex
