#include "views/shared/ThemeBackgroundView.h"

#include <gdkmm/texture.h>
#include <glibmm/bytes.h>
#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include "design/BackgroundImageCache.h"
#include "design/ThemeBackground.h"

namespace nuvex {

namespace {

using TextureCache = BackgroundImageCache<Glib::RefPtr<Gdk::Texture>>;

// One cache for the process: every window shows the same theme, so each image is decoded once.
TextureCache& textures() {
    static TextureCache cache([](const std::string& bytes) -> std::optional<Glib::RefPtr<Gdk::Texture>> {
        try {
            auto texture = Gdk::Texture::create_from_bytes(Glib::Bytes::create(bytes.data(), bytes.size()));
            if (texture) return texture;
        } catch (const Glib::Error&) {
            // Not an image GTK can decode: the theme's colour is drawn instead.
        }
        return std::nullopt;
    });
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
}

void ThemeBackgroundView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double width = get_width();
    const double height = get_height();
    if (width <= 0 || height <= 0) return;

    const NuvexTheme& theme = engine_.theme();
    const Glib::RefPtr<Gdk::Texture>* texture = nullptr;
    std::optional<Size2D> imageSize;
    if (theme.background.kind == BackgroundStyle::Kind::image && theme.background.imagePath) {
        texture = textures().image(*theme.background.imagePath);
        if (texture)
            imageSize = Size2D{static_cast<double>((*texture)->get_width()),
                               static_cast<double>((*texture)->get_height())};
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
            gtk_snapshot_append_texture(raw, (*texture)->gobj(), &imageRect);
            gtk_snapshot_pop(raw);
            break;
        }
    }
}

}  // namespace nuvex
