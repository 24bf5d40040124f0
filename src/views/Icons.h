#pragma once

#include <gtkmm/image.h>

#include <string>
#include <string_view>
#include <vector>

namespace nuvex::icons {

// Maps a symbol name used by the design ("chevron.backward", "sparkles") to the name of a
// symbolic icon in the current icon theme. Adwaita covers most symbols; the rest come from
// our own SVGs, which `ensureRegistered` makes visible to every icon theme.
// Unknown symbols map to "image-missing-symbolic" so a typo shows up on screen, not as a crash.
std::string themeName(std::string_view symbol);

// Every symbol of the table, in table order.
std::vector<std::string_view> knownSymbols();

// True when `symbol` has an entry in the table.
bool isKnown(std::string_view symbol);

// Registers the bundled icons with the default display's icon theme. Idempotent; needs a display.
void ensureRegistered();

// An image of `symbol` drawn at `pixelSize` px.
Gtk::Image* makeImage(std::string_view symbol, int pixelSize);
void setImage(Gtk::Image& image, std::string_view symbol);

}  // namespace nuvex::icons
