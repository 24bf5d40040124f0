#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "browser/Page.h"
#include "util/ScopedConnection.h"
#include "views/IconButton.h"

namespace nuvex {

class Tab;

// The thin bar under the toolbar that finds text in the active tab's page. It searches on every
// edit of the query and on Return, steps back and forth with its arrow buttons (the page wraps
// around), and colours the query in the theme's danger colour while the page has no match for it.
// It shows only found or not found, and only the answer for the query it holds; the page scrolls to
// and highlights the match itself.
//
// The window builds a new bar each time it shows one, so a bar starts empty and takes the keyboard
// focus. Closing it (its close button or Escape) clears the page's selection first; the window
// hiding it by other means does not.
class FindBarView : public Gtk::Box {
public:
    static constexpr int kHeight = 34;
    static constexpr std::string_view kPlaceholder = "Find on page";
    static constexpr const char* kClearSelectionScript =
        "window.getSelection && window.getSelection().removeAllRanges(); null";

    FindBarView(Tab& tab, std::function<void()> onClose);

    // Finds in what the window shows in place of the page (the reader); answers whether it found,
    // or nothing when the page itself is shown and the tab is to search.
    using ContentFinder = std::function<std::optional<bool>(const std::string& query, FindDirection)>;
    void setContentFinder(ContentFinder finder) { contentFinder_ = std::move(finder); }
    ~FindBarView() override;

    // Clears the page's selection, then hides the bar through the window.
    void close();

    // A key pressed anywhere in the bar; true when the bar handled it (Escape closes it).
    bool handleKey(unsigned keyval);

    // The page found nothing for the query the field holds (or for a part of it), which is not empty.
    bool noMatch() const { return noMatch_; }
    // Whether the query field has the keyboard focus.
    bool fieldHasFocus() const;

    // The parts, for tests.
    Gtk::Entry& field() { return field_; }
    IconButton& previousButton() { return previous_; }
    IconButton& nextButton() { return next_; }
    IconButton& closeButton() { return close_; }

private:
    void find_(FindDirection direction);
    void setNoMatch_(bool value, const std::string& query);

    Tab& tab_;
    std::function<void()> onClose_;
    ContentFinder contentFinder_;
    bool noMatch_ = false;
    std::string noMatchQuery_;  // the query the page found nothing for, while noMatch_
    Gtk::Image glyph_;
    Gtk::Entry field_;
    IconButton previous_{"chevron.up", 24, 12};
    IconButton next_{"chevron.down", 24, 12};
    IconButton close_{"xmark", 24, 12};
    ScopedConnection mapConnection_;
    // Search answers arrive later; they hold this weakly and are dropped once the bar is gone.
    std::shared_ptr<FindBarView*> alive_;
};

}  // namespace nuvex
