/*
 * Builders for the widgets the library sheets share: a title, a search box, single-line labels, a
 * divider, and a whole-row click handler. Each builder returns a managed widget, so the container
 * it is appended to owns it, and the CSS classes they add are the ones the library style rules
 * target.
 */
#include "views/library/LibraryParts.h"

#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "views/Accessible.h"
#include "views/Icons.h"

namespace nuvex::library {

Gtk::Box* makeTitle(std::string_view symbol, const char* text) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* icon = icons::makeImage(symbol, 18);
    icon->add_css_class("nuvex-library-title-icon");
    box->append(*icon);
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->add_css_class("nuvex-library-title");
    box->append(*label);
    box->set_valign(Gtk::Align::CENTER);
    return box;
}

// `field` belongs to the caller and is restyled and placed into the new box, so it must not have a
// parent yet.
Gtk::Box* makeSearchBox(Gtk::Entry& field, const char* placeholder) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    box->add_css_class("nuvex-library-search");
    box->set_valign(Gtk::Align::CENTER);
    box->append(*icons::makeImage("magnifyingglass", 11));
    accessible::setPlaceholder(field, placeholder);
    field.set_has_frame(false);
    field.set_size_request(180, -1);
    field.set_valign(Gtk::Align::CENTER);
    box->append(field);
    return box;
}

void oneLine(Gtk::Label& label, const char* cssClass) {
    label.add_css_class(cssClass);
    label.set_xalign(0);
    label.set_single_line_mode(true);
    label.set_ellipsize(Pango::EllipsizeMode::END);
}

Gtk::Box* makeDivider() {
    auto* line = Gtk::make_managed<Gtk::Box>();
    line->add_css_class("nuvex-library-divider");
    line->set_size_request(-1, 1);
    return line;
}

// The gesture listens only to releases of the primary button. `area` is captured by reference and
// lives as long as the controller it owns, but `exclusions` are compared by address and
// dereferenced, so they must outlive the gesture.
void onClick(Gtk::Widget& area, std::vector<Gtk::Widget*> exclusions, std::function<void()> clicked) {
    auto gesture = Gtk::GestureClick::create();
    gesture->set_button(GDK_BUTTON_PRIMARY);
    gesture->signal_released().connect(
        [&area, exclusions = std::move(exclusions), clicked = std::move(clicked)](int, double x, double y) {
            // A button normally takes its own click, but a release can still reach the row (a
            // press that started beside the button, a synthesized click): look where it landed.
            if (Gtk::Widget* target = area.pick(x, y)) {
                // `pick` returns the deepest widget under the point, so a release on a button's
                // icon is caught through `is_ancestor`.
                for (Gtk::Widget* excluded : exclusions)
                    if (target == excluded || target->is_ancestor(*excluded)) return;
            }
            clicked();
        });
    area.add_controller(gesture);
}

}  // namespace nuvex::library
