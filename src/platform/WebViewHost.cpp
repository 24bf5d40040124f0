#include "platform/WebViewHost.h"

#include <gtk/gtk.h>

#include "browser/Tab.h"

namespace nuvex {

namespace {

GtkWidget* keyboardHolder(GtkWidget* widget) {
    GtkRoot* root = gtk_widget_get_root(widget);
    return root ? gtk_root_get_focus(root) : nullptr;
}

// The engine shows a dialog of the page (alert, confirm, prompt) inside its view, and the dialog
// takes the keyboard when it is mapped: its button or its field. The view taking it for itself
// would leave the dialog without keys, and the page waits on the dialog.
void giveKeyboardTo(GtkWidget* view) {
    GtkWidget* focus = keyboardHolder(view);
    if (focus && focus != view && gtk_widget_is_ancestor(focus, view)) return;
    gtk_widget_grab_focus(view);
}

}  // namespace

WebViewHost::WebViewHost() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    g_weak_ref_init(&hosted_, nullptr);
}

WebViewHost::~WebViewHost() {
    viewConnection_ = sigc::connection();
    // The views belong to their pages, which may outlive the window.
    if (gobj())
        while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(gobj()))) gtk_box_remove(gobj(), child);
    g_weak_ref_clear(&hosted_);
}

WebKitWebView* WebViewHost::hostedWebView() const {
    GObject* object = G_OBJECT(g_weak_ref_get(const_cast<GWeakRef*>(&hosted_)));
    if (!object) return nullptr;
    // The page holds the view; a weak answer must not keep it alive. A view that another host took
    // over is no longer ours.
    bool ours = gtk_widget_get_parent(GTK_WIDGET(object)) == GTK_WIDGET(const_cast<GtkBox*>(gobj()));
    g_object_unref(object);
    return ours ? reinterpret_cast<WebKitWebView*>(object) : nullptr;
}

bool WebViewHost::hideCurrent() {
    WebKitWebView* current = hostedWebView();
    g_weak_ref_set(&hosted_, nullptr);
    if (!current) return false;
    GtkWidget* widget = GTK_WIDGET(current);
    // GTK leaves the window's focus on a widget that is hidden, and keys would go on reaching it.
    GtkRoot* root = gtk_widget_get_root(widget);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    const bool heldKeyboard = focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
    if (heldKeyboard) gtk_root_set_focus(root, nullptr);
    gtk_widget_set_visible(widget, FALSE);
    // GTK would also let a hidden widget take the keyboard, and the engine asks for it for its view
    // when the page moves its own focus: keys typed into the page shown would reach the hidden one.
    gtk_widget_set_can_focus(widget, FALSE);
    return heldKeyboard;
}

void WebViewHost::show(Tab& tab) {
    // The page's signal goes with the tab, and the connection with it.
    viewConnection_ = tab.page().viewChanged.connect([this, &tab] { mountViewOf(tab); });
    mountViewOf(tab);
}

void WebViewHost::showNone() {
    viewConnection_ = sigc::connection();
    keyboardOwed_ = false;
    hideCurrent();
}

void WebViewHost::mountViewOf(Tab& tab) {
    WebKitWebView* view = tab.page().webView();
    if (view)
        mount(view);
    else if (hideCurrent())
        // A tab restored or suspended builds its view only once it is shown.
        keyboardOwed_ = true;
}

void WebViewHost::focusPage() {
    WebKitWebView* view = hostedWebView();
    if (view && gtk_widget_get_visible(GTK_WIDGET(view))) {
        keyboardOwed_ = false;
        giveKeyboardTo(GTK_WIDGET(view));
        return;
    }
    // Keys would otherwise go on reaching a view hidden or gone.
    if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(gobj()))) gtk_root_set_focus(root, nullptr);
    keyboardOwed_ = true;
}

bool WebViewHost::awaitsKeyboard() const {
    return keyboardOwed_ && !keyboardHolder(GTK_WIDGET(const_cast<GtkBox*>(gobj())));
}

void WebViewHost::mount(WebKitWebView* view) {
    GtkWidget* widget = GTK_WIDGET(view);
    if (view == hostedWebView() && gtk_widget_get_visible(widget)) return;
    const bool owed = awaitsKeyboard();
    keyboardOwed_ = false;
    const bool keyboard = hideCurrent() || owed;
    if (gtk_widget_get_parent(widget) != GTK_WIDGET(gobj())) {
        // A view shown by another host leaves it first: a widget has one parent.
        if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
            if (GTK_IS_BOX(parent))
                gtk_box_remove(GTK_BOX(parent), widget);
            else
                gtk_widget_unparent(widget);
        }
        gtk_widget_set_hexpand(widget, TRUE);
        gtk_widget_set_vexpand(widget, TRUE);
        gtk_box_append(gobj(), widget);
    }
    gtk_widget_set_can_focus(widget, TRUE);
    gtk_widget_set_visible(widget, TRUE);
    g_weak_ref_set(&hosted_, view);
    // The keyboard that was in the page left, or that waited for this view, goes on in it.
    if (keyboard) giveKeyboardTo(widget);
}

}  // namespace nuvex
