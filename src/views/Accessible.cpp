/*
 * Thin wrappers that set accessible names, roles, states and relations on gtkmm widgets through
 * the GTK C accessibility calls. setTooltip() and setPlaceholder() also route their text through
 * setName().
 */
#include "views/Accessible.h"

#include <gtk/gtk.h>
#include <gtkmm/entry.h>
#include <gtkmm/widget.h>

#include <string>

namespace nuvex::accessible {

void setName(Gtk::Widget& widget, std::string_view name) {
    const std::string text(name);
    // The trailing -1 ends the property list that this variadic call reads.
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(),
                                   -1);
}

void setRole(Gtk::Widget& widget, GtkAccessibleRole role) {
    g_object_set(widget.gobj(), "accessible-role", role, nullptr);
}

void setSelected(Gtk::Widget& widget, bool selected) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_SELECTED, selected ? TRUE : FALSE,
                                -1);
}

std::string actionOn(std::string_view action, std::string_view item) {
    // The item is wrapped in curly quotes, for example "Delete" and "Maps" become "Delete “Maps”".
    return std::string(action) + " \u201c" + std::string(item) + "\u201d";
}

void setTooltip(Gtk::Widget& widget, std::string_view text) {
    widget.set_tooltip_text(std::string(text));
    setName(widget, text);
}

void nameAfter(Gtk::Widget& control, Gtk::Widget& namer) {
    gtk_accessible_update_relation(GTK_ACCESSIBLE(control.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                   namer.gobj(), nullptr, -1);
}

void setPlaceholder(Gtk::Entry& field, std::string_view text) {
    field.set_placeholder_text(std::string(text));
    std::string_view name = text;
    // Each ellipsis form is removed once, so "Search history…" names the field "Search history".
    for (std::string_view ellipsis : {std::string_view("\u2026"), std::string_view("...")}) {
        if (name.ends_with(ellipsis)) name.remove_suffix(ellipsis.size());
    }
    setName(field, name);
}

}  // namespace nuvex::accessible
