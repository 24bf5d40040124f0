#include "support/ui/WindowCapture.h"

#include <gdk/gdk.h>
#include <glibmm/main.h>
#include <gsk/gsk.h>
#include <gtk/gtk.h>

#ifndef NUVEX_TEST_BINARY_DIR
#define NUVEX_TEST_BINARY_DIR "."
#endif

namespace nuvex::test {

void settleMainContext(int maxIterations) {
    auto context = Glib::MainContext::get_default();
    for (int i = 0; i < maxIterations && context->pending(); ++i) context->iteration(false);
}

bool showAndSettle(Gtk::Window& window, int width, int height) {
    window.set_default_size(width, height);
    window.present();
    auto context = Glib::MainContext::get_default();
    // Mapping and the first layout arrive through frame-clock events; a bounded number of
    // blocking iterations waits for them without any timer.
    for (int i = 0; i < 2000; ++i) {
        if (window.get_mapped() && window.get_width() > 0 && window.get_height() > 0) break;
        context->iteration(true);
    }
    settleMainContext();
    return window.get_mapped() && window.get_width() > 0 && waitForPaint(window);
}

namespace {

// Waits for the next frame of the surface `widget` is drawn on.
bool paintOnce(GtkWidget* widget) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (!clock) return false;
    bool painted = false;
    const gulong handler = g_signal_connect_swapped(clock, "after-paint",
                                                    G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
    gtk_widget_queue_draw(widget);
    auto context = Glib::MainContext::get_default();
    for (int i = 0; i < 2000 && !painted; ++i) context->iteration(true);
    g_signal_handler_disconnect(clock, handler);
    settleMainContext();
    return painted;
}

}  // namespace

bool waitForPaint(Gtk::Widget& widget) {
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    return native && paintOnce(GTK_WIDGET(native));
}

void click(Gtk::Widget& button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
}

void pressReturn(Gtk::Widget& field) {
    g_signal_emit_by_name(field.gobj(), "activate");
}

namespace {

std::filesystem::path captureOnce(GtkWidget* widget, const std::string& name, bool sayWhy) {
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    if (width <= 0 || height <= 0 || !native) {
        if (sayWhy) g_printerr("capture: window not laid out (%dx%d)\n", width, height);
        return {};
    }
    GskRenderer* renderer = gtk_native_get_renderer(native);
    if (!renderer) return {};

    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    std::filesystem::path file;
    if (!node && sayWhy) g_printerr("capture: nothing drawn\n");
    if (node) {
        graphene_rect_t bounds =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
        const auto dir = std::filesystem::path(NUVEX_TEST_BINARY_DIR) / "screenshots";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const auto target = dir / (name + ".png");
        if (!texture && sayWhy) g_printerr("capture: renderer gave no texture\n");
        if (texture && gdk_texture_save_to_png(texture, target.c_str())) file = target;
        if (texture) g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return file;
}

// A widget draws nothing while a change of its size waits for the next frame (a label that took new
// text, a row that came in, a busy machine's late frame): the picture is taken from a frame that
// has laid it out, a few frames at the most.
std::filesystem::path captureNative(GtkWidget* widget, const std::string& name) {
    constexpr int kFrames = 20;
    for (int frame = 1;; ++frame) {
        paintOnce(widget);
        auto file = captureOnce(widget, name, frame == kFrames);
        if (!file.empty() || frame == kFrames) return file;
    }
}

}  // namespace

std::filesystem::path captureWindow(Gtk::Window& window, const std::string& name) {
    return captureNative(GTK_WIDGET(window.gobj()), name);
}

std::filesystem::path capturePopover(Gtk::Popover& popover, const std::string& name) {
    return captureNative(GTK_WIDGET(popover.gobj()), name);
}

}  // namespace nuvex::test
