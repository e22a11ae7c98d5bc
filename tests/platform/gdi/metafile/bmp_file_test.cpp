// The BMP reader: each format decoded to the right pixels on tiny files,
// damaged files rejected with their error.
#include "gdi/metafile/bmp_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using vnx2::gdi::bmp::Dib;
namespace fs = std::filesystem;

// Builds small BMP files in memory and checks what the reader makes of them. A BmpLayout describes
// one file and make_bmp turns it into bytes without checking it, so the same path yields both good
// and damaged files. The tests pass those bytes to read_bmp_file, or drop the file header and use
// the packed DIB functions. Good input is compared pixel by pixel through value_at, damaged input
// by a part of its error message. The last test reads real files from the source tree.
struct BmpLayout {
    // Designated initialisers must name fields in declaration order, so moving a field here breaks
    // the cases below.
    uint32_t header_size = 40;
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bits = 24;
    uint32_t compression = BI_RGB;
    std::vector<uint32_t> colours;  // 0x00RRGGBB
    std::vector<uint32_t> masks;    // red, green, blue
    // Pixel bytes exactly as stored: the case supplies the row padding and the row order itself,
    // or the RLE stream.
    std::vector<uint8_t> rows;
    uint16_t planes = 1;
    int64_t off_bits = -1;          // -1: right after the table
    int64_t colours_used = -1;      // -1: the table's length
};

void put16(std::vector<uint8_t>& v, uint32_t w)
{
    v.push_back(uint8_t(w));
    v.push_back(uint8_t(w >> 8));
}
// Low half first, so the value is little-endian. A height of -2 arrives as 0xFFFFFFFE and is
// stored as FE FF FF FF.
void put32(std::vector<uint8_t>& v, uint32_t d)
{
    put16(v, d & 0xFFFF);
    put16(v, d >> 16);
}

std::vector<uint8_t> make_bmp(const BmpLayout& s)
{
    std::vector<uint8_t> h;
    put32(h, s.header_size);
    // The 12-byte core header holds 16-bit sizes and has no compression, colour count or mask
    // fields; those settings of the layout are ignored here.
    if (s.header_size == 12) {
        put16(h, uint32_t(s.width));
        put16(h, uint32_t(s.height));
        put16(h, s.planes);
        put16(h, s.bits);
    } else {
        put32(h, uint32_t(s.width));
        put32(h, uint32_t(s.height));
        put16(h, s.planes);
        put16(h, s.bits);
        put32(h, s.compression);
        put32(h, s.compression == BI_RLE8 || s.compression == BI_RLE4 ? uint32_t(s.rows.size()) : 0);
        put32(h, 2835);
        put32(h, 2835);
        put32(h, uint32_t(s.colours_used < 0 ? s.colours.size() : size_t(s.colours_used)));
        put32(h, 0);
        // Longer headers hold the masks within themselves, at byte 40. The three slots are written
        // even without masks, and zeros fill the header up to its stated size.
        if (s.header_size > 40) {
            for (size_t i = 0; i < 3; ++i)
                put32(h, i < s.masks.size() ? s.masks[i] : 0);
            h.resize(s.header_size, 0);
        } else {
            // With a 40-byte header the masks are no part of it: they stand between the header and
            // the colour table.
            for (uint32_t m : s.masks)
                put32(h, m);
        }
    }
    // Colours are stored blue, green, red, with a fourth zero byte except after a core header.
    for (uint32_t c : s.colours) {
        h.push_back(uint8_t(c));
        h.push_back(uint8_t(c >> 8));
        h.push_back(uint8_t(c >> 16));
        if (s.header_size != 12)
            h.push_back(0);
    }
    std::vector<uint8_t> file{'B', 'M'};
    // 14 is the size of the file header. An explicit off_bits changes only this field, not where
    // the rows really lie, which is how the damaged cases get a wrong offset.
    uint32_t off = s.off_bits < 0 ? uint32_t(14 + h.size()) : uint32_t(s.off_bits);
    put32(file, uint32_t(14 + h.size() + s.rows.size()));
    put32(file, 0);
    put32(file, off);
    file.insert(file.end(), h.begin(), h.end());
    file.insert(file.end(), s.rows.begin(), s.rows.end());
    return file;
}

// The colour of an indexed pixel, the raw value of others.
uint32_t value_at(const Dib& dib, int x, int y)
{
    // Up to 8 bpp the pixel is an index and goes through the colour table, so cases can state
    // colours. At 16 bpp the expected value stays raw, such as 0x7C00 for full red in 5-5-5.
    uint32_t v = dib.pixel(x, y);
    return dib.bit_count() <= 8 ? dib.colour(v) : v;
}

TEST(BmpFile, EachFormatDecodesToItsPixels)
{
    const uint32_t k = 0x000000, w = 0xFFFFFF, r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
    struct Case {
        const char* behaviour;
        BmpLayout desc;
        std::vector<std::vector<uint32_t>> expected;  // rows from the top
        std::vector<uint32_t> masks = {};             // expected after the header
    };
    // The long RLE8 case, from the bottom row up: 4,1 fills the row with red and 0,0 ends it.
    // 0,3,2,3,2,0 is an absolute run of green, blue, green with a pad byte to keep it even, and
    // 1,1 adds a red pixel. After the next 0,0 the delta 0,2,2,0 skips two pixels, which stay
    // index 0 (black), 2,3 draws two blue ones and 0,1 ends the bitmap.
    Case cases[] = {
        {"1 bpp 2x2 bottom-up", {.width = 2, .height = 2, .bits = 1, .colours = {k, w}, .rows = {0x80, 0, 0, 0, 0x40, 0, 0, 0}},
         {{k, w}, {w, k}}},
        {"4 bpp 3x1 with row padding", {.width = 3, .height = 1, .bits = 4, .colours = {0x111111, 0x222222, 0x333333}, .rows = {0x20, 0x10, 0, 0}},
         {{0x333333, 0x111111, 0x222222}}},
        {"8 bpp 3x1 with row padding", {.width = 3, .height = 1, .bits = 8, .colours = {k, r, g, b}, .rows = {3, 1, 2, 0}},
         {{b, r, g}}},
        {"8 bpp 2x2 top-down", {.width = 2, .height = -2, .bits = 8, .colours = {k, r, g, b}, .rows = {1, 2, 0, 0, 3, 0, 0, 0}},
         {{r, g}, {b, k}}},
        {"24 bpp 3x1 with row padding", {.width = 3, .height = 1, .bits = 24, .rows = {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0}},
         {{r, g, b}}},
        {"24 bpp 1x2 bottom-up", {.width = 1, .height = 2, .bits = 24, .rows = {0x30, 0x20, 0x10, 0, 0x03, 0x02, 0x01, 0}},
         {{0x010203}, {0x102030}}},
        {"32 bpp 2x1", {.width = 2, .height = 1, .bits = 32, .rows = {0xFF, 0, 0, 0, 0, 0, 0xFF, 0}},
         {{b, r}}},
        {"16 bpp 5-5-5 2x1", {.width = 2, .height = 1, .bits = 16, .rows = {0x00, 0x7C, 0x1F, 0x00}},
         {{0x7C00, 0x001F}}},
        {"16 bpp masks after a 40-byte header", {.width = 2, .height = 1, .bits = 16, .compression = BI_BITFIELDS, .masks = {0xF800, 0x07E0, 0x001F}, .rows = {0x00, 0xF8, 0xE0, 0x07}},
         {{0xF800, 0x07E0}}, {0xF800, 0x07E0, 0x001F}},
        {"32 bpp masks inside a 124-byte header", {.header_size = 124, .width = 1, .height = 1, .bits = 32, .compression = BI_BITFIELDS, .masks = {0xFF0000, 0xFF00, 0xFF}, .rows = {1, 2, 3, 0}},
         {{0x030201}}, {0xFF0000, 0xFF00, 0xFF}},
        {"24 bpp with a 108-byte header", {.header_size = 108, .width = 1, .height = 1, .bits = 24, .rows = {1, 2, 3, 0}},
         {{0x030201}}},
        {"a 12-byte core header with 3-byte colours", {.header_size = 12, .width = 2, .height = 1, .bits = 1, .colours = {r, g}, .rows = {0x40, 0, 0, 0}},
         {{r, g}}},
        {"indices past a short colour table are black", {.width = 2, .height = 1, .bits = 8, .colours = {r, g}, .rows = {1, 5, 0, 0}},
         {{g, k}}},
        {"RLE8 runs, absolute run, end of line, delta and end of bitmap",
         {.width = 4, .height = 3, .bits = 8, .compression = BI_RLE8, .colours = {k, r, g, b},
          .rows = {4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 1, 1, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1}},
         {{k, k, b, b}, {g, b, g, r}, {r, r, r, r}}},
        {"RLE8 delta that moves up a row", {.width = 2, .height = 2, .bits = 8, .compression = BI_RLE8, .colours = {k, r}, .rows = {0, 2, 1, 1, 1, 1, 0, 1}},
         {{k, r}, {k, k}}},
        {"RLE4 runs alternate two colours, absolute runs are nibbles",
         {.width = 5, .height = 2, .bits = 4, .compression = BI_RLE4, .colours = {k, r, g, b},
          .rows = {5, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1}},
         {{b, r, g, k, k}, {r, g, r, g, r}}},
        {"an RLE run past the right edge is cut there", {.width = 2, .height = 1, .bits = 8, .compression = BI_RLE8, .colours = {k, r}, .rows = {9, 1, 0, 1}},
         {{r, r}}},
        {"RLE data without an end-of-bitmap mark ends the image", {.width = 2, .height = 2, .bits = 8, .compression = BI_RLE8, .colours = {k, g}, .rows = {2, 1}},
         {{k, k}, {g, g}}},
    };
    for (const Case& c : cases) {
        auto result = vnx2::gdi::bmp::read_bmp_file(make_bmp(c.desc));
        // Fatal, because result.dib is dereferenced next; a failure here also skips the cases
        // after it.
        ASSERT_TRUE(result) << c.behaviour << ": " << result.error;
        const Dib& dib = *result.dib;
        // Whatever header the file had, the decoded DIB has a 40-byte one. The mask check below
        // reads at byte 40 and relies on this.
        ASSERT_EQ(dib.header().biSize, 40u) << c.behaviour;
        EXPECT_EQ(dib.width(), c.desc.width) << c.behaviour;
        // The sign survives decoding: the top-down case expects -2. The loops below therefore take
        // their bounds from the expected rows, not from the height.
        EXPECT_EQ(dib.height(), c.desc.height) << c.behaviour;
        EXPECT_EQ(dib.header().biCompression, c.masks.empty() ? DWORD(BI_RGB) : DWORD(BI_BITFIELDS)) << c.behaviour;
        for (size_t y = 0; y < c.expected.size(); ++y)
            for (size_t x = 0; x < c.expected[y].size(); ++x)
                EXPECT_EQ(value_at(dib, int(x), int(y)), c.expected[y][x])
                    << c.behaviour << " at (" << x << ", " << y << ")";
        if (!c.masks.empty()) {
            const auto* masks = reinterpret_cast<const uint32_t*>(dib.packed().data() + 40);
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(masks[i], c.masks[i]) << c.behaviour;
        }
        // The rows follow the table, as StretchDIBits finds them.
        size_t table = dib.bit_count() <= 8 ? (size_t(4) << dib.bit_count()) : (c.masks.empty() ? 0 : 12);
        // The decoded table has its full length even if the file's was shorter: at 8 bpp 4 << 8 =
        // 1024 bytes, so the rows start at 1064. Three masks take 12 bytes instead, giving 52.
        EXPECT_EQ(dib.bits_offset(), 40 + table) << c.behaviour;
    }
}

TEST(BmpFile, DamagedFilesAreRejected)
{
    struct Case {
        const char* behaviour;
        std::vector<uint8_t> data;
        const char* message_part;
    };
    // Starts from a valid 3x1 file, whose 9 bytes of pixels are padded to 12, and lets the edit
    // spoil it, so that the rejection can be put down to that one change.
    auto ok = [](auto edit) {
        BmpLayout s{.width = 3, .height = 1, .bits = 24, .rows = std::vector<uint8_t>(12, 0)};
        edit(s);
        return make_bmp(s);
    };
    auto not_bm = ok([](BmpLayout&) {});
    not_bm[0] = 'X';
    auto cut_table = make_bmp({.width = 1, .height = 1, .bits = 8, .colours = std::vector<uint32_t>(256, 0), .rows = {0, 0, 0, 0}});
    // The headers end at 54, so 46 bytes of the 1024-byte table remain: the headers are whole and
    // the table is what is missing.
    cut_table.resize(100);
    // The offsets are chosen by region: the headers span 14 to 54, so 20 falls inside them, while
    // 58 falls inside a four-colour table ending at 70. The oversized RLE image needs a limit of
    // its own, because the length of a stream does not tell how many pixels the header claims:
    // here two bytes stand for 900 million.
    Case cases[] = {
        {"a file without the BM signature", not_bm, "signature"},
        {"a file shorter than the headers", {'B', 'M', 0, 0, 0, 0}, "too short"},
        {"an unknown header size", ok([](BmpLayout& s) { s.header_size = 64; }), "header size 64"},
        {"two planes", ok([](BmpLayout& s) { s.planes = 2; }), "plane"},
        {"3 bits per pixel", ok([](BmpLayout& s) { s.bits = 3; }), "bit count 3"},
        {"width 0", ok([](BmpLayout& s) { s.width = 0; }), "size 0"},
        {"a negative width", ok([](BmpLayout& s) { s.width = -3; }), "size -3"},
        {"height 0", ok([](BmpLayout& s) { s.height = 0; }), "x 0"},
        {"a top-down RLE bitmap", make_bmp({.width = 2, .height = -2, .bits = 8, .compression = BI_RLE8, .colours = {0, 0}, .rows = {0, 1}}), "top-down"},
        {"RLE8 with 4 bits per pixel", make_bmp({.width = 2, .height = 2, .bits = 4, .compression = BI_RLE8, .colours = {0, 0}, .rows = {0, 1}}), "RLE"},
        {"colour masks on 24 bits", ok([](BmpLayout& s) { s.compression = BI_BITFIELDS; s.masks = {1, 2, 4}; }), "masks"},
        {"a zero colour mask", make_bmp({.width = 1, .height = 1, .bits = 32, .compression = BI_BITFIELDS, .masks = {0xFF, 0, 0xFF00}, .rows = {0, 0, 0, 0}}), "mask is zero"},
        {"JPEG compression", ok([](BmpLayout& s) { s.compression = 4; }), "compression 4"},
        {"a colour table past the end of the file", cut_table, "colour table"},
        {"a pixel offset past the end of the file", ok([](BmpLayout& s) { s.off_bits = 5000; }), "outside the file"},
        {"a pixel offset inside the header", ok([](BmpLayout& s) { s.off_bits = 20; }), "outside the file"},
        {"a pixel offset inside the colour table", make_bmp({.width = 1, .height = 1, .bits = 8, .colours = {0, 0, 0, 0}, .rows = {0, 0, 0, 0}, .off_bits = 58}), "overlaps"},
        {"rows cut short (the padding missing)", ok([](BmpLayout& s) { s.rows.resize(9); }), "truncated"},
        {"width x height x bits beyond 64 bits of bytes", make_bmp({.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bits = 32, .rows = {}}), "truncated"},
        {"an RLE absolute run cut by the end of the data", make_bmp({.width = 8, .height = 1, .bits = 8, .compression = BI_RLE8, .colours = {0, 0}, .rows = {0, 6, 1, 1}}), "absolute run"},
        {"an RLE delta cut by the end of the data", make_bmp({.width = 8, .height = 2, .bits = 8, .compression = BI_RLE8, .colours = {0, 0}, .rows = {0, 2, 1}}), "delta"},
        {"an RLE image larger than the limit", make_bmp({.width = 30000, .height = 30000, .bits = 8, .compression = BI_RLE8, .colours = {0, 0}, .rows = {0, 1}}), "too large"},
    };
    for (const Case& c : cases) {
        auto result = vnx2::gdi::bmp::read_bmp_file(c.data);
        EXPECT_FALSE(result) << c.behaviour;
        // The message must name the expected cause; otherwise a file refused for some other reason
        // would pass.
        EXPECT_NE(result.error.find(c.message_part), std::string::npos)
            << c.behaviour << ": \"" << result.error << "\" lacks \"" << c.message_part << "\"";
    }
}

TEST(BmpFile, PackedDibsAreCheckedAndDecodedLikeFiles)
{
    // A 2x1 RLE8 DIB as a metafile holds it: header, table, stream.
    BmpLayout s{.width = 2, .height = 1, .bits = 8, .compression = BI_RLE8, .colours = {0, 0xFF0000}, .rows = {1, 1, 1, 0, 0, 1}};
    auto file = make_bmp(s);
    // A packed DIB is the file without its 14-byte file header, so there is no stored pixel offset
    // and it must be worked out from the header and table.
    std::vector<uint8_t> packed(file.begin() + 14, file.end());
    auto result = vnx2::gdi::bmp::decode_packed_dib(packed, DIB_RGB_COLORS);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(value_at(*result.dib, 0, 0), 0xFF0000u);
    EXPECT_EQ(value_at(*result.dib, 1, 0), 0x000000u);

    vnx2::gdi::bmp::DibLayout layout;
    std::string error;
    ASSERT_TRUE(vnx2::gdi::bmp::measure_packed_dib(packed, DIB_RGB_COLORS, layout, error)) << error;
    // 40 bytes of header and two 4-byte colours make 48; the rest is the 6-byte stream.
    EXPECT_EQ(layout.bits_offset, 48u);
    EXPECT_EQ(layout.bits_size, 6u);
    // Palette indices take two bytes each.
    ASSERT_TRUE(vnx2::gdi::bmp::measure_packed_dib(packed, DIB_PAL_COLORS, layout, error)) << error;
    // The same bytes measured with 2-byte entries: 40 + 2 * 2.
    EXPECT_EQ(layout.bits_offset, 44u);
    // A band of rows needs only its rows.
    auto band = make_bmp({.width = 1, .height = 10, .bits = 24, .rows = std::vector<uint8_t>(8, 0)});
    std::vector<uint8_t> band_packed(band.begin() + 14, band.end());
    // One 24-bit pixel pads to a 4-byte row, so the header's 10 rows need 40 bytes and only 8 are
    // there. Passing 2 as the row count lowers the need to 8.
    EXPECT_FALSE(vnx2::gdi::bmp::measure_packed_dib(band_packed, DIB_RGB_COLORS, layout, error));
    EXPECT_TRUE(vnx2::gdi::bmp::measure_packed_dib(band_packed, DIB_RGB_COLORS, layout, error, 2)) << error;
}

TEST(BmpFile, TheSamplePhotoAndSeedsAreRead)
{
    std::vector<fs::path> files{fs::path(VNX2_SOURCE_DIR) / "samples/photo.bmp"};
    auto seeds = fs::path(VNX2_SOURCE_DIR) / "fuzz/corpus/bmp";
    // The seeds are optional, the sample photo is not: its path is in the list even when the file
    // is absent.
    if (fs::is_directory(seeds))
        for (auto& entry : fs::directory_iterator(seeds))
            files.push_back(entry.path());
    for (auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto result = vnx2::gdi::bmp::read_bmp_file(data);
        // Only acceptance is checked, not pixels. Each entry of the seed folder must be readable,
        // so a deliberately damaged seed put there fails this test.
        EXPECT_TRUE(result) << path << ": " << result.error;
    }
}

}  // namespace
