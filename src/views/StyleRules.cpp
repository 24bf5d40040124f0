/*
 * Loads the rules into a new CSS provider and adds it to the default display at application
 * priority. The flag is set only after that, so a missing display retries.
 */
#include "views/StyleRules.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace nuvex {

void installStyleRulesOnce(bool& installed, const char* rules) {
    if (installed) return;
    auto display = Gdk::Display::get_default();
    if (!display) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(rules);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

}  // namespace nuvex
