#include "support/ui/UserInput.h"

#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <vector>

#include "support/MainLoop.h"
#include "support/ui/WindowCapture.h"

// Xlib's macros (None, True, Status...) clash with C++ names: its headers come last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>

namespace nuvex::test {

namespace {

Display* xDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

bool focus(Display* x, Gtk::Window& window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !window.get_mapped()) return false;
    if (window.is_active()) return true;
    XSetInputFocus(x, gdk_x11_surface_get_xid(surface), RevertToParent, CurrentTime);
    XSync(x, False);
    // Another test's window may take the focus back at once; each press takes it again anyway.
    runUntil([&] { return window.is_active(); }, std::chrono::seconds(2));
    return true;
}

// What stands among the screen's windows for `window`: the frame a window manager put it in, or the
// window itself where none did.
::Window stackedAs(Display* x, ::Window window) {
    for (;;) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x, window, &root, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (!parent || parent == root) return window;
        window = parent;
    }
}

// Tests run in parallel on one X server, and any of them may take the input focus or put a window
// over ours at any moment. While the server is grabbed no other client runs: the window gets the
// focus and is raised, and the fake events reach it, in one piece.
class ServerGrab {
public:
    // `raised` is the window the events are for: the one given the focus, or a menu of it, which
    // must stay above it.
    ServerGrab(Display* x, ::Window window, ::Window raised = 0) : x_(x) {
        XGrabServer(x_);
        // Under a window manager the window is raised with its frame: raised alone, it would only
        // rise within the frame.
        XRaiseWindow(x_, stackedAs(x_, window));
        if (raised && raised != window) XRaiseWindow(x_, stackedAs(x_, raised));
        XSetInputFocus(x_, window, RevertToParent, CurrentTime);
    }
    ~ServerGrab() {
        XSync(x_, False);
        XUngrabServer(x_);
        XSync(x_, False);
        settleMainContext();
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    Display* x_;
};

::Window surfaceOf(Gtk::Window& window) {
    return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window.gobj())));
}

// How many key presses and releases GDK has handed to this process's surfaces, counted before GTK
// handles them.
std::size_t& keyEventsHandled() {
    static std::size_t count = 0;
    static const bool hooked = [] {
        g_signal_add_emission_hook(
            g_signal_lookup("event", GDK_TYPE_SURFACE), 0,
            +[](GSignalInvocationHint*, guint n, const GValue* values, gpointer) -> gboolean {
                auto* event = n >= 2 ? static_cast<GdkEvent*>(g_value_get_pointer(&values[1])) : nullptr;
                const GdkEventType type = event ? gdk_event_get_event_type(event) : GDK_EVENT_LAST;
                if (type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE) ++count;
                return TRUE;
            },
            nullptr, nullptr);
        return true;
    }();
    (void)hooked;
    return count;
}

// Sends the presses of `codes` in order, then their releases in reverse, and waits until they have
// been handled, as a user sees a key land before pressing the next. Returns false when they never
// arrive (another program holds the keyboard). A key that takes its window away ends the wait.
bool sendChord(Display* x, Gtk::Window& window, const std::vector<KeyCode>& codes) {
    std::size_t& handled = keyEventsHandled();
    const std::size_t expected = handled + 2 * codes.size();
    {
        ServerGrab grab(x, surfaceOf(window));
        for (KeyCode c : codes) XTestFakeKeyEvent(x, c, True, CurrentTime);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            XTestFakeKeyEvent(x, *it, False, CurrentTime);
    }
    return runUntil([&] { return handled >= expected || !window.get_mapped(); }, std::chrono::seconds(10));
}

bool pressKeyval(Display* x, Gtk::Window& window, guint keyval, GdkModifierType mods) {
    const KeyCode code = XKeysymToKeycode(x, keyval);
    if (code == 0) return false;
    std::vector<KeyCode> codes;
    auto modifier = [&](GdkModifierType mask, KeySym sym) {
        if (mods & mask) codes.push_back(XKeysymToKeycode(x, sym));
    };
    // A character that sits on the shifted level of its key needs Shift too.
    const bool shifted =
        XkbKeycodeToKeysym(x, code, 0, 0) != keyval && XkbKeycodeToKeysym(x, code, 0, 1) == keyval;
    if (shifted) mods = static_cast<GdkModifierType>(mods | GDK_SHIFT_MASK);
    modifier(GDK_CONTROL_MASK, XK_Control_L);
    modifier(GDK_SHIFT_MASK, XK_Shift_L);
    modifier(GDK_ALT_MASK, XK_Alt_L);
    codes.push_back(code);
    return sendChord(x, window, codes);
}

}  // namespace

bool canPressKeys() {
    Display* x = xDisplay();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return x && XTestQueryExtension(x, &eventBase, &errorBase, &major, &minor);
}

bool pressKeys(Gtk::Window& window, std::string_view accelerator) {
    Display* x = xDisplay();
    if (!x || !focus(x, window)) return false;
    guint keyval = 0;
    GdkModifierType mods{};
    if (!gtk_accelerator_parse(std::string(accelerator).c_str(), &keyval, &mods) || keyval == 0) return false;
    return pressKeyval(x, window, keyval, mods);
}

bool typeText(Gtk::Window& window, std::string_view text) {
    Display* x = xDisplay();
    if (!x || !focus(x, window)) return false;
    for (char c : text) {
        if (!pressKeyval(x, window, gdk_unicode_to_keyval(static_cast<unsigned char>(c)), GdkModifierType{}))
            return false;
    }
    return true;
}

bool clickWidget(Gtk::Widget& widget) {
    return clickAt(widget, static_cast<double>(widget.get_width()) / 2,
                   static_cast<double>(widget.get_height()) / 2, 1);
}

namespace {

// Where (x, y) in `widget`'s own coordinates lies on the screen; false when it is not on one. The
// widget may sit in a window or in a popover (a menu), which has a surface of its own.
bool onScreen(Display* x, Gtk::Widget& widget, double px, double py, int& rootX, int& rootY) {
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface) return false;
    // The point in the native's surface, then on the screen.
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(native, &nx, &ny);
    graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(px), static_cast<float>(py));
    graphene_point_t inNative{};
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native), &point, &inNative)) return false;
    ::Window child = 0;
    XTranslateCoordinates(x, gdk_x11_surface_get_xid(surface), DefaultRootWindow(x),
                          static_cast<int>(inNative.x + nx), static_cast<int>(inNative.y + ny), &rootX,
                          &rootY, &child);
    return true;
}

// Whether `widget` is on the screen where the window now lays it out, as a user sees it before
// aiming at it. A widget shown since the window's last frame has no place yet: it has no size, and
// GTK, which picks what a click reaches by the last layout, counts the corner where it waits as
// inside it. A click aimed at it then reaches whichever widget shown in that turn comes last (the
// address bar's clear button in place of its "Ask AI", which appear together). So the pointer waits
// for the widget to be mapped and for the next frame of its window, which lays out and draws every
// change made before it.
bool drawn(Gtk::Widget& widget) {
    if (!runUntil([&] { return widget.get_mapped(); }, std::chrono::seconds(10))) return false;
    return waitForPaint(widget) && widget.get_width() > 0 && widget.get_height() > 0;
}

// The X window that shows `widget`: its window's, or its menu's.
::Window nativeOf(Gtk::Widget& widget) {
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    return surface ? gdk_x11_surface_get_xid(surface) : 0;
}

}  // namespace

bool movePointerOver(Gtk::Widget& widget) {
    return movePointerTo(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
}

bool movePointerTo(Gtk::Widget& widget, double px, double py) {
    Display* x = xDisplay();
    auto* window = dynamic_cast<Gtk::Window*>(widget.get_root());
    if (!x || !window || !drawn(widget) || !focus(x, *window)) return false;
    int rootX = 0, rootY = 0;
    if (!onScreen(x, widget, px, py, rootX, rootY)) return false;
    {
        ServerGrab grab(x, surfaceOf(*window), nativeOf(widget));
        XTestFakeMotionEvent(x, -1, rootX, rootY, CurrentTime);
    }
    // The motion reaches GTK on the window's next frame.
    waitForPaint(*window);
    return true;
}

bool clickAt(Gtk::Widget& widget, double px, double py, unsigned button) {
    Display* x = xDisplay();
    auto* window = dynamic_cast<Gtk::Window*>(widget.get_root());
    if (!x || !window || !drawn(widget) || !focus(x, *window)) return false;
    int rootX = 0, rootY = 0;
    if (!onScreen(x, widget, px, py, rootX, rootY)) return false;
    ServerGrab grab(x, surfaceOf(*window), nativeOf(widget));
    XTestFakeMotionEvent(x, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(x, button, True, CurrentTime);
    XTestFakeButtonEvent(x, button, False, CurrentTime);
    return true;
}

}  // namespace nuvex::test
