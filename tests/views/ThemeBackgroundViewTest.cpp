#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdkmm/pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "design/BuiltInThemes.h"
#include "design/ThemeEngine.h"
#include "support/MainLoop.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "support/ui/Gtk.h"
#include "support/ui/WindowCapture.h"
#include "views/shared/ThemeBackgroundView.h"

namespace nuvex {
namespace {

using test::TempDir;
using test::writeFile;

// A picture of one colour, encoded by gdk-pixbuf in `format`.
std::string solidImage(int width, int height, std::uint32_t rgb, const char* format) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, (rgb << 8) | 0xFF);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr);
    std::string bytes(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

std::string solidPng(int width, int height, std::uint32_t rgb) {
    return solidImage(width, height, rgb, "png");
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

void appendBigEndian(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(0));
    s.push_back(static_cast<char>(0));
    s.push_back(static_cast<char>(0));
    s.push_back(static_cast<char>(0));
    putBigEndian(s, s.size() - 4, v);
}

void appendChunk(std::string& png, const char* type, const std::string& data) {
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    appendBigEndian(png, crc32(typed));
}

// A real, complete black RGB PNG of `side` × `side` pixels that is small on disk: every row is
// zeros (filter byte and pixels), so one band of rows is compressed once, ending on a flush
// point so that it refers to nothing before it, and the band is repeated to make the picture.
// Making it takes a few megabytes, whatever the side.
std::string blackPng(std::uint32_t side) {
    const std::uint32_t bandRows = side % 100 == 0 ? 100 : 1;
    const std::string band(static_cast<std::size_t>(bandRows) * (1 + 3 * std::size_t{side}), '\0');
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_RAW, 9);
    std::string packed;
    std::size_t consumed = 0;
    // The compressor may take more than one call to take all the input and finish the flush.
    for (GConverterResult result = G_CONVERTER_CONVERTED; result != G_CONVERTER_FLUSHED;) {
        char out[64 * 1024];
        gsize read = 0, written = 0;
        GError* error = nullptr;
        result = g_converter_convert(G_CONVERTER(compressor), band.data() + consumed, band.size() - consumed,
                                     out, sizeof out, G_CONVERTER_FLUSH, &read, &written, &error);
        EXPECT_NE(result, G_CONVERTER_ERROR) << error->message;
        if (result == G_CONVERTER_ERROR) {
            g_clear_error(&error);
            break;
        }
        consumed += read;
        packed.append(out, written);
    }
    g_object_unref(compressor);

    // zlib header, the bands, an empty final block, and the Adler-32 of all those zeros.
    std::string idat = "\x78\xDA";
    for (std::uint32_t row = 0; row < side; row += bandRows) idat += packed;
    idat += std::string("\x03\x00", 2);
    const std::uint64_t total = std::uint64_t{side} * (1 + 3 * std::uint64_t{side});
    appendBigEndian(idat, static_cast<std::uint32_t>(((total % 65521) << 16) | 1));

    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    appendBigEndian(header, side);
    appendBigEndian(header, side);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", "");
    return png;
}

// The most memory this process has held at once, in kB.
long peakMemoryKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return -1;
}

// Set in the child process that the test below starts: the picture it reads the header of.
constexpr const char* kProbeChildVariable = "NUVEX_TEST_HEADER_PROBE";

// A background picture can declare a size far beyond any screen while being small on disk; the
// header is all that is read before it is refused. The reading happens in a child process so
// that its peak memory is its own.
TEST(ThemeBackgroundImage, AHugePicturesHeaderIsReadInAFewMegabytes) {
    if (const char* picture = std::getenv(kProbeChildVariable)) {
        std::ifstream in(picture, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const long before = peakMemoryKB();
        const auto size = ThemeBackgroundView::declaredPixelSize(bytes);
        const long after = peakMemoryKB();
        std::cout << "probe " << (size ? size->width : 0) << " " << (size ? size->height : 0) << " "
                  << after - before << std::endl;
        return;
    }

    test::TempDir dir;
    const std::string png = blackPng(30000);
    ASSERT_LT(png.size(), 8u << 20) << "small on disk";
    writeFile(dir / "huge.png", png);

    std::map<std::string, std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    environment[kProbeChildVariable] = (dir / "huge.png").string();
    // The child runs this one test whole, whatever share or report of tests this process has.
    for (const char* name : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_OUTPUT"}) environment.erase(name);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto child =
        test::runProcess({std::filesystem::read_symlink("/proc/self/exe").string(),
                          std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
                         environment);
    ASSERT_EQ(child.exitStatus, 0) << child.out << child.err;
    const auto at = child.out.find("probe ");
    ASSERT_NE(at, std::string::npos) << child.out << child.err;
    std::istringstream report(child.out.substr(at + 6));
    std::uint64_t width = 0, height = 0;
    long growthKB = -1;
    report >> width >> height >> growthKB;
    EXPECT_EQ(width, 30000u);
    EXPECT_EQ(height, 30000u);
    EXPECT_GE(growthKB, 0);
    // The picture would take 2.7 GB decoded; its header takes next to nothing.
    EXPECT_LT(growthKB, 32 * 1024) << "peak memory grew by " << growthKB << " kB while reading the header";
}

// The generated picture is a real one: a decoder that is allowed to decode it reads black pixels.
TEST(ThemeBackgroundImage, TheGeneratedLargePictureIsAValidPng) {
    const std::string png = blackPng(300);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    ASSERT_TRUE(
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error)) << (error ? error->message : "");
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 300);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 300);
    const guint8* last = gdk_pixbuf_get_pixels(pixbuf) + 299 * gdk_pixbuf_get_rowstride(pixbuf) + 299 * 3;
    EXPECT_EQ(last[0] | last[1] | last[2], 0);
    g_object_unref(loader);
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
        {"jpeg", solidImage(640, 480, 0x00FF00, "jpeg"), ImagePixelSize{640, 480}},
        {"bmp", solidImage(33, 17, 0x0000FF, "bmp"), ImagePixelSize{33, 17}},
        {"tiff", solidImage(300, 200, 0x808080, "tiff"), ImagePixelSize{300, 200}},
        {"svg claiming 30000 square",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="30000" height="30000"><rect width="10" height="10"/></svg>)",
         ImagePixelSize{30000, 30000}},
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
