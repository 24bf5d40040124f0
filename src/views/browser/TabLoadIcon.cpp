/*
 * Shows either a globe image or a spinner in a 14 px-wide homogeneous box; setLoading makes
 * exactly one of the two visible and keeps the spinner running only while loading.
 */
#include "views/browser/TabLoadIcon.h"

#include "views/Icons.h"

namespace nuvex {

TabLoadIcon::TabLoadIcon(int spinnerSize) {
    set_size_request(14, -1);
    set_hexpand(false);
    set_homogeneous(true);
    globe_.set_pixel_size(10);
    icons::setImage(globe_, "globe");
    globe_.add_css_class("nuvex-globe");
    globe_.set_halign(Gtk::Align::CENTER);
    spinner_.set_size_request(spinnerSize, spinnerSize);
    spinner_.set_halign(Gtk::Align::CENTER);
    spinner_.set_valign(Gtk::Align::CENTER);
    append(globe_);
    append(spinner_);
}

void TabLoadIcon::setLoading(bool loading) {
    spinner_.set_visible(loading);
    spinner_.set_spinning(loading);
    globe_.set_visible(!loading);
}

}  // namespace nuvex
