#include "support/ui/MainLoop.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

namespace nuvex::test {

void ensureGtk() {
    static bool initialised = [] {
        gtk_init();
        Gtk::init_gtkmm_internals();
        return true;
    }();
    (void)initialised;
}

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // A steady tick keeps a blocking iteration from outliving the limit when nothing else happens.
    guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            held = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return held;
}

}  // namespace nuvex::test
