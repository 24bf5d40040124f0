/*
 * Initialises GTK and then gtkmm's internals once per process, through a static that runs only
 * once.
 */
#include "support/ui/Gtk.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>

namespace nuvex::test {

void ensureGtk() {
    static const bool initialised = [] {
        gtk_init();
        Gtk::init_gtkmm_internals();
        return true;
    }();
    (void)initialised;
}

}  // namespace nuvex::test
