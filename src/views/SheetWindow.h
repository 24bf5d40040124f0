#pragma once

#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <string>

#include "util/ScopedConnection.h"
#include "views/KeyboardKeeper.h"

namespace nuvex {

// A boolean flag of some observable object, seen through its getter, setter and change signal.
struct FlagBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;
    sigc::signal<void()>* changed = nullptr;
};

// A modal window over a browser window, shown while its flag is true. Both directions are bound:
// raising the flag presents the sheet, and closing the sheet (window manager, Escape or the
// content's own dismiss through the flag) lowers the flag. The content is built anew for each
// presentation, so a sheet never carries edits from one showing to the next. A sheet wears the look
// of the window it is over: a private window's sheet is drawn dark as that window is.
class SheetWindow {
public:
    // Builds the content; returning null means this sheet has no content yet and nothing is shown.
    using ContentFactory = std::function<Gtk::Widget*()>;

    SheetWindow(Gtk::Window& parent, std::string title, FlagBinding flag, ContentFactory factory,
                int width = 720, int height = 560);
    ~SheetWindow();
    SheetWindow(const SheetWindow&) = delete;
    SheetWindow& operator=(const SheetWindow&) = delete;

    bool isPresented() const { return window_ != nullptr; }
    Gtk::Window* window() const { return window_.get(); }

private:
    void sync_();
    void dismiss_();
    void wearParentLook_();

    Gtk::Window& parent_;
    std::string title_;
    FlagBinding flag_;
    ContentFactory factory_;
    int width_;
    int height_;
    std::unique_ptr<Gtk::Window> window_;
    // Gives the sheet's keyboard back when one of its menus closes or what held it goes away.
    std::unique_ptr<KeyboardKeeper> keyboard_;
    ScopedConnection flagConnection_;
    ScopedConnection parentLookConnection_;
};

}  // namespace nuvex
