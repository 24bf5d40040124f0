/*
 * Checks that every symbol of the icon table maps to an icon in the default display's theme, and
 * that an unknown symbol falls back to image-missing-symbolic without breaking IconButton.
 */
#include <gdkmm/display.h>
#include <gtest/gtest.h>
#include <gtkmm/icontheme.h>

#include "views/IconButton.h"
#include "views/Icons.h"

namespace nuvex {
namespace {

TEST(IconsTest, EverySymbolOfTheTableIsAnIconOfTheTheme) {
    // Registering first puts the bundled icons into the theme that the lookups below use.
    icons::ensureRegistered();
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    for (std::string_view symbol : icons::knownSymbols()) {
        const std::string name = icons::themeName(symbol);
        EXPECT_TRUE(theme->has_icon(name)) << symbol << " -> " << name;
    }
    // Our own drawings come from the bundled resource, not from the installed theme.
    for (const char* own : {"sparkles", "globe", "doc.on.doc", "arrow.up.right.square"}) {
        // rfind with position 0 is a prefix test, since it can only match at the start.
        EXPECT_EQ(icons::themeName(own).rfind("nuvex-", 0), 0u) << own;
    }
}

TEST(IconsTest, UnknownSymbolsShowTheMissingImageInsteadOfFailing) {
    EXPECT_FALSE(icons::isKnown("no.such.symbol"));
    EXPECT_EQ(icons::themeName("no.such.symbol"), "image-missing-symbolic");
    IconButton button("no.such.symbol");
    EXPECT_EQ(button.symbol(), "no.such.symbol");
    EXPECT_FALSE(button.get_focus_on_click());
    button.setSymbol("plus");
    EXPECT_EQ(button.symbol(), "plus");
}

}  // namespace
}  // namespace nuvex
