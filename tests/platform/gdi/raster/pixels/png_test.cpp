// PNG files: round trips per depth, the one-bit grey form of black-and-white
// pages, bottom-up rows, and bad files.
#include <gtest/gtest.h>
#include <unistd.h>
#include <fstream>
#include "gdi/raster/png.h"
#include "pixel_fixtures.h"

using namespace vnx2::raster;
using namespace vnx2::raster::testing;

namespace {

// Writes surfaces to temporary PNG files, reads them back and compares colours, stored indices and
// the header that was chosen. Colours are compared through a helper that resolves palettes and
// widens 16-bit pixels, because a file may come back at another depth than it was written. The
// process id in each name keeps test processes running at the same time from overwriting one
// another's files. Tests remove the files they have finished with.
std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "vnx2_png_" + std::to_string(getpid()) + "_" + name + ".png";
}

// Brings a pixel to 0xRRGGBB whatever its depth. An index outside the palette counts as black,
// except that a nonzero 1 bpp pixel is white. At 16 bpp the fields are 5-5-5, and each is widened
// by repeating its top bits: 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
uint32_t colour(const Surface& s, int32_t x, int32_t y) {
    uint32_t v = s.pixel(x, y);
    if (s.bpp <= 8) return v < s.palette.size() ? s.palette[v] : (s.bpp == 1 && v ? 0xFFFFFF : 0);
    if (s.bpp == 16) {
        auto w = [](uint32_t c) { return (c << 3) | (c >> 2); };
        return (w((v >> 10) & 31) << 16) | (w((v >> 5) & 31) << 8) | w(v & 31);
    }
    return v;
}

// Bit depth and colour type from the IHDR chunk.
std::pair<int, int> header_of(const std::string& path) {
    // The 8-byte signature, the chunk's length and type (4 bytes each), and width and height (4
    // bytes each) take 24 bytes, which puts the depth at offset 24 and the colour type at 25. The
    // buffer starts as zeros, so a missing file gives {0, 0}.
    std::ifstream f(path, std::ios::binary);
    char b[26] = {};
    f.read(b, 26);
    return {static_cast<uint8_t>(b[24]), static_cast<uint8_t>(b[25])};
}

TEST(Png, RoundTripsKeepEveryColour) {
    struct Case {
        const char* name;
        int32_t bpp;
        std::vector<uint32_t> palette;
        // What the file should hold and what reading gives back: 16 and 32 bpp surfaces are stored
        // as 8-bit RGB and return at 24 bpp.
        int read_bpp, depth, colour_type;
    } cases[] = {
        {"1 bpp black and white as one-bit grey", 1, {0x000000, 0xFFFFFF}, 1, 1, 0},
        {"1 bpp without palette as one-bit grey", 1, {}, 1, 1, 0},
        {"1 bpp white first by its palette", 1, {0xFFFFFF, 0x000000}, 1, 1, 3},
        {"1 bpp coloured by its palette", 1, {0xFF0000, 0x0000FF}, 1, 1, 3},
        {"4 bpp by palette", 4, {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF},
         4, 4, 3},
        {"8 bpp by palette", 8, {}, 8, 8, 3},
        {"16 bpp as RGB", 16, {}, 24, 8, 2},
        {"24 bpp as RGB", 24, {}, 24, 8, 2},
        {"32 bpp as RGB", 32, {}, 24, 8, 2},
    };
    for (const Case& c : cases) {
        OwnedSurface s = noise_surface(37, 13, c.bpp, 9);
        s.surface().palette = c.palette;
        // Only the 8 bpp case gets its palette here. The multiplier is odd, so the 256 entries
        // stay distinct after the mask; entry 255 wraps to 0x0100FD.
        if (c.bpp == 8)
            for (uint32_t i = 0; i < 256; ++i) s.surface().palette.push_back(i * 0x010203u & 0xFFFFFF);
        // The two 1 bpp palette cases share a name, which works because each file is read and
        // removed before the next case writes.
        std::string path = temp_path(std::to_string(c.bpp) + "_" + std::to_string(c.colour_type) +
                                     std::to_string(c.palette.size()));
        ASSERT_TRUE(write_png(s.surface(), path)) << c.name;
        EXPECT_EQ(header_of(path), (std::pair{c.depth, c.colour_type})) << c.name;
        std::optional<OwnedSurface> back = read_png(path);
        ASSERT_TRUE(back.has_value()) << c.name;
        const Surface& r = back->surface();
        ASSERT_EQ(r.width, 37) << c.name;
        ASSERT_EQ(r.height, 13) << c.name;
        EXPECT_EQ(r.bpp, c.read_bpp) << c.name;
        for (int32_t y = 0; y < 13; ++y)
            for (int32_t x = 0; x < 37; ++x)
                ASSERT_EQ(colour(r, x, y), colour(s.surface(), x, y)) << c.name << " at " << x << "," << y;
        // Equal colours would also result from a reordered palette with renumbered pixels. For
        // palette files the indices themselves must survive.
        if (c.bpp <= 8 && c.read_bpp == c.bpp && c.colour_type == 3) {
            EXPECT_EQ(pixels_of(r), pixels_of(s.surface())) << c.name << ": indices kept";
        }
        std::remove(path.c_str());
    }
}

TEST(Png, BottomUpRowsAreWrittenTopDown) {
    OwnedSurface top_down = noise_surface(20, 6, 24, 4);
    OwnedSurface storage(20, 6, 24);
    Surface bottom_up = storage.surface();
    // Row 0 is placed on the last stored row and the negative stride steps back through memory, so
    // y = 5 lands on stored row 0. The view uses storage's pixels, which must therefore outlive
    // it.
    bottom_up.scan0 = storage.surface().row(5);
    bottom_up.stride = -storage.surface().stride;
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 20; ++x) bottom_up.set_pixel(x, y, top_down.surface().pixel(x, y));
    std::string path = temp_path("bottom_up");
    ASSERT_TRUE(write_png(bottom_up, path));
    std::optional<OwnedSurface> back = read_png(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(pixels_of(back->surface()), pixels_of(top_down.surface()));
    std::remove(path.c_str());
}

TEST(Png, BadFilesAndPathsFail) {
    std::string garbage = temp_path("garbage"), truncated = temp_path("truncated"), good = temp_path("good");
    { std::ofstream(garbage, std::ios::binary) << "not a picture at all"; }
    OwnedSurface s = noise_surface(64, 64, 24, 1);
    ASSERT_TRUE(write_png(s.surface(), good));
    {
        // The block closes the input before the reads below. Half of the file keeps the signature
        // and header intact, so the reader has to notice that the pixel data ends early.
        std::ifstream in(good, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(truncated, std::ios::binary) << all.substr(0, all.size() / 2);
    }
    EXPECT_FALSE(read_png(garbage).has_value());
    EXPECT_FALSE(read_png(truncated).has_value());
    EXPECT_FALSE(read_png(temp_path("missing")).has_value());
    EXPECT_FALSE(write_png(s.surface(), "/nonexistent-dir/x.png"));
    // A picture of zero width and height cannot be expressed in PNG, so writing it must report
    // failure.
    OwnedSurface empty(0, 0, 24);
    EXPECT_FALSE(write_png(empty.surface(), temp_path("empty")));
    for (const std::string& p : {garbage, truncated, good}) std::remove(p.c_str());
}

}  // namespace
