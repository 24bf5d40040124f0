#include "views/DisplayRules.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <string>

#include "views/ThemeCss.h"

namespace nuvex {

bool addDisplayRules(const char* rules) {
    auto display = Gdk::Display::get_default();
    if (!display) return false;
    auto provider = Gtk::CssProvider::create();
    // Private windows and their sheets get the same rules in the dark palette.
    provider->load_from_data(std::string(rules) + ThemeCss::scopedToPrivateWindows(rules));
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return true;
}

}  // namespace nuvex
