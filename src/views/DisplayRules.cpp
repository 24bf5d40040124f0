#include "views/DisplayRules.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace nuvex {

bool addDisplayRules(const char* rules) {
    auto display = Gdk::Display::get_default();
    if (!display) return false;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(rules);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return true;
}

}  // namespace nuvex
