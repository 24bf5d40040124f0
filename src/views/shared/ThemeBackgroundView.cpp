#include "views/shared/ThemeBackgroundView.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include <algorithm>

#include "design/BackgroundImageCache.h"
#include "design/ThemeBackground.h"
#include "platform/GObjectRef.h"

namespace nuvex {

namespace {

using TextureCache = BackgroundImageCache<GObjectRef<GdkTexture>>;

// Reads only as much of the file as it takes to learn the declared size. Once the loader knows
// it, it is told to scale to nothing, which every loader takes as "stop here" (this is how
// gdk_pixbuf_get_file_info reads a size): it gives up before it allocates the picture. A loader
// still allocates (and clears) the whole picture for any other target size, and would only
// scale it down afterwards, so a small file declaring a huge picture would cost gigabytes.
std::optional<ImagePixelSize> readPixelSize(const std::string& bytes) {
    struct Found {
        int width = 0;
        int height = 0;
    } found;
    GObjectRef<GdkPixbufLoader> loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    g_signal_connect(loader.get(), "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* l, int width, int height, gpointer data) {
                         auto* f = static_cast<Found*>(data);
                         f->width = width;
                         f->height = height;
                         gdk_pixbuf_loader_set_size(l, 0, 0);
                     }),
                     &found);
    constexpr std::size_t kChunk = 16 * 1024;
    // A loader that was stopped fails the write it was stopped in, without an error of its own;
    // with no place for an error it does not warn about that.
    for (std::size_t at = 0; at < bytes.size() && found.width <= 0; at += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data() + at), n,
                                     nullptr))
            break;
    }
    // Formats that wait for the whole file announce the size on close, and stop there too;
    // closing early reports a truncated image, which is expected here.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    g_signal_handlers_disconnect_matched(loader.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &found);
    if (found.width <= 0 || found.height <= 0) return std::nullopt;
    return ImagePixelSize{static_cast<std::uint64_t>(found.width), static_cast<std::uint64_t>(found.height)};
}

// Runs on a worker: GTK's texture loading is safe off the main thread.
std::optional<GObjectRef<GdkTexture>> decodeTexture(const std::string& bytes) {
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_bytes(data, &error);
    g_bytes_unref(data);
    if (!texture) {
        // Not an image GTK can decode: the theme's colour is drawn instead.
        g_clear_error(&error);
        return std::nullopt;
    }
    return GObjectRef<GdkTexture>::adopt(texture);
}

// One cache for the process: every window shows the same theme, so each image is decoded once.
TextureCache& textures() {
    static TextureCache cache(readPixelSize, decodeTexture);
    return cache;
}

GdkRGBA toGdk(const DisplayColor& c) {
    return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
            static_cast<float>(c.opacity)};
}

}  // namespace

ThemeBackgroundView::ThemeBackgroundView(ThemeEngine& engine) : engine_(engine) {
    set_hexpand(true);
    set_vexpand(true);
    changed_ = engine_.signalChanged().connect([this] { queue_draw(); });
    // An image finishes loading after the first frames, which show the theme's colour.
    imageReady_ = textures().signalReady().connect([this] { queue_draw(); });
}

bool ThemeBackgroundView::imageSettled(const std::string& path) {
    return textures().isSettled(path);
}

std::optional<ImagePixelSize> ThemeBackgroundView::declaredPixelSize(const std::string& bytes) {
    return readPixelSize(bytes);
}

void ThemeBackgroundView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double width = get_width();
    const double height = get_height();
    if (width <= 0 || height <= 0) return;

    const NuvexTheme& theme = engine_.theme();
    const GObjectRef<GdkTexture>* texture = nullptr;
    std::optional<Size2D> imageSize;
    if (theme.background.kind == BackgroundStyle::Kind::image && theme.background.imagePath) {
        texture = textures().image(*theme.background.imagePath);
        if (texture)
            imageSize = Size2D{static_cast<double>(gdk_texture_get_width(texture->get())),
                               static_cast<double>(gdk_texture_get_height(texture->get()))};
    }
    const BackgroundFill fill = BackgroundFill::plan(theme, {width, height}, imageSize);

    GtkSnapshot* raw = snapshot->gobj();
    graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(0.f, 0.f, static_cast<float>(width), static_cast<float>(height));
    switch (fill.kind) {
        case BackgroundFill::Kind::color: {
            GdkRGBA color = toGdk(fill.color);
            gtk_snapshot_append_color(raw, &color, &bounds);
            break;
        }
        case BackgroundFill::Kind::gradient: {
            graphene_point_t top = GRAPHENE_POINT_INIT(0.f, 0.f);
            graphene_point_t bottom = GRAPHENE_POINT_INIT(0.f, static_cast<float>(height));
            GskColorStop stops[] = {{0.f, toGdk(fill.top)}, {1.f, toGdk(fill.bottom)}};
            gtk_snapshot_append_linear_gradient(raw, &bounds, &top, &bottom, stops, 2);
            break;
        }
        case BackgroundFill::Kind::image: {
            // The covering image overhangs the area on one axis; the clip trims it.
            graphene_rect_t imageRect = GRAPHENE_RECT_INIT(
                static_cast<float>(fill.imageRect.x), static_cast<float>(fill.imageRect.y),
                static_cast<float>(fill.imageRect.width), static_cast<float>(fill.imageRect.height));
            gtk_snapshot_push_clip(raw, &bounds);
            gtk_snapshot_append_texture(raw, texture->get(), &imageRect);
            gtk_snapshot_pop(raw);
            break;
        }
    }
}

}  // namespace nuvex
