#pragma once

#include <gtkmm/box.h>

#include "util/ScopedConnection.h"

typedef struct _WebKitWebView WebKitWebView;

namespace nuvex {

class Tab;

// Shows a tab's own web view in the window. The tab owns its view for its whole life; the host only
// mounts it, so switching tabs moves a living page in and out instead of building a new one.
class WebViewHost : public Gtk::Box {
public:
    WebViewHost();
    ~WebViewHost() override;

    // Mounts the tab's web view; a tab without one leaves the host empty. The host follows the tab
    // while it is shown: a view built again on resumption is mounted, a released one leaves.
    void show(Tab& tab);
    // Makes `view` the hosted one, filling the host; the previous view leaves it.
    void mount(WebKitWebView* view);

    // The view hosted now; none once its page has released it.
    WebKitWebView* hostedWebView() const;

private:
    void unmountCurrent();
    void mountViewOf(Tab& tab);
    GWeakRef hosted_;
    ScopedConnection viewConnection_;
};

}  // namespace nuvex
