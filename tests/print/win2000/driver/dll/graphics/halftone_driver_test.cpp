// The driver halftoning of whole bit-block transfers: geometry (page, clip,
// mirroring, stretching, turning), the choice of threshold matrix or error
// diffusion, the carrying of the error from strip to strip, and the rows
// handed on, recorded before they reach the band lists.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "band_output_fixture.h"
#include "bitblt_sheet.h"
#include "driver_halftone.h"

namespace {

using Pixels = std::set<std::pair<LONG, LONG>>;  // black (x, y) on the sheet

// What a halftoned bitmap handed on: where it began and its black pixels.
class Recorder final : public HalftoneRowSink {
public:
    struct Start {
        // left is the sheet column of the row's first bit, not of the image. The image begins
        // startBit pixels further right, so a target at column 3 is recorded with left 0 and
        // startBit 3.
        LONG left, top, width, rows;
        BYTE startBit;
        BOOL inlineForm;
    };
    BOOL Begin(DeviceState*, LONG left, LONG top, LONG width, LONG rows, BYTE startBit, WORD, BYTE,
               BOOL inlineForm) override
    {
        starts.push_back({left, top, width, rows, startBit, inlineForm});
        // The row is rounded up to whole 32-bit units including the start bits: 3 + 33 pixels need
        // 36 bits and get 8 bytes.
        row_.assign(static_cast<size_t>((startBit + width + 31) / 32 * 4), 0);
        rowIndex_ = 0;
        return TRUE;
    }
    BYTE* NextRow() override
    {
        // Each row starts out clear. Bits the driver merges back at the edges are therefore 0, and
        // a set bit outside the image must have been written by the driver.
        std::fill(row_.begin(), row_.end(), 0);
        return row_.data();
    }
    BOOL CommitRow() override
    {
        // The row belongs to the latest bitmap, so Begin must have run before; without it there
        // would be no start to take.
        const Start& s = starts.back();
        for (LONG i = 0; i < static_cast<LONG>(row_.size()) * 8; ++i) {
            if (!((row_[i / 8] >> (7 - i % 8)) & 1)) continue;
            // Ink in the padding is counted apart and kept out of the pixel set, so comparisons of
            // the drawn picture are not disturbed by it.
            if (i < s.startBit || i >= s.startBit + s.width) ++strayBits;
            else black.insert({s.left + i, s.top + rowIndex_});
        }
        // This index restarts with each bitmap to place its rows, while the public count runs on
        // over all bitmaps of the recorder.
        ++rowIndex_;
        ++rows;
        return TRUE;
    }
    BOOL End() override { return TRUE; }

    std::vector<Start> starts;
    Pixels black;
    int strayBits = 0;
    int rows = 0;

private:
    std::vector<BYTE> row_;
    LONG rowIndex_ = 0;
};

// A source bitmap of any format, its pixels from a rule.
struct Source {
    // The surface and the translation point into these two vectors. Moving a Source keeps the
    // pointers good, because the vectors hand over their storage; a copy would still point into
    // the original.
    std::vector<BYTE> bits;
    std::vector<ULONG> palette;
    SURFOBJ surface{};
    XLATEOBJ xlate{};

    // 24 bits, `rgb(x, y)` as 0x00BBGGRR.
    static Source Rgb24(LONG w, LONG h, const std::function<ULONG(LONG, LONG)>& rgb)
    {
        Source s;
        LONG stride = (w * 3 + 3) & ~3;
        s.Shape(BMF_24BPP, w, h, stride);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                ULONG c = rgb(x, y);
                BYTE* p = &s.bits[static_cast<size_t>(y * stride + 3 * x)];
                // The colour has red in its lowest byte, while a 24-bit bitmap stores blue first,
                // so the bytes are written in reverse order.
                p[0] = static_cast<BYTE>(c >> 16);
                p[1] = static_cast<BYTE>(c >> 8);
                p[2] = static_cast<BYTE>(c);
            }
        s.xlate.flXlate = XO_TRIVIAL;
        return s;
    }
    // 8 bits with a gray palette of every level: index = gray.
    static Source Gray8(LONG w, LONG h, const std::function<BYTE(LONG, LONG)>& gray)
    {
        Source s;
        LONG stride = (w + 3) & ~3;
        s.Shape(BMF_8BPP, w, h, stride);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) s.bits[static_cast<size_t>(y * stride + x)] = gray(x, y);
        for (ULONG v = 0; v < 256; ++v) s.palette.push_back(v | v << 8 | v << 16);
        // The translation takes the address of the palette, so this comes after the last
        // push_back, which could have moved the storage.
        s.Table();
        return s;
    }
    static Source Gray24(LONG w, LONG h, const std::function<BYTE(LONG, LONG)>& gray)
    {
        return Rgb24(w, h, [&](LONG x, LONG y) {
            ULONG v = gray(x, y);
            return v | v << 8 | v << 16;
        });
    }

    void Shape(ULONG format, LONG w, LONG h, LONG stride)
    {
        // The storage gets its final size before its address is taken. The pixels may be filled in
        // afterwards, but the vector must not grow.
        bits.assign(static_cast<size_t>(stride) * h, 0);
        surface.iBitmapFormat = format;
        surface.sizlBitmap = {w, h};
        surface.pvScan0 = bits.data();
        surface.lDelta = stride;
    }
    void Table()
    {
        xlate.flXlate = XO_TABLE;
        xlate.iSrcType = PAL_INDEXED;
        xlate.cEntries = static_cast<ULONG>(palette.size());
        // An empty palette is passed as no vector at all together with a count of 0.
        xlate.pulXlate = palette.empty() ? nullptr : palette.data();
    }
};

// Ranks 0..size*size-1 of an ordered dither as thresholds 1..255, so that
// white draws nothing, black everything, and gray g about (255 - g) / 255.
void OrderedMatrix(BYTE* matrix, int size)
{
    int bits = size == 16 ? 4 : 3;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int v = 0, a = x ^ y, b = y;
            // Each step appends two bits, bit k of x ^ y and bit k of y. Both coordinates can be
            // recovered from them, so each cell gets a rank of its own: 0 to 255 for size 16, 0 to
            // 63 for size 8.
            for (int k = bits - 1; k >= 0; --k) v = (v << 2) | (((a >> k) & 1) << 1) | ((b >> k) & 1);
            // The ranks are spread over 1 to 255, with rank 0 giving 1 and the highest rank 255. A
            // threshold of 0 would never draw, not even for black.
            matrix[y * size + x] = static_cast<BYTE>(1 + v * 254 / (size * size - 1));
        }
}

// A sheet with an open band list whose page is the whole sheet: 100 dots
// by 250 rows at 600 dpi (208-row bands at 300 dpi).
class HalftonePage {
public:
    explicit HalftonePage(WORD resolution = 600) : doc(bandtest::Engine::Fake, resolution)
    {
        DeviceState* d = doc.device;
        // The page is made as small as the sheet, so recorded coordinates can be compared directly
        // with page coordinates.
        d->DocumentPaper.PrintableWidth = kWidth;
        d->DocumentPaper.PrintableLength = bandtest::kTurnLength;
        // Brightness 128 and contrast 50 are the neutral settings. In the pattern modes the grays
        // of the test sources then meet the thresholds unchanged.
        d->BrightnessOffset = 128;
        d->Contrast = 50;
        OrderedMatrix(d->Matrix16Set1, 16);
        OrderedMatrix(d->Matrix8Set1, 8);
        // Set 2 inverted, so that a mode's set shows in its bits.
        for (int i = 0; i < 256; ++i) d->Matrix16Set2[i] = static_cast<BYTE>(256 - d->Matrix16Set1[i]);
        for (int i = 0; i < 64; ++i) d->Matrix8Set2[i] = static_cast<BYTE>(256 - d->Matrix8Set1[i]);
        EXPECT_TRUE(CreateSheetBandList(d));
    }
    void Turn()
    {
        // The sheet keeps its size, and width and length are exchanged for the page alone. A page
        // pixel (x, y) then lands on sheet pixel (y, E - 1 - x), with E the length of the sheet.
        // Call this before the blit.
        DeviceState* d = doc.device;
        d->Turned = 1;
        d->DocumentPaper.PrintableWidth = bandtest::kTurnLength;
        d->DocumentPaper.PrintableLength = kWidth;
    }
    DeviceState* device() const { return doc.device; }

    // One blit into a fresh recorder.
    BOOL Blit(Source& s, RECTL target, RECTL source, Recorder* rec, CLIPOBJ* clip = nullptr, BYTE rop = 0xCC,
              HalftoneRowSink* turnedRow = nullptr)
    {
        // The third hook receives a single turned row written as columns. Unless a test passes its
        // own sink there, both ways end in the same recorder.
        HalftoneHooks hooks{NextDraw, rec, turnedRow ? turnedRow : rec};
        return DriverHalftoneBltWith(device(), &s.surface, clip, &s.xlate, &target, &source, 0x8140, rop, &hooks);
    }

    static constexpr SHORT kWidth = 100;
    // The counter is shared by all pages and runs on from test to test. A test that compares two
    // diffused pictures has to set it back to 0 before each.
    static inline int draws = 0;
    static int NextDraw() { return (draws++ * 11) % 97; }

    bandtest::Document doc;
};

TEST(DriverHalftone, WhiteDrawsNothingAndBlackEverythingInEveryMode)
{
    for (WORD resolution : {600, 300})
        for (WORD mode : {HALFTONE_MODE_DIFFUSION, HALFTONE_MODE_SET1, HALFTONE_MODE_SET2})
            for (ULONG color : {0xFFFFFFul, 0x000000ul}) {
                HalftonePage page(resolution);
                page.device()->HalftoneMode = mode;
                Source s = Source::Rgb24(37, 20, [&](LONG, LONG) { return color; });
                Recorder rec;
                // The target runs from column 5 to 41, so both its first and its last byte are
                // shared with pixels outside. That is where a wrong edge mask would leave stray
                // bits.
                ASSERT_TRUE(page.Blit(s, {5, 7, 42, 27}, {0, 0, 37, 20}, &rec));
                size_t expected = color == 0 ? 37 * 20 : 0;
                EXPECT_EQ(rec.black.size(), expected)
                    << resolution << " dpi, mode " << mode << (color ? ", white" : ", black");
                EXPECT_EQ(rec.strayBits, 0) << "pad bits stay clear";
            }
}

TEST(DriverHalftone, ThresholdColumnsCountFromTheBitmapsFirstByte)
{
    // Columns 0..7 black for mid gray, 8..15 white.
    struct Case {
        LONG left;
        bool pixels8to15Black;
        const char* name;
    } cases[] = {
        {0, false, "drawn at x = 0: page pixels 8..15 take columns 8..15"},
        {8, true, "drawn at x = 8: page pixels 8..15 take columns 0..7"},
    };
    for (const Case& c : cases) {
        HalftonePage page;
        page.device()->HalftoneMode = HALFTONE_MODE_SET1;
        // Gray 128 lies below 255 and above 1, so the column half alone decides the colour of a
        // pixel and the test can read off which columns were used.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) page.device()->Matrix16Set1[y * 16 + x] = x < 8 ? 255 : 1;
        Source s = Source::Gray24(16, 4, [](LONG, LONG) { return BYTE{128}; });
        Recorder rec;
        ASSERT_TRUE(page.Blit(s, {c.left, 0, c.left + 16, 4}, {0, 0, 16, 4}, &rec));
        for (LONG x = 8; x < 16; ++x)
            EXPECT_EQ(rec.black.count({x, 0}) == 1, c.pixels8to15Black) << c.name << ", pixel " << x;
    }
}

TEST(DriverHalftone, TheModeChoosesTheMatrixSet)
{
    Pixels set1, set2, forced;
    for (auto [mode, compat, out] : {std::tuple{HALFTONE_MODE_SET1, 0u, &set1},
                                     std::tuple{HALFTONE_MODE_SET2, 0u, &set2},
                                     std::tuple{HALFTONE_MODE_DIFFUSION, COMPAT_NO_DIFFUSION, &forced}}) {
        HalftonePage page;
        page.device()->HalftoneMode = mode;
        page.device()->CompatFlags = compat;
        // A ramp from 0 to 248 crosses most thresholds, so a different matrix is bound to show in
        // the dots.
        Source s = Source::Gray24(32, 32, [](LONG x, LONG) { return static_cast<BYTE>(x * 8); });
        Recorder rec;
        ASSERT_TRUE(page.Blit(s, {0, 0, 32, 32}, {0, 0, 32, 32}, &rec));
        *out = rec.black;
    }
    EXPECT_NE(set1, set2);
    // The forced case asks for diffusion but must match set 1 dot for dot, which error diffusion
    // would not do.
    EXPECT_EQ(forced, set1) << "compat 0x40000 draws diffusion with pattern set 1";
}

TEST(DriverHalftone, AComplexClipDrawsDiffusionWithSet1InEachRectangle)
{
    Pixels ordered, clipped;
    {
        HalftonePage page;
        page.device()->HalftoneMode = HALFTONE_MODE_SET1;
        Source s = Source::Gray24(40, 40, [](LONG x, LONG y) { return static_cast<BYTE>(x * 6 + y); });
        Recorder rec;
        ASSERT_TRUE(page.Blit(s, {0, 0, 40, 40}, {0, 0, 40, 40}, &rec));
        // The unclipped picture in pattern set 1 is the reference for the clipped one.
        ordered = rec.black;
    }
    HalftonePage page;
    page.device()->HalftoneMode = HALFTONE_MODE_DIFFUSION;
    Source s = Source::Gray24(40, 40, [](LONG x, LONG y) { return static_cast<BYTE>(x * 6 + y); });
    // Lefts on a multiple of 16: threshold columns count from each piece's
    // first byte.
    blittest::ClipObjectFake clip(DC_COMPLEX, {{0, 0, 40, 10}, {16, 20, 32, 40}});
    Recorder rec;
    ASSERT_TRUE(page.Blit(s, {0, 0, 40, 40}, {0, 0, 40, 40}, &rec, clip.get()));
    EXPECT_EQ(rec.starts.size(), 2u) << "one bitmap per clip rectangle";
    Pixels expected;
    // The reference is cut to the two rectangles. The second begins at row 20, which is no
    // multiple of 16, so the match also requires that threshold rows do not start over at the top
    // of each piece.
    for (auto [x, y] : ordered)
        if ((y < 10) || (y >= 20 && x >= 16 && x < 32)) expected.insert({x, y});
    EXPECT_EQ(rec.black, expected);
}

// Mode 0 over rows 0..199 of `s`, once whole and once as two strips of 100.
struct Strips {
    Pixels whole, split;
};
Strips DrawStrips(bool landscape)
{
    Strips out;
    // The gray reaches at most 60 + 39 + 49 = 148, so the cast loses nothing, and no part is pure
    // white or black, where no error would arise to be carried on.
    Source s = Source::Gray24(40, 200, [](LONG x, LONG y) { return static_cast<BYTE>(60 + x + y / 4); });
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass has a fresh page, so no error row saved by the first can be continued by the
        // second.
        HalftonePage page;
        page.device()->HalftoneMode = HALFTONE_MODE_DIFFUSION;
        page.device()->Landscape = landscape;
        // Both passes must receive the same numbers. Otherwise the dots would differ even with the
        // error carried over correctly.
        HalftonePage::draws = 0;
        Recorder rec;
        if (pass == 0) {
            EXPECT_TRUE(page.Blit(s, {10, 20, 50, 220}, {0, 0, 40, 200}, &rec));
            out.whole = rec.black;
        } else {
            EXPECT_TRUE(page.Blit(s, {10, 20, 50, 120}, {0, 0, 40, 100}, &rec));
            // The second strip begins at row 120, where the first ended, with the same left edge
            // and width, and takes the source from row 100 on. These are the conditions for
            // continuing.
            EXPECT_TRUE(page.Blit(s, {10, 120, 50, 220}, {0, 100, 40, 200}, &rec));
            out.split = rec.black;
        }
    }
    return out;
}

TEST(DriverHalftone, AStripRightBelowTheLastContinuesItsDiffusion)
{
    Strips portrait = DrawStrips(false);
    EXPECT_EQ(portrait.split, portrait.whole) << "no seam between the strips";
    Strips landscape = DrawStrips(true);
    // Drawn whole, landscape gives the same dots as portrait, so the difference in the next check
    // can come just from the join between the strips.
    EXPECT_EQ(landscape.whole, portrait.whole);
    EXPECT_NE(landscape.split, landscape.whole) << "in landscape the second strip starts afresh";
}

TEST(DriverHalftone, MirroredTargetsDrawTheSourceMirrored)
{
    // A 6 x 4 source, black where the rule says.
    auto ink = [](LONG x, LONG y) { return (x * 3 + y * 5) % 7 < 3; };
    // Pure black and white pass through any threshold matrix unchanged, so the recorded pixels
    // show the geometry alone.
    Source s = Source::Rgb24(6, 4, [&](LONG x, LONG y) { return ink(x, y) ? 0x000000ul : 0xFFFFFFul; });
    struct Case {
        const char* name;
        RECTL target;
        bool mirrorX, mirrorY;
    } cases[] = {
        {"plain", {20, 30, 26, 34}, false, false},
        {"right < left", {26, 30, 20, 34}, true, false},
        {"bottom < top", {20, 34, 26, 30}, false, true},
        {"both", {26, 34, 20, 30}, true, true},
    };
    for (const Case& c : cases) {
        HalftonePage page;
        page.device()->HalftoneMode = HALFTONE_MODE_SET1;
        Recorder rec;
        ASSERT_TRUE(page.Blit(s, c.target, {0, 0, 6, 4}, &rec)) << c.name;
        // A reversed target covers the same pixels as the plain one. With right 20 and left 26 the
        // columns are still 20 to 25, and source column 0 lands on 25.
        Pixels expected;
        for (LONG y = 0; y < 4; ++y)
            for (LONG x = 0; x < 6; ++x)
                if (ink(x, y)) expected.insert({20 + (c.mirrorX ? 5 - x : x), 30 + (c.mirrorY ? 3 - y : y)});
        EXPECT_EQ(rec.black, expected) << c.name;
    }
}

TEST(DriverHalftone, StretchingRepeatsOrSkipsSourcePixels)
{
    auto ink = [](LONG x, LONG y) { return (x + y) % 2 == 0; };
    Source s = Source::Rgb24(4, 4, [&](LONG x, LONG y) { return ink(x, y) ? 0x000000ul : 0xFFFFFFul; });
    struct Case {
        const char* name;
        LONG w, h;
    } cases[] = {{"doubled", 8, 8}, {"halved", 2, 2}, {"wide and flat", 12, 2}};
    for (const Case& c : cases) {
        HalftonePage page;
        page.device()->HalftoneMode = HALFTONE_MODE_SET1;
        Recorder rec;
        ASSERT_TRUE(page.Blit(s, {0, 0, c.w, c.h}, {0, 0, 4, 4}, &rec)) << c.name;
        // The plain quotient matches the driver's grouping because the ratios here are whole
        // numbers; for 3 to 4 it would give 0, 0, 1, 2 where the driver shows 0, 1, 2, 2. Halving
        // takes source columns and rows 0 and 2, which are all black in this checkerboard.
        Pixels expected;
        for (LONG y = 0; y < c.h; ++y)
            for (LONG x = 0; x < c.w; ++x)
                if (ink(c.w >= 4 ? x * 4 / c.w : x * 4 / c.w, c.h >= 4 ? y * 4 / c.h : y * 4 / c.h))
                    expected.insert({x, y});
        EXPECT_EQ(rec.black, expected) << c.name;
    }
}

TEST(DriverHalftone, TooStrongAReductionFails)
{
    struct Case {
        // Both directions are reduced alike. A factor of 14 passes with 225 and a factor of 16
        // fails with 289, so the limit on the product lies between them.
        LONG source, target;
        BOOL expected;
    } cases[] = {
        {4000, 10, FALSE},
        {160, 10, FALSE},  // (16 + 1) * (16 + 1) = 289
        {140, 10, TRUE},   // (14 + 1) * (14 + 1) = 225
        {10, 4000, TRUE},  // enlarging has no limit
    };
    for (const Case& c : cases) {
        HalftonePage page;
        page.device()->HalftoneMode = HALFTONE_MODE_SET1;
        Source s = Source::Gray8(c.source, c.source, [](LONG, LONG) { return BYTE{0}; });
        Recorder rec;
        EXPECT_EQ(page.Blit(s, {0, 0, c.target, c.target}, {0, 0, c.source, c.source}, &rec), c.expected)
            << c.source << " into " << c.target;
        if (!c.expected) {
            // The refusal has to come before the first row, or part of the image would already be
            // in the output.
            EXPECT_EQ(rec.rows, 0) << "nothing drawn";
        }
    }
}

TEST(DriverHalftone, SourcesAndTranslationsItDoesNotTake)
{
    HalftonePage page;
    page.device()->HalftoneMode = HALFTONE_MODE_SET1;
    Source s = Source::Gray8(8, 8, [](LONG, LONG) { return BYTE{0}; });
    Recorder rec;
    XLATEOBJ trivial{};
    trivial.flXlate = XO_TRIVIAL;
    RECTL target{0, 0, 8, 8}, source{0, 0, 8, 8};
    // These two calls go around Blit, which would pass the source's own translation. No draw
    // function is given, as they are expected to fail and the mode is a pattern mode.
    HalftoneHooks hooks{nullptr, &rec, &rec};
    EXPECT_FALSE(DriverHalftoneBltWith(page.device(), &s.surface, nullptr, &trivial, &target, &source, 0x8140, 0xCC,
                                       &hooks))
        << "a palette source needs a table translation";
    EXPECT_FALSE(DriverHalftoneBltWith(page.device(), &s.surface, nullptr, nullptr, &target, &source, 0x8140, 0xCC,
                                       &hooks));
    s.surface.iBitmapFormat = BMF_8RLE;
    EXPECT_FALSE(page.Blit(s, target, source, &rec));
    // The page, source and recorder are shared by the checks that follow, so each change is taken
    // back before the next. Otherwise a later refusal could have the earlier cause.
    s.surface.iBitmapFormat = BMF_8BPP;
    page.device()->HalftoneMode = 3;
    EXPECT_FALSE(page.Blit(s, target, source, &rec)) << "modes above 2";
    page.device()->HalftoneMode = HALFTONE_MODE_SET1;
    // Nothing to draw counts as success, unlike a source the driver does not take. The same holds
    // for the target at column 200 on a page 100 wide.
    EXPECT_TRUE(page.Blit(s, {0, 0, 8, 8}, {3, 0, 3, 8}, &rec)) << "an empty source draws nothing";
    EXPECT_TRUE(page.Blit(s, {200, 0, 208, 8}, source, &rec)) << "off the page";
    // The flag is not cleared again, so this check comes last.
    page.device()->AbortFlag = 1;
    EXPECT_FALSE(page.Blit(s, target, source, &rec)) << "after a device failure";
    // One count at the end covers the calls above, both the refused ones and the two that
    // succeeded without drawing.
    EXPECT_EQ(rec.rows, 0);
}

TEST(DriverHalftone, ASourcePastTheBitmapIsCutWithItsShareOfTheTarget)
{
    HalftonePage page;
    page.device()->HalftoneMode = HALFTONE_MODE_SET1;
    Source s = Source::Gray24(10, 10, [](LONG, LONG) { return BYTE{0}; });
    Recorder rec;
    // Source 0..20 of a 10-pixel bitmap into 40 pixels: half the target.
    ASSERT_TRUE(page.Blit(s, {0, 0, 40, 5}, {0, 0, 20, 10}, &rec));
    ASSERT_EQ(rec.starts.size(), 1u);
    // The bitmap supplies half of the 20 source columns, so half of the 40 target columns remain.
    // The height lies within the bitmap, and its 5 rows are kept.
    EXPECT_EQ(rec.starts[0].width, 20);
    EXPECT_EQ(rec.starts[0].rows, 5);
}

TEST(DriverHalftone, AZeroEntryTranslationReadsNothingAndDrawsBlack)
{
    HalftonePage page;
    page.device()->HalftoneMode = HALFTONE_MODE_SET1;
    Source s = Source::Gray8(16, 4, [](LONG x, LONG) { return static_cast<BYTE>(x * 16); });
    s.palette.clear();
    // Calling this again brings the translation in line with the emptied palette: a count of 0 and
    // no vector. Without it the translation would still claim 256 entries.
    s.Table();
    Recorder rec;
    ASSERT_TRUE(page.Blit(s, {0, 0, 16, 4}, {0, 0, 16, 4}, &rec));
    EXPECT_EQ(rec.black.size(), 16u * 4u) << "indices without an entry are black";
}

TEST(DriverHalftone, ContrastActsAlikeOnPaletteAndDirectColour)
{
    for (SHORT contrast : {0, 20, 80, 100}) {
        Pixels results[2];
        for (int form = 0; form < 2; ++form) {
            HalftonePage page;
            page.device()->HalftoneMode = HALFTONE_MODE_SET1;
            page.device()->Contrast = contrast;
            // Levels whose three component shares add up to the level
            // itself, so that only the contrast could tell the forms apart.
            auto gray = [](LONG x, LONG y) {
                // For 100 the shares are 30 + 59 + 11 = 100, and for 200 they are 60 + 118 + 22 =
                // 200. A level such as 50 would give 15 + 29 + 5 = 49 from 24 bits but 50 from the
                // palette.
                static const BYTE levels[4] = {0, 100, 200, 255};
                return levels[(x / 12 + y / 4) % 4];
            };
            // Form 0 is the 8-bit source, where the palette table yields the gray, and form 1 the
            // 24-bit source, where three component tables do.
            Source s = form ? Source::Gray24(48, 16, gray) : Source::Gray8(48, 16, gray);
            Recorder rec;
            ASSERT_TRUE(page.Blit(s, {0, 0, 48, 16}, {0, 0, 48, 16}, &rec));
            results[form] = rec.black;
        }
        EXPECT_EQ(results[0], results[1]) << "contrast " << contrast << ": 8-bit and 24-bit print alike";
    }
}

TEST(DriverHalftone, OutputFormFollowsWidthAndRows)
{
    struct Case {
        const char* name;
        LONG width, rows;
        // The limit applies to the visible width. With 3 start bits the 32-pixel case fills 35
        // bits of the row and still goes inline.
        BOOL inlineForm;
    } cases[] = {
        {"32 pixels wide: inline", 32, 10, TRUE},
        {"33 pixels wide: objects", 33, 10, FALSE},
        {"one row: inline", 80, 1, TRUE},
    };
    for (const Case& c : cases) {
        HalftonePage page;
        page.device()->HalftoneMode = HALFTONE_MODE_SET1;
        Source s = Source::Gray24(c.width, c.rows, [](LONG, LONG) { return BYTE{90}; });
        Recorder rec;
        ASSERT_TRUE(page.Blit(s, {3, 5, 3 + c.width, 5 + c.rows}, {0, 0, c.width, c.rows}, &rec));
        ASSERT_EQ(rec.starts.size(), 1u);
        EXPECT_EQ(rec.starts[0].inlineForm, c.inlineForm) << c.name;
        EXPECT_EQ(rec.starts[0].startBit, 3) << "the visible left within its byte";
        EXPECT_EQ(rec.starts[0].left, 0);
    }
}

TEST(DriverHalftone, ATurnedPageDrawsTheImageAQuarterTurned)
{
    auto ink = [](LONG x, LONG y) { return (x * 7 + y * 3) % 5 < 2; };
    Source s = Source::Rgb24(30, 12, [&](LONG x, LONG y) { return ink(x, y) ? 0x000000ul : 0xFFFFFFul; });
    for (bool mirrored : {false, true}) {
        HalftonePage page;
        page.Turn();
        page.device()->HalftoneMode = HALFTONE_MODE_SET1;
        Recorder rec;
        // The mirrored target names the same page columns, 40 to 69, in reverse order.
        RECTL target = mirrored ? RECTL{70, 40, 40, 52} : RECTL{40, 40, 70, 52};
        ASSERT_TRUE(page.Blit(s, target, {0, 0, 30, 12}, &rec));
        const LONG e = bandtest::kTurnLength;
        Pixels expected;
        for (LONG y = 0; y < 12; ++y)
            for (LONG x = 0; x < 30; ++x)
                if (ink(x, y)) {
                    // First the mirroring is undone on the page, then the pixel is turned. Page
                    // column 40 becomes sheet row E - 41 and page column 69 sheet row E - 70,
                    // while page row 40 becomes sheet column 40.
                    LONG px = 40 + (mirrored ? 29 - x : x), py = 40 + y;
                    expected.insert({py, e - 1 - px});  // (x, y) -> (y, E - 1 - x)
                }
        EXPECT_EQ(rec.black, expected) << (mirrored ? "mirrored" : "plain");
        ASSERT_EQ(rec.starts.size(), 1u);
        EXPECT_EQ(rec.starts[0].rows, 30) << "a row per page column";
        EXPECT_EQ(rec.starts[0].width, 12);
    }
}

TEST(DriverHalftone, ASingleTurnedRowGoesToTheColumnWriter)
{
    struct Case {
        const char* name;
        BYTE rop;
        DWORD compat;
        bool asColumn;
    } cases[] = {
        {"ROP 0xCC: columns", 0xCC, 0, true},
        {"another ROP: the common way", 0x88, 0, false},
        {"compat 0x4000000: the common way", 0xCC, COMPAT_NO_TURNED_ROW, false},
    };
    for (const Case& c : cases) {
        HalftonePage page;
        page.Turn();
        page.device()->HalftoneMode = HALFTONE_MODE_SET1;
        page.device()->CompatFlags = c.compat;
        Source s = Source::Rgb24(20, 1, [](LONG x, LONG) { return x % 3 ? 0xFFFFFFul : 0ul; });
        // Two recorders keep the ways apart, so the test sees which one was taken and that the
        // other stayed empty.
        Recorder common, column;
        ASSERT_TRUE(page.Blit(s, {11, 9, 31, 10}, {0, 0, 20, 1}, &common, nullptr, c.rop, &column)) << c.name;
        EXPECT_EQ(column.rows, c.asColumn ? 1 : 0) << c.name;
        // Turned the common way, the row becomes a column: 20 sheet rows of one pixel each. The
        // column writer gets a single row and page coordinates.
        EXPECT_EQ(common.rows, c.asColumn ? 0 : 20) << c.name;
        if (c.asColumn) {
            ASSERT_EQ(column.starts.size(), 1u);
            // The row unturned: page pixels 11..30 of row 9.
            Pixels expected;
            for (LONG x = 0; x < 20; ++x)
                if (x % 3 == 0) expected.insert({11 + x, 9});
            EXPECT_EQ(column.black, expected);
        }
    }
}

// The ink share of a flat gray printed onto a sheet by the render engine
// stand-in.
double PrintedInk(WORD mode, BYTE gray)
{
    blittest::Sheet sheet;
    DeviceState* d = sheet.device();
    d->HalftoneMode = mode;
    d->BrightnessOffset = 128;
    d->Contrast = 50;
    OrderedMatrix(d->Matrix16Set1, 16);
    Source s = Source::Gray24(64, 64, [&](LONG, LONG) { return gray; });
    // The target is 80 x 200 for a 64 x 64 source, so the image is enlarged by a different factor
    // in each direction. A flat gray must keep its share of ink all the same.
    RECTL target{8, 30, 88, 230}, source{0, 0, 64, 64};
    // This entry takes no hooks, so the rows go through the real band lists and the ink is counted
    // on the rendered sheet.
    EXPECT_TRUE(DriverHalftoneBlt(d, &s.surface, nullptr, &s.xlate, &target, &source, 0x8140, 0xCC));
    auto raster = sheet.Render();
    // A share of -1 is far from any expected one, so a sheet that did not render fails the
    // comparison instead of passing as white.
    if (raster.empty()) return -1;
    LONG black = 0, outside = 0;
    for (LONG y = 0; y < static_cast<LONG>(raster.size()); ++y)
        for (LONG x = 0; x < blittest::kSheetWidth; ++x) {
            bool inside = x >= 8 && x < 88 && y >= 30 && y < 230;
            if (!raster[y][x]) continue;
            if (inside) ++black;
            else ++outside;
        }
    EXPECT_EQ(outside, 0) << "ink only inside the target";
    return static_cast<double>(black) / (80.0 * 200.0);
}

TEST(DriverHalftonePrinted, ASheetCarriesTheSourcesGray)
{
    for (BYTE gray : {32, 96, 160, 224}) {
        // The threshold matrices take the gray as it is.
        EXPECT_NEAR(PrintedInk(HALFTONE_MODE_SET1, gray), 1.0 - gray / 255.0, 0.03) << "ordered, gray " << int(gray);
        // Diffusion prints the gray its tone curve makes of it.
        double toned = ToneCurve(gray, 128);
        EXPECT_NEAR(PrintedInk(HALFTONE_MODE_DIFFUSION, gray), 1.0 - (toned + 1) / 255.0, 0.03)
            << "diffusion, gray " << int(gray);
    }
}


// Black-and-white content printed through the band lists onto a turned
// sheet: each page pixel (x, y) lands on sheet pixel (y, E - 1 - x), whether
// the rows went as objects, inline or as the single turned row's columns.
TEST(DriverHalftonePrinted, ATurnedSheetShowsTheImageTurned)
{
    auto ink = [](LONG x, LONG y) { return (x * 5 + y * 3) % 7 < 3; };
    struct Case {
        const char* name;
        RECTL target;
    } cases[] = {
        {"60 x 40: bitmap objects", {20, 30, 80, 70}},
        {"60 x 2: inline rows", {20, 30, 80, 32}},
        {"60 x 1: columns", {20, 30, 80, 31}},
    };
    for (const Case& c : cases) {
        blittest::SheetSetup setup;
        // The turning is part of the setup, so it must be set before the sheet is built from it.
        setup.turned = true;
        blittest::Sheet sheet(setup);
        DeviceState* d = sheet.device();
        d->HalftoneMode = HALFTONE_MODE_SET1;
        d->BrightnessOffset = 128;
        d->Contrast = 50;
        OrderedMatrix(d->Matrix16Set1, 16);
        LONG w = c.target.right - c.target.left, h = c.target.bottom - c.target.top;
        Source s = Source::Rgb24(w, h, [&](LONG x, LONG y) { return ink(x, y) ? 0x000000ul : 0xFFFFFFul; });
        RECTL source{0, 0, w, h};
        ASSERT_TRUE(DriverHalftoneBlt(d, &s.surface, nullptr, &s.xlate, &c.target, &source, 0x8140, 0xCC)) << c.name;
        const LONG e = bandtest::kTurnLength;
        int wrong = blittest::CountWrong(
            sheet.Render(),
            [&](LONG sx, LONG sy) {
                // The turning is solved backwards: from (sx, sy) = (py, E - 1 - px) follow px = E
                // - 1 - sy and py = sx. Sheet pixel (30, E - 21) is thus page pixel (20, 30), the
                // corner of the target.
                LONG px = e - 1 - sy, py = sx;  // back to the page
                // The bounds are tested before the rule is asked. Left of or above the image the
                // remainder could be negative and so below 3, and blank paper would be expected
                // black.
                return px >= c.target.left && px < c.target.right && py >= c.target.top && py < c.target.bottom &&
                       ink(px - c.target.left, py - c.target.top);
            },
            c.name);
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

}  // namespace
