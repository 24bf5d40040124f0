/*
 * Drives click gestures directly by emitting their signals rather than going through the event
 * queue. It also maps a widget's centre into an ancestor's coordinates for such clicks.
 */
#include "support/ui/PointerClick.h"

#include <gtk/gtk.h>

namespace nuvex::test {

int pointerClickAt(Gtk::Widget& widget, double x, double y) {
    int reached = 0;
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(widget.gobj()));
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        // g_list_model_get_item returns a new reference, which is dropped at the end of the loop
        // whatever the controller's type.
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(controller)) {
            g_signal_emit_by_name(controller, "pressed", 1, x, y);
            g_signal_emit_by_name(controller, "released", 1, x, y);
            ++reached;
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return reached;
}

bool centreIn(Gtk::Widget& inner, Gtk::Widget& outer, double& x, double& y) {
    graphene_point_t centre{static_cast<float>(inner.get_width()) / 2, static_cast<float>(inner.get_height()) / 2};
    graphene_point_t out{};
    // False when the two widgets share no transform; x and y are then left as they were.
    if (!gtk_widget_compute_point(GTK_WIDGET(inner.gobj()), GTK_WIDGET(outer.gobj()), &centre, &out)) return false;
    x = out.x;
    y = out.y;
    return true;
}

}  // namespace nuvex::test
