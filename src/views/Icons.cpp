/*
 * Maps design symbol names to icon theme names by a linear scan of a fixed table, and makes sure
 * the bundled icons are registered before any image is set. makeImage() and setImage() both call
 * ensureRegistered() first, so a caller needs no separate setup step once a display exists.
 * themeName() and isKnown() both scan the same table, so a symbol is known exactly when it maps to
 * something other than the missing-image icon.
 */
#include "views/Icons.h"

#include <gdkmm/display.h>
#include <gio/gio.h>
#include <gtkmm/icontheme.h>

#include <array>
#include <utility>

extern "C" {
// C functions that expose and register the bundled resource that holds the program's own icons.
GResource* nuvex_views_get_resource(void);
void nuvex_views_register_resource(void);
}

namespace nuvex::icons {

namespace {

// Thirty-six pairs of symbol and theme name. Several symbols share one theme name, and the names
// starting with "nuvex-" are found only after the bundled resource path is added.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kTable{{
    {"chevron.backward", "go-previous-symbolic"},
    {"chevron.forward", "go-next-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"xmark.circle.fill", "edit-clear-symbolic"},
    {"plus", "list-add-symbolic"},
    {"doc.plaintext", "text-x-generic-symbolic"},
    {"doc.plaintext.fill", "x-office-document-symbolic"},
    {"arrow.down.circle", "folder-download-symbolic"},
    {"paintbrush", "applications-graphics-symbolic"},
    {"magnifyingglass", "system-search-symbolic"},
    {"lock.fill", "channel-secure-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"chevron.up", "go-up-symbolic"},
    {"chevron.down", "go-down-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"folder", "folder-symbolic"},
    {"sparkles", "nuvex-sparkles-symbolic"},
    {"globe", "nuvex-globe-symbolic"},
    {"doc.on.doc", "nuvex-documents-symbolic"},
    {"arrow.up.right.square", "nuvex-open-external-symbolic"},
    {"doc.text", "text-x-generic-symbolic"},
    {"list.bullet", "view-list-bullet-symbolic"},
    {"rectangle.on.rectangle", "view-dual-symbolic"},
    {"text.magnifyingglass", "edit-find-symbolic"},
    {"pencil.and.outline", "document-edit-symbolic"},
    {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"arrow.up.circle.fill", "nuvex-send-symbolic"},
    {"clock", "document-open-recent-symbolic"},
    {"star", "non-starred-symbolic"},
    {"star.fill", "starred-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"exclamationmark.circle.fill", "emblem-important-symbolic"},
    {"arrow.up.forward.app", "nuvex-open-external-symbolic"},
}};

constexpr std::string_view kMissing = "image-missing-symbolic";
// Resource path of the bundled icons that is added to the display's icon theme.
constexpr const char* kResourceIconPath = "/org/kelvo/Nuvex/icons";

}  // namespace

std::string themeName(std::string_view symbol) {
    // The first matching entry wins, so a duplicate symbol placed later in the table would never
    // be used.
    for (const auto& [sf, name] : kTable) {
        if (sf == symbol) return std::string(name);
    }
    return std::string(kMissing);
}

std::vector<std::string_view> knownSymbols() {
    std::vector<std::string_view> out;
    for (const auto& entry : kTable) out.push_back(entry.first);
    return out;
}

bool isKnown(std::string_view symbol) {
    for (const auto& entry : kTable) {
        if (entry.first == symbol) return true;
    }
    return false;
}

void ensureRegistered() {
    static bool registered = false;
    // The flag is set only after a successful registration, so a call made before a display exists
    // does nothing and a later call tries again.
    if (registered) return;
    auto display = Gdk::Display::get_default();
    if (!display) return;
    nuvex_views_register_resource();
    Gtk::IconTheme::get_for_display(display)->add_resource_path(kResourceIconPath);
    registered = true;
}

Gtk::Image* makeImage(std::string_view symbol, int pixelSize) {
    ensureRegistered();
    // The image is managed, so it belongs to the container it is added to and the caller does not
    // delete it.
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(themeName(symbol));
    image->set_pixel_size(pixelSize);
    return image;
}

void setImage(Gtk::Image& image, std::string_view symbol) {
    ensureRegistered();
    image.set_from_icon_name(themeName(symbol));
}

}  // namespace nuvex::icons
