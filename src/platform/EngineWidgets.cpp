#include "platform/EngineWidgets.h"

#include <gtk/gtk.h>

namespace nuvex {

void keepKeyboardOffHelperWidgets(GtkWidget* view) {
    for (GtkWidget* child = gtk_widget_get_first_child(view); child; child = gtk_widget_get_next_sibling(child)) {
        if (!GTK_IS_TEXT_VIEW(child)) continue;
        gtk_widget_set_focusable(child, FALSE);
        gtk_widget_set_can_focus(child, FALSE);
        // Its emoji chooser (Ctrl+;) would insert into it, never into the page: the view offers none.
        gtk_text_view_set_input_hints(GTK_TEXT_VIEW(child), GTK_INPUT_HINT_NO_EMOJI);
    }
}

bool questionOnScreen(GtkWidget* view) {
    for (GtkWidget* child = gtk_widget_get_first_child(view); child; child = gtk_widget_get_next_sibling(child)) {
        if (g_str_equal(G_OBJECT_TYPE_NAME(child), "WebKitScriptDialogImpl")) return true;
    }
    return false;
}

}  // namespace nuvex
