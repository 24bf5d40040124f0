#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <string>

#include "design/BuiltInThemes.h"
#include "design/ThemeEngine.h"
#include "support/MainLoop.h"
#include "support/TempHome.h"
#include "support/ui/Gtk.h"
#include "support/ui/WindowCapture.h"
#include "views/shared/ThemeBackgroundView.h"

namespace nuvex {
namespace {

using test::TempDir;
using test::writeFile;

// A PNG of one colour, encoded by gdk-pixbuf.
std::string solidPng(int width, int height, std::uint32_t rgb) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, (rgb << 8) | 0xFF);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    std::string bytes(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

std::uint32_t crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// A small PNG whose header claims another size, with a valid header checksum: what a hostile
// theme file would point at. Its pixel data is the small image's, so it is small on disk.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    std::string png = solidPng(4, 4, 0x336699);
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, then 5 bytes and the CRC.
    putBigEndian(png, 16, width);
    putBigEndian(png, 20, height);
    putBigEndian(png, 29, crc32(png.substr(12, 17)));
    return png;
}

TEST(ThemeBackgroundImage, HeaderSizeIsReadWithoutDecoding) {
    test::ensureGtk();
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<ImagePixelSize> size;
    };
    const Case cases[] = {
        {"small png", solidPng(64, 48, 0xFF0000), ImagePixelSize{64, 48}},
        {"claims 20000 square", pngClaiming(20000, 20000), ImagePixelSize{20000, 20000}},
        {"claims a strip", pngClaiming(30000, 2), ImagePixelSize{30000, 2}},
        {"not an image", "hello, this is text", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ThemeBackgroundView::declaredPixelSize(c.bytes), c.size);
    }
}

class ThemeBackgroundViewTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureGtk(); }

    // Shows the background of a theme with this image and returns its middle pixel once the
    // image's load has ended.
    std::uint32_t middlePixel(const std::string& imageFile, const char* shot) {
        NuvexTheme theme = *BuiltInThemes::theme("slate");
        theme.palette.background = 0x00FF00;
        theme.background = {BackgroundStyle::Kind::image, 0, 0, imageFile};
        engine.duplicateForEditing(theme, "Picture");

        Gtk::Window window;
        auto* view = Gtk::make_managed<ThemeBackgroundView>(engine);
        window.set_child(*view);
        EXPECT_TRUE(test::showAndSettle(window, 200, 120));
        EXPECT_TRUE(test::runUntil([&] { return ThemeBackgroundView::imageSettled(imageFile); }));
        test::settleMainContext();
        auto file = test::captureWindow(window, shot);
        window.close();
        test::settleMainContext();
        if (file.empty()) return 0xFFFFFFFFu;
        auto image = Gdk::Pixbuf::create_from_file(file.string());
        const guint8* p = image->get_pixels() + (image->get_height() / 2) * image->get_rowstride() +
                          (image->get_width() / 2) * image->get_n_channels();
        return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }

    TempDir dir;
    ThemeEngine engine{dir.path(), Profile::defaultProfile()};
};

TEST_F(ThemeBackgroundViewTest, AScreenSizedImageIsShownAndAnOversizedOneLeavesTheThemeColour) {
    writeFile(dir / "red.png", solidPng(64, 48, 0xFF0000));
    writeFile(dir / "huge.png", pngClaiming(20000, 20000));
    EXPECT_EQ(middlePixel((dir / "red.png").string(), "background-image"), 0xFF0000u);
    EXPECT_EQ(middlePixel((dir / "huge.png").string(), "background-image-refused"), 0x00FF00u);
}

}  // namespace
}  // namespace nuvex
