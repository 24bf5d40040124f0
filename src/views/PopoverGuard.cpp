#include "views/PopoverGuard.h"

#include <gtk/gtk.h>

#include "views/KeyboardKeeper.h"

namespace nuvex {

namespace {

// Runs after the widget's own unmap handler (the signal runs first), so the widget is unmapped here.
gboolean onUnmap(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count == 0) return TRUE;
    GObject* instance = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (!instance || !GTK_IS_POPOVER(instance)) return TRUE;
    GtkWidget* popover = GTK_WIDGET(instance);
    // Hidden popovers are unmapped by gtk_popover_hide itself, after it gave the grab back and
    // cleared the visible flag. One still marked visible is leaving with its owner: pop it down, as
    // if the user had closed it. That also tells its owner (a menu button lets go of its toggle).
    KeyboardKeeper* keeper = KeyboardKeeper::of(popover);
    if (gtk_widget_get_visible(popover)) {
        g_object_ref(popover);
        gtk_popover_popdown(GTK_POPOVER(popover));
        g_object_unref(popover);
    }
    if (keeper) keeper->popoverLeft();
    return TRUE;  // stays installed
}

// Pops down every popover shown under `widget`.
void popDownUnder(GtkWidget* widget) {
    if (GTK_IS_POPOVER(widget) && gtk_widget_get_visible(widget) && gtk_widget_get_mapped(widget)) {
        g_object_ref(widget);
        gtk_popover_popdown(GTK_POPOVER(widget));
        g_object_unref(widget);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        popDownUnder(child);
}

}  // namespace

void PopoverGuard::leaveTo(GtkWindow* front) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = static_cast<GtkWidget*>(item->data);
        if (window != GTK_WIDGET(front)) popDownUnder(window);
    }
    g_list_free(windows);
}

void PopoverGuard::install() {
    static bool installed = false;
    if (installed) return;
    // The signal exists once the widget class does, as it does as soon as any widget is made.
    gpointer widgetClass = g_type_class_ref(GTK_TYPE_WIDGET);
    const guint unmap = g_signal_lookup("unmap", GTK_TYPE_WIDGET);
    g_type_class_unref(widgetClass);
    if (unmap == 0) return;
    installed = true;
    g_signal_add_emission_hook(unmap, 0, onUnmap, nullptr, nullptr);
}

}  // namespace nuvex
