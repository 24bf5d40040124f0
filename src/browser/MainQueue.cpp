#include "browser/MainQueue.h"

#include <glib.h>
#include <glibmm/exceptionhandler.h>

namespace nuvex {

namespace {

class GlibMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override {
        auto* heap = new std::function<void()>(std::move(work));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                // An exception must not unwind through GLib's C frames; it goes where one from a
                // signal handler goes.
                try {
                    (*static_cast<std::function<void()>*>(data))();
                } catch (...) {
                    Glib::exception_handlers_invoke();
                }
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
};

}  // namespace

MainQueue& MainQueue::main() {
    static GlibMainQueue queue;
    return queue;
}

}  // namespace nuvex
