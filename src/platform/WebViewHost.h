#pragma once

#include <gtkmm/box.h>

#include "util/ScopedConnection.h"

typedef struct _WebKitWebView WebKitWebView;

namespace nuvex {

class Tab;

// Shows a tab's own web view in the window. The tab owns its view for its whole life; the host only
// mounts it, so switching tabs shows a living page instead of building a new one.
//
// A view once mounted stays in the host, hidden while another one is shown, until its page lets it
// go (a closed or suspended tab) or another host takes it. Taking a view out of the widget tree
// unrealizes it, and the engine then builds its drawing surfaces again on the next realize while its
// web process keeps the old ones: every tab switch would cost memory and a shared-memory buffer
// that only closing the tab gives back. Hiding only unmaps it.
class WebViewHost : public Gtk::Box {
public:
    WebViewHost();
    ~WebViewHost() override;

    // Shows the tab's web view; a tab without one leaves the host showing nothing. The host follows
    // the tab while it is shown: a view built again on resumption is shown, a released one leaves.
    void show(Tab& tab);
    // Shows no view, while the window shows other content; the views stay in the host, hidden.
    void showNone();
    // Makes `view` the shown one, filling the host; the view shown before stays in the host, hidden,
    // and the keyboard it held goes to `view`.
    void mount(WebKitWebView* view);
    // Gives the keyboard to the page shown; a dialog its page raised keeps the keyboard it took.
    // While the tab shown has no view yet, its view takes the keyboard once built, unless the user
    // has put it somewhere else by then.
    void focusPage();
    // Whether the keyboard waits for the view of the tab shown, and nothing else has taken it.
    bool awaitsKeyboard() const;

    // The view shown now; none once its page has released it.
    WebKitWebView* hostedWebView() const;

private:
    // Hides the view shown; whether it held the window's keyboard, which it then gives up.
    bool hideCurrent();
    void mountViewOf(Tab& tab);
    GWeakRef hosted_;
    // The keyboard left a page, or was given to the host, while the tab shown had no view.
    bool keyboardOwed_ = false;
    ScopedConnection viewConnection_;
};

}  // namespace nuvex
