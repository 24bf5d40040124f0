/*
 * Installs one CSS provider on the default display and refills it from ThemeCss whenever the
 * engine signals a change. Each refill also sets GTK's prefer-dark setting from the theme's
 * appearance.
 */
#include "views/ThemeStyle.h"

#include <gdkmm/display.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include "design/ThemeEngine.h"
#include "views/ThemeCss.h"

namespace nuvex {

ThemeStyle::ThemeStyle(ThemeEngine& engine) : engine_(engine), provider_(Gtk::CssProvider::create()) {
    // With no default display, the provider is still filled but styles nothing.
    if (auto display = Gdk::Display::get_default()) {
        Gtk::StyleContext::add_provider_for_display(display, provider_,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    connection_ = engine_.signalChanged().connect([this] { reload_(); });
    reload_();
}

ThemeStyle::~ThemeStyle() {
    if (auto display = Gdk::Display::get_default())
        Gtk::StyleContext::remove_provider_for_display(display, provider_);
}

void ThemeStyle::reload_() {
    // Stock parts (menus, tooltips, scroll bars) take the theme's light or dark look too.
    if (auto settings = Gtk::Settings::get_default()) {
        settings->property_gtk_application_prefer_dark_theme() =
            engine_.theme().appearance == ThemeAppearance::dark;
    }
    std::string css = ThemeCss::generate(engine_.theme(), engine_.layout()) + ThemeCss::privateWindows();
    // An unchanged sheet is not loaded again, so reloadCount counts only real loads; the reloads_
    // check makes sure the first call always loads.
    if (css == css_ && reloads_ > 0) return;
    css_ = std::move(css);
    provider_->load_from_data(css_);
    ++reloads_;
}

}  // namespace nuvex
