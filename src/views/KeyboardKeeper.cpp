#include "views/KeyboardKeeper.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <utility>

namespace nuvex {

namespace {

constexpr const char* kKeeperKey = "nuvex-keyboard-keeper";

GtkWidget* focusOf(Gtk::Window& window) {
    return gtk_window_get_focus(window.gobj());
}

// Whether a menu or popover under `widget` is on screen.
bool popoverShownIn(GtkWidget* widget) {
    if (GTK_IS_POPOVER(widget) && gtk_widget_get_mapped(widget)) return true;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        if (popoverShownIn(child)) return true;
    return false;
}

}  // namespace

KeyboardKeeper::KeyboardKeeper(Gtk::Window& window, Rules rules) : window_(window), rules_(std::move(rules)) {
    g_weak_ref_init(&held_, nullptr);
    g_object_set_data(G_OBJECT(window_.gobj()), kKeeperKey, this);
    focusConnection_ = window_.property_focus_widget().signal_changed().connect([this] { focusChanged_(); });
    if (GtkWidget* focus = focusOf(window_); focus && !passing_(focus)) g_weak_ref_set(&held_, focus);
    // The window connects its own after-paint handler as it is realized; ours comes after it.
    realizeConnection_ = window_.signal_realize().connect([this] { watchFrames_(); }, true);
    unrealizeConnection_ = window_.signal_unrealize().connect([this] { unwatchFrames_(); }, false);
    if (window_.get_realized()) watchFrames_();
}

KeyboardKeeper::~KeyboardKeeper() {
    check_.disconnect();
    realizeConnection_.disconnect();
    unrealizeConnection_.disconnect();
    unwatchFrames_();
    focusConnection_.disconnect();
    if (window_.gobj() && g_object_get_data(G_OBJECT(window_.gobj()), kKeeperKey) == this)
        g_object_set_data(G_OBJECT(window_.gobj()), kKeeperKey, nullptr);
    g_weak_ref_clear(&held_);
}

KeyboardKeeper* KeyboardKeeper::of(GtkWidget* widget) {
    GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
    return root ? static_cast<KeyboardKeeper*>(g_object_get_data(G_OBJECT(root), kKeeperKey)) : nullptr;
}

bool KeyboardKeeper::passing_(GtkWidget* widget) const {
    return gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER) || (rules_.passing && rules_.passing(widget));
}

bool KeyboardKeeper::gtkMovesTheKeyboard_() const {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_.gobj()));
    GdkFrameClock* clock = surface ? gdk_surface_get_frame_clock(surface) : nullptr;
    if (!clock) return false;
    static const guint afterPaint = g_signal_lookup("after-paint", GDK_TYPE_FRAME_CLOCK);
    const GSignalInvocationHint* hint = g_signal_get_invocation_hint(clock);
    return hint && hint->signal_id == afterPaint;
}

void KeyboardKeeper::watchFrames_() {
    unwatchFrames_();
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_.gobj()));
    clock_ = surface ? gdk_surface_get_frame_clock(surface) : nullptr;
    if (!clock_) return;
    g_object_ref(clock_);
    afterPaint_ = g_signal_connect_swapped(
        clock_, "after-paint", G_CALLBACK(+[](KeyboardKeeper* self) { self->frameDone_(); }), this);
}

void KeyboardKeeper::unwatchFrames_() {
    if (!clock_) return;
    g_signal_handler_disconnect(clock_, afterPaint_);
    g_object_unref(clock_);
    clock_ = nullptr;
    afterPaint_ = 0;
    owed_ = false;
}

void KeyboardKeeper::focusChanged_() {
    GtkWidget* focus = focusOf(window_);
    const bool strayed = rules_.strayed && rules_.strayed(focus);
    if (givingBack_) {
        if (focus && !passing_(focus)) g_weak_ref_set(&held_, focus);
        return;
    }
    if (strayed) {
        giveBack();
        return;
    }
    // GTK may try several widgets in turn before it is done; what it picks is not kept.
    if (gtkMovesTheKeyboard_()) {
        owed_ = true;
        return;
    }
    owed_ = false;
    if (focus && !passing_(focus)) g_weak_ref_set(&held_, focus);
}

void KeyboardKeeper::frameDone_() {
    if (!std::exchange(owed_, false)) return;
    // A menu that takes over from another (Right along the menu bar) has the keyboard now; it comes
    // back when that one closes.
    if (popoverShownIn(GTK_WIDGET(window_.gobj()))) return;
    giveBack();
}

void KeyboardKeeper::giveBack() {
    if (givingBack_) return;
    givingBack_ = true;
    auto* held = static_cast<GtkWidget*>(g_weak_ref_get(&held_));
    bool given = false;
    if (held && gtk_widget_get_root(held) == GTK_ROOT(window_.gobj()) && gtk_widget_is_visible(held) &&
        gtk_widget_is_sensitive(held)) {
        if (focusOf(window_) == held)
            given = true;
        else
            // A field gets the keyboard back with its text and cursor as they were, nothing selected.
            given = GTK_IS_TEXT(held) ? gtk_text_grab_focus_without_selecting(GTK_TEXT(held))
                                      : gtk_widget_grab_focus(held);
    }
    if (held) g_object_unref(held);
    if (!given && rules_.lastResort) rules_.lastResort();
    givingBack_ = false;
}

void KeyboardKeeper::popoverLeft() {
    if (check_.connected()) return;
    // After the frame: GTK moves the keyboard from a closed popover in its after-paint phase, and a
    // command chosen in a menu runs as the menu closes.
    check_ = Glib::signal_idle().connect([this] {
        GtkWidget* focus = focusOf(window_);
        GtkWidget* popover = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) : nullptr;
        if (!focus || !gtk_widget_get_mapped(focus) || (popover && !gtk_widget_get_mapped(popover)))
            giveBack();
        return false;
    });
}

}  // namespace nuvex
