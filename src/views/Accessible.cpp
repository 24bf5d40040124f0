#include "views/Accessible.h"

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <string>

namespace nuvex::accessible {

void setName(Gtk::Widget& widget, std::string_view name) {
    const std::string text(name);
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

}  // namespace nuvex::accessible
