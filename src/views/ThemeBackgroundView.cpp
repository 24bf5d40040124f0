/*
 * Paints a theme's background behind other widgets: a plain colour, a top-to-bottom gradient, or
 * an image over a colour, as BackgroundFill::plan lays out for the widget's current size. Image
 * files are decoded through one cache shared by all views, with GDK's loaders, into cairo
 * surfaces. The view redraws whenever the theme engine signals a change, reading the theme afresh
 * each time.
 */
#include "views/ThemeBackgroundView.h"

#include <gdk/gdk.h>

#include <cstring>
#include <optional>

#include "design/BackgroundImageCache.h"
#include "design/ThemeBackground.h"
#include "design/ThemeEngine.h"

namespace nuvex {

namespace {

using Surface = Cairo::RefPtr<Cairo::ImageSurface>;

// Decodes with GDK's own loaders into a surface cairo can paint; anything that does not decode is
// no image at all.
std::optional<Surface> decode(const std::string& bytes) {
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_bytes(data, &error);
    g_bytes_unref(data);
    if (!texture) {
        g_clear_error(&error);
        return std::nullopt;
    }
    const int width = gdk_texture_get_width(texture);
    const int height = gdk_texture_get_height(texture);
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, width, height);
    // Pixels are written straight into the surface's memory: flush first, mark_dirty after, so
    // cairo sees them; the surface's stride keeps any row padding.
    surface->flush();
    gdk_texture_download(texture, surface->get_data(), static_cast<gsize>(surface->get_stride()));
    surface->mark_dirty();
    g_object_unref(texture);
    return surface;
}

BackgroundImageCache<Surface>& cache() {
    // Built on first use and shared by every view, so each image path is decoded once rather than
    // per view or per draw.
    static BackgroundImageCache<Surface> images(decode);
    return images;
}

}  // namespace

ThemeBackgroundView::ThemeBackgroundView(ThemeEngine& theme) : theme_(theme) {
    set_hexpand(true);
    set_vexpand(true);
    // Pointer events never pick this view, so it cannot take clicks from what lies over it.
    set_can_target(false);
    set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        const NuvexTheme& theme = theme_.theme();
        const Surface* image = nullptr;
        if (theme.background.kind == BackgroundStyle::Kind::image && theme.background.imagePath) {
            image = cache().image(*theme.background.imagePath);
        }
        std::optional<Size2D> imageSize;
        // imageSize stays empty unless the theme names an image and it decoded, and plan then gets
        // no image size.
        if (image) imageSize = Size2D{double((*image)->get_width()), double((*image)->get_height())};
        const BackgroundFill fill = BackgroundFill::plan(theme, {double(width), double(height)}, imageSize);
        switch (fill.kind) {
            case BackgroundFill::Kind::color:
                cr->set_source_rgb(fill.color.red, fill.color.green, fill.color.blue);
                cr->paint();
                break;
            case BackgroundFill::Kind::gradient: {
                // From y 0 to the widget's height, top colour first.
                auto gradient = Cairo::LinearGradient::create(0, 0, 0, height);
                gradient->add_color_stop_rgb(0, fill.top.red, fill.top.green, fill.top.blue);
                gradient->add_color_stop_rgb(1, fill.bottom.red, fill.bottom.green, fill.bottom.blue);
                cr->set_source(gradient);
                cr->paint();
                break;
            }
            case BackgroundFill::Kind::image:
                cr->set_source_rgb(fill.color.red, fill.color.green, fill.color.blue);
                cr->paint();
                // save and restore keep the image's translate and scale from reaching later
                // drawing.
                cr->save();
                cr->translate(fill.imageRect.x, fill.imageRect.y);
                // Maps image pixels onto imageRect: a 2000×1000 image in a 1000×500 rect is scaled
                // by 0.5 both ways.
                cr->scale(fill.imageRect.width / (*image)->get_width(),
                          fill.imageRect.height / (*image)->get_height());
                cr->set_source(*image, 0, 0);
                cr->paint();
                cr->restore();
                break;
        }
    });
    // Only a redraw is queued; the draw function reads the current theme when it runs.
    connection_ = theme_.signalChanged().connect([this] { queue_draw(); });
}

}  // namespace nuvex
