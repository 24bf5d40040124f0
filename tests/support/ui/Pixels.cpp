/*
 * Loads a PNG into memory through GDK and reads single pixels from it as 0xRRGGBB. A pixel can be
 * read at image coordinates or at a point of a widget, which is first mapped into its root
 * window's coordinates.
 */
#include "support/ui/Pixels.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/root.h>
#include <gtkmm/widget.h>

#include <algorithm>

namespace nuvex::test {

std::optional<Pixels> Pixels::load(const std::filesystem::path& png) {
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_filename(png.c_str(), &error);
    if (!texture) {
        g_clear_error(&error);
        return std::nullopt;
    }
    Pixels p;
    p.width_ = gdk_texture_get_width(texture);
    p.height_ = gdk_texture_get_height(texture);
    p.rgba_.resize(static_cast<std::size_t>(p.width_) * p.height_ * 4);
    // GDK's memory format on little-endian machines: B, G, R, A bytes.
    gdk_texture_download(texture, p.rgba_.data(), static_cast<gsize>(p.width_) * 4);
    g_object_unref(texture);
    return p;
}

std::uint32_t Pixels::at(int x, int y) const {
    // Coordinates outside the image are clamped to its edge: in a 100×50 image, at(120, -3) reads
    // the pixel at (99, 0).
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 4;
    return (std::uint32_t{rgba_[i + 2]} << 16) | (std::uint32_t{rgba_[i + 1]} << 8) | rgba_[i];
}

std::uint32_t Pixels::at(Gtk::Widget& widget, double x, double y) const {
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t out{};
    auto* root = GTK_WIDGET(widget.get_root()->gobj());
    // Returns 0, which reads as black, when the widget and its root share no transform. Fractional
    // coordinates are truncated toward zero.
    if (!gtk_widget_compute_point(widget.gobj(), root, &in, &out)) return 0;
    return at(static_cast<int>(out.x), static_cast<int>(out.y));
}

}  // namespace nuvex::test
