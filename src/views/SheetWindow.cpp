#include "views/SheetWindow.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>

#include "views/ThemeCss.h"

namespace nuvex {

SheetWindow::SheetWindow(Gtk::Window& parent, std::string title, FlagBinding flag, ContentFactory factory,
                         int width, int height)
    : parent_(parent),
      title_(std::move(title)),
      flag_(std::move(flag)),
      factory_(std::move(factory)),
      width_(width),
      height_(height) {
    if (flag_.changed) flagConnection_ = flag_.changed->connect([this] { sync_(); });
    // The window's scheme changes with the theme, which a sheet (customization) may change.
    parentLookConnection_ =
        parent_.property_css_classes().signal_changed().connect([this] { wearParentLook_(); });
    sync_();
}

SheetWindow::~SheetWindow() {
    flagConnection_.disconnect();
    parentLookConnection_.disconnect();
    keyboard_.reset();
    if (window_) window_->hide();
}

void SheetWindow::sync_() {
    const bool wanted = flag_.get && flag_.get();
    if (wanted && !window_) {
        Gtk::Widget* content = factory_ ? factory_() : nullptr;
        if (!content) return;
        window_ = std::make_unique<Gtk::Window>();
        window_->add_css_class("nuvex-sheet");
        wearParentLook_();
        window_->set_title(title_);
        window_->set_transient_for(parent_);
        window_->set_modal(true);
        window_->set_destroy_with_parent(true);
        window_->set_default_size(width_, height_);
        window_->set_child(*content);
        window_->signal_close_request().connect(
            [this] {
                dismiss_();
                return true;
            },
            false);
        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                if (keyval != GDK_KEY_Escape) return false;
                dismiss_();
                return true;
            },
            false);
        window_->add_controller(keys);
        // A sheet shows no page: with nothing to give the keyboard back to, it holds none, so that
        // no key lands on a control by chance.
        KeyboardKeeper::Rules rules;
        rules.lastResort = [this] { window_->unset_focus(); };
        keyboard_ = std::make_unique<KeyboardKeeper>(*window_, std::move(rules));
        window_->present();
    } else if (!wanted && window_) {
        // Drop the window after this turn: the request may come from inside one of its handlers.
        keyboard_.reset();
        auto closing = std::shared_ptr<Gtk::Window>(std::move(window_));
        closing->hide();
        Glib::signal_idle().connect_once([closing] {});
    }
}

void SheetWindow::wearParentLook_() {
    if (!window_) return;
    for (const char* look :
         {ThemeCss::kPrivateWindowClass, ThemeCss::kDarkSchemeClass, ThemeCss::kLightSchemeClass}) {
        if (parent_.has_css_class(look))
            window_->add_css_class(look);
        else
            window_->remove_css_class(look);
    }
}

void SheetWindow::dismiss_() {
    if (flag_.set) flag_.set(false);
    // A flag without a change signal still has to close the window.
    if (!flag_.changed) sync_();
}

}  // namespace nuvex
