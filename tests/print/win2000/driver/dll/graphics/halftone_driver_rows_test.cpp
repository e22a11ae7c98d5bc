// The row arithmetic of the driver halftoning: tone curve, gray tables,
// pixel decoding, stretching, threshold packing, error diffusion and the
// continuation test, each as a table of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "driver_halftone.h"

namespace {

TEST(HalftoneToneCurve, BrightensByItsTableAndHoldsTheRange)
{
    struct Case {
        LONG v, bv, expected;
        const char* name;
    } cases[] = {
        {13, 128, 51, "v 13 at the default brightness: 13 + 13 * 299 / 100"},
        {0, 128, 0, "black stays black"},
        {255, 128, 255, "white stays white"},
        {1, 128, 3, "the second entry is 256 %"},
        {128, 128, 176, "mid gray: 128 + 128 * 38 / 100"},
        {100, 0, 0, "no brightness darkens below black: held at 0"},
        {200, 256, 255, "full brightness passes white: held at 255"},
        {196, 128, 215, "the first of the eight tens"},
        {253, 128, 253, "the last three entries are 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToneCurve(c.v, c.bv), c.expected) << c.name;
}

TEST(HalftoneToneCurve, OnlyDiffusionUsesTheCurve)
{
    // Outside diffusion the expected values fit v + 2 * (bv - 128), held to 0..255: 100 at
    // brightness 100 gives 100 - 56 = 44, 250 at 200 would be 394 and stops at 255, and 10 at 64
    // would be -118 and stops at 0. The diffusion case uses the percentage curve instead, 100 + 62
    // = 162.
    struct Case {
        LONG v, bv;
        WORD mode;
        LONG expected;
    } cases[] = {
        {100, 128, HALFTONE_MODE_DIFFUSION, 100 + 100 * 62 / 100},
        {100, 128, HALFTONE_MODE_SET1, 100},
        {100, 100, HALFTONE_MODE_SET2, 44},
        {250, 200, HALFTONE_MODE_SET1, 255},
        {10, 64, HALFTONE_MODE_SET1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapComponent(c.v, c.bv, c.mode), c.expected) << "v " << c.v << " bv " << c.bv << " mode " << c.mode;
}

TEST(HalftoneGrayTables, WhiteIsExactly255AndBlackZeroInEveryMode)
{
    for (WORD mode : {HALFTONE_MODE_DIFFUSION, HALFTONE_MODE_SET1, HALFTONE_MODE_SET2}) {
        BYTE red[256], green[256], blue[256];
        BuildComponentGrayTables(red, green, blue, 128, mode);
        // The gray of a pixel is the sum of three table entries, each rounded by itself. The three
        // must still reach 255 for white, or a white background would fall below the highest
        // threshold and print dots.
        EXPECT_EQ(red[255] + green[255] + blue[255], 255) << "77 + 150 + 28, mode " << mode;
        EXPECT_EQ(red[0] + green[0] + blue[0], 0) << "mode " << mode;
        BYTE palette[2];
        const ULONG colors[2] = {0x000000, 0xFFFFFF};
        // A one-bit palette with neutral brightness and contrast: its two entries must come out as
        // the same end points as the component tables give.
        BuildPaletteGrayTable(palette, 1, colors, 2, 128, 50, mode);
        EXPECT_EQ(palette[0], 0);
        EXPECT_EQ(palette[1], 255);
    }
}

TEST(HalftoneGrayTables, APaletteReadsOnlyTheEntriesTheTranslationHas)
{
    struct Case {
        const char* name;
        UINT bits;
        ULONG given;      // entries in the translation's vector
        ULONG claimed;    // its cEntries
        bool vector;      // a vector at all
    } cases[] = {
        {"zero entries and no vector: every index black", 8, 0, 0, false},
        {"zero entries with a vector: nothing read", 8, 2, 0, true},
        {"two entries of 256: the rest black", 8, 2, 2, true},
        {"more entries than the format has: only 16 read", 4, 16, 300, true},
        {"a full one-bit table", 1, 2, 2, true},
    };
    for (const Case& c : cases) {
        // Exactly `given` entries on the heap, so that a read past them is
        // caught by the address sanitizer.
        std::unique_ptr<ULONG[]> colors(c.given ? new ULONG[c.given] : nullptr);
        // Neither colour is black, so a table entry of 0 can come just from an index that has no
        // colour. Even entries give gray 128, odd ones 255.
        for (ULONG i = 0; i < c.given; ++i) colors[i] = i % 2 ? 0xFFFFFF : 0x808080;
        BYTE table[256];
        // The filler 0xAA differs from the three expected values 0, 128 and 255. An index the
        // builder leaves unwritten therefore fails, including those past the end of the palette.
        std::memset(table, 0xAA, sizeof table);
        BuildPaletteGrayTable(table, c.bits, c.vector ? colors.get() : nullptr, c.claimed, 128, 50,
                              HALFTONE_MODE_SET1);
        // The smaller of the claimed count and the size of the format bounds the reading: 300
        // claimed entries at 4 bits give 16, and 2 claimed at 8 bits give 2. Without a vector the
        // count is 0 whatever is claimed.
        ULONG read = c.vector ? std::min<ULONG>(c.claimed, 1u << c.bits) : 0;
        for (UINT i = 0; i < (1u << c.bits); ++i) {
            BYTE expected = i >= read ? 0 : (i % 2 ? 255 : 128);
            ASSERT_EQ(table[i], expected) << c.name << ", index " << i;
        }
    }
}

TEST(HalftoneGrayTables, ContrastTableIsIdentityAtFiftyAndSplitsAtOneHundred)
{
    // The pivot is the brightness, 128. Contrast 50 leaves each level where it is, 100 turns the
    // table into a step between 127 and 128, and 0 pulls both ends onto the pivot.
    BYTE table[256];
    BuildContrastTable(table, 128, 50);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(table[v], v);
    BuildContrastTable(table, 128, 100);
    EXPECT_EQ(table[127], 0) << "at or below Bv - 1";
    EXPECT_EQ(table[128], 255);
    BuildContrastTable(table, 128, 0);
    EXPECT_EQ(table[0], 128) << "gain 0 flattens to the pivot";
    EXPECT_EQ(table[255], 128);
}

TEST(HalftoneGrayTables, ContrastGainIsOneRuleForEverySource)
{
    struct Case {
        // Up to 50 the gain equals the contrast. Above it the expected values fit 2500 / (100 -
        // contrast): 75 gives 100 and 99 gives 2500, and both rules meet at 50. At 100 that
        // quotient has no value, so the case is left to the step checked in the contrast table
        // test.
        LONG contrast, gain;
    } cases[] = {{0, 0}, {25, 25}, {50, 50}, {75, 100}, {99, 2500}};
    for (const Case& c : cases) EXPECT_EQ(HalftoneContrastGain(c.contrast), c.gain) << "contrast " << c.contrast;
}

// A one-row source of `format` from raw bytes.
struct RowSource {
    // The surface points into this vector. A copied RowSource would still point at the first
    // object's bytes, so the tests build it in place and use it while it lives.
    std::vector<BYTE> bytes;
    SURFOBJ surface{};
    RowSource(ULONG format, std::vector<BYTE> raw, LONG width) : bytes(std::move(raw))
    {
        surface.iBitmapFormat = format;
        surface.sizlBitmap = {width, 1};
        surface.pvScan0 = bytes.data();
        // With a single row the stride is never used to step on, so the raw size will do, even
        // where it is no multiple of four.
        surface.lDelta = static_cast<LONG>(bytes.size());
    }
};

TEST(HalftonePixels, EveryFormatDecodesItsPixelsInOrder)
{
    BYTE palette[256];
    // Index 0 maps to 1 rather than 0, so a decoded black index can be told from an untouched
    // output byte. Indices up to 15 give distinct values, 15 giving 241; from 16 on the cast
    // wraps, and the cases stay below that.
    for (int i = 0; i < 256; ++i) palette[i] = static_cast<BYTE>(i * 16 + 1);
    BYTE red[256], green[256], blue[256];
    BuildComponentGrayTables(red, green, blue, 128, HALFTONE_MODE_SET1);
    struct Case {
        const char* name;
        ULONG format;
        std::vector<BYTE> raw;
        std::vector<BYTE> expected;
    } cases[] = {
        {"1 bit: most significant first", BMF_1BPP, {0xA0}, {17, 1, 17, 1}},
        {"4 bits: high nibble first", BMF_4BPP, {0x21, 0x30}, {33, 17, 49, 1}},
        {"8 bits: indices", BMF_8BPP, {3, 0, 15, 1}, {49, 1, 241, 17}},
        {"24 bits: blue, green, red", BMF_24BPP, {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255},
         {77, 150, 28, 255}},
        {"32 bits: the fourth byte unread", BMF_32BPP,
         {0, 0, 255, 99, 0, 255, 0, 99, 255, 0, 0, 99, 255, 255, 255, 0}, {77, 150, 28, 255}},
    };
    for (const Case& c : cases) {
        // The number of expected grays sets the width. For the one-bit case the byte 0xA0 is thus
        // read as four pixels, 1 0 1 0, and its low four bits are ignored.
        RowSource s(c.format, c.raw, static_cast<LONG>(c.expected.size()));
        PixelDecoder d;
        SetUpPixelDecoder(&d, &s.surface, palette, red, green, blue, nullptr, nullptr);
        // The decoder takes a list of source columns instead of a range, which is how stretching
        // skips or repeats pixels. Here the list is simply 0, 1, 2 and so on.
        std::vector<LONG> xs;
        for (size_t i = 0; i < c.expected.size(); ++i) xs.push_back(static_cast<LONG>(i));
        std::vector<BYTE> gray(c.expected.size());
        ReadSourcePixels(&d, 0, xs.data(), static_cast<LONG>(xs.size()), gray.data());
        EXPECT_EQ(gray, c.expected) << c.name;
    }
}

TEST(HalftonePixels, SixteenBitSourcesFollowTheTranslationsBitFields)
{
    BYTE red[256], green[256], blue[256];
    BuildComponentGrayTables(red, green, blue, 128, HALFTONE_MODE_SET1);
    ULONG masks565[3] = {0xF800, 0x07E0, 0x001F};
    XLATEOBJ bitfields{};
    bitfields.flXlate = XO_TABLE;
    bitfields.iSrcType = PAL_BITFIELDS;
    bitfields.cEntries = 3;
    bitfields.pulXlate = masks565;
    // The red and green masks share bit 0x0400, so no pixel could be split into separate
    // components with them.
    ULONG overlapping[3] = {0xFC00, 0x07E0, 0x001F};
    XLATEOBJ bad = bitfields;
    bad.pulXlate = overlapping;
    XLATEOBJ trivial{};
    trivial.flXlate = XO_TRIVIAL;
    struct Case {
        const char* name;
        XLATEOBJ* xlate;
        // The pixel 0x0400 tells the two layouts apart. As 5-6-5 it is green 32 of 63, giving 129
        // and then a gray of 76; as 5-5-5 it is red 1 of 31, giving 8 and then a gray of 2.
        WORD pixel;
        BYTE expected;
    } cases[] = {
        {"5-6-5 half green: 32 * 255 / 63 = 129", &bitfields, 0x0400, 129 * 59 / 100},
        {"5-6-5 full red", &bitfields, 0xF800, 77},
        {"5-6-5 white", &bitfields, 0xFFFF, 255},
        {"5-5-5 without bit fields: the same bits are a dark red", &trivial, 0x0400, 8 * 30 / 100},
        {"5-5-5 full green", &trivial, 0x03E0, 150},
        {"overlapping masks are not used: 5-5-5", &bad, 0x03E0, 150},
        {"no translation: 5-5-5", nullptr, 0x7C00, 77},
    };
    for (const Case& c : cases) {
        DWORD masks[3];
        // The masks are settled before the decoder is set up, because the decoder is handed the
        // result and not the translation.
        SourceBitFields(c.xlate, masks);
        // The 16-bit pixel is stored low byte first.
        RowSource s(BMF_16BPP, {static_cast<BYTE>(c.pixel & 0xFF), static_cast<BYTE>(c.pixel >> 8)}, 1);
        PixelDecoder d;
        SetUpPixelDecoder(&d, &s.surface, nullptr, red, green, blue, nullptr, masks);
        LONG x = 0;
        BYTE gray = 0;
        ReadSourcePixels(&d, 0, &x, 1, &gray);
        EXPECT_EQ(gray, c.expected) << c.name;
    }
}

TEST(HalftoneStretch, ShortElementsCoverTheirLongGroupsInsideTheWindow)
{
    struct Case {
        const char* name;
        // Element i of the short side starts at i * long / short, rounded down: for 10 over 4 the
        // starts are 0, 2, 5 and 7, hence 2, 3, 2, 3. A window of 3..8 begins inside element 1 and
        // ends inside element 3, leaving 2, 2 and 1. The window end is exclusive.
        LONG longLength, shortLength, windowStart, windowEnd;
        LONG first;
        std::vector<LONG> counts;
    } cases[] = {
        {"10 over 4, whole", 10, 4, 0, 10, 0, {2, 3, 2, 3}},
        {"10 over 4, window 3..8: first and last groups cut", 10, 4, 3, 8, 1, {2, 2, 1}},
        {"equal lengths: one each", 5, 5, 1, 4, 1, {1, 1, 1}},
        {"4 over 3", 4, 3, 0, 4, 0, {1, 1, 2}},
        {"empty window", 10, 4, 5, 5, 0, {}},
    };
    for (const Case& c : cases) {
        // Filled with -1, so an element that is counted in the result but never written shows up
        // in the comparison.
        std::vector<LONG> counts(c.shortLength + 1, -1);
        LONG first = -1;
        LONG n = BuildStretchTable(c.longLength, c.shortLength, c.windowStart, c.windowEnd, counts.data(), &first);
        counts.resize(static_cast<size_t>(n));
        EXPECT_EQ(counts, c.counts) << c.name;
        // With no elements the first index carries no meaning and is not checked.
        if (n) {
            EXPECT_EQ(first, c.first) << c.name;
        }
    }
}

TEST(HalftoneStretch, EachTargetPixelShowsTheSourcePixelOfItsGroup)
{
    struct Case {
        const char* name;
        // Pixels p up to but not including q are visible, and map entry 0 belongs to p. When
        // enlarging 3 to 4, source pixel j starts at target j * 4 / 3, that is 0, 1 and 2, and the
        // last one also fills pixel 3. When mirrored, source column s becomes source - 1 - s: 0
        // and 2 of four turn into 3 and 1.
        LONG source, target, p, q;
        BOOL mirrored;
        std::vector<LONG> map;
    } cases[] = {
        {"enlarging 3 to 4", 3, 4, 0, 4, FALSE, {0, 1, 2, 2}},
        {"enlarging 3 to 4, pixels 1..2 visible", 3, 4, 1, 3, FALSE, {1, 2}},
        {"enlarging 2 to 5", 2, 5, 0, 5, FALSE, {0, 0, 1, 1, 1}},
        {"reducing 4 to 2: the first of each pair", 4, 2, 0, 2, FALSE, {0, 2}},
        {"reducing 4 to 2 mirrored", 4, 2, 0, 2, TRUE, {3, 1}},
        {"equal and mirrored", 3, 3, 0, 3, TRUE, {2, 1, 0}},
        {"reducing 10 to 3, the last pixel", 10, 3, 2, 3, FALSE, {6}},
    };
    for (const Case& c : cases) {
        // The buffer is sized by the longer side and not by the visible part. The comparison takes
        // just the first q - p entries.
        std::vector<LONG> map(static_cast<size_t>(std::max(c.source, c.target)) + 2, -1);
        ASSERT_TRUE(BuildSampleMap(c.source, c.target, c.p, c.q, c.mirrored, map.data())) << c.name;
        map.resize(static_cast<size_t>(c.q - c.p));
        EXPECT_EQ(map, c.map) << c.name;
    }
}

TEST(HalftoneStretch, SourceWindowFollowsTheVisiblePart)
{
    struct Case {
        const char* name;
        // src and fs give the start and length of the source, dt the length of the target. The
        // right half of 10 target pixels over 40 source pixels from 100 is 100 + 5 * 40 / 10 = 120
        // up to 140. Mirrored, the visible pixels 5..10 count as 0..5 from the other side, which
        // gives 100 up to 120.
        LONG src, fs, dt, p, q;
        BOOL mirrored;
        LONG limit;
        BOOL result, empty;
        LONG start, end;
    } cases[] = {
        {"reducing, whole", 0, 4000, 10, 0, 10, FALSE, 4000, TRUE, FALSE, 0, 4000},
        {"reducing, right half", 100, 40, 10, 5, 10, FALSE, 200, TRUE, FALSE, 120, 140},
        {"reducing, right half mirrored: the left half", 100, 40, 10, 5, 10, TRUE, 200, TRUE, FALSE, 100, 120},
        {"enlarging 3 to 4, pixel 1: source 1", 0, 3, 4, 1, 2, FALSE, 3, TRUE, FALSE, 1, 2},
        {"enlarging, end rounds up", 0, 1, 10, 5, 6, FALSE, 1, TRUE, FALSE, 0, 1},
        {"a negative source", -8, 4, 4, 0, 4, FALSE, 10, FALSE, FALSE, 0, 0},
    };
    for (const Case& c : cases) {
        LONG start = 0, end = 0;
        BOOL empty = FALSE;
        BOOL result = SourceWindow(c.src, c.fs, c.dt, c.p, c.q, c.mirrored, c.limit, &start, &end, &empty);
        EXPECT_EQ(result, c.result) << c.name;
        // After a refusal the three outputs are not looked at, so the zeros in that case are
        // placeholders.
        if (!result) continue;
        EXPECT_EQ(empty, c.empty) << c.name;
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
}

TEST(HalftonePacking, EdgeMasksKeepThePadBitsOfTheRowBuffer)
{
    struct Case {
        const char* name;
        // The old bits survive in the leading bits of the first byte and the trailing bits of the
        // last: 3 and 2 give the keep masks 0xE0 and 0x03. When one byte is both first and last,
        // both masks apply to it: 0x1F for 3 leading would not do, and 2 leading with 3 trailing
        // leave 0x38 for new bits.
        UINT leading, trailing, bytes;
        std::vector<BYTE> before, fresh, after;
    } cases[] = {
        {"three leading, two trailing", 3, 2, 2, {0xFF, 0xFF}, {0x00, 0x00}, {0xE0, 0x03}},
        {"new bits only inside", 3, 2, 2, {0x00, 0x00}, {0xFF, 0xFF}, {0x1F, 0xFC}},
        {"one byte holds both edges", 2, 3, 1, {0x00}, {0xFF}, {0x38}},
        {"aligned: every bit new", 0, 0, 3, {0x55, 0x55, 0x55}, {0x0F, 0xAA, 0xF0}, {0x0F, 0xAA, 0xF0}},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> out = c.before;
        MergeEdges(out.data(), c.fresh.data(), c.bytes, MakeEdgeMasks(c.leading, c.trailing));
        EXPECT_EQ(out, c.after) << c.name;
    }
}

TEST(HalftonePacking, ThresholdColumnsRepeatEvery16Or8Pixels)
{
    BYTE thresholds[16];
    for (int i = 0; i < 16; ++i) thresholds[i] = static_cast<BYTE>(i * 16 + 8);  // 8, 24, .. 248
    std::vector<BYTE> gray(24, 100);
    BYTE out[3] = {};
    // A pixel turns black where its threshold is above its gray. Sixteen thresholds span two
    // output bytes, so the third byte starts the row of thresholds over.
    PackThresholdRow16(out, gray.data(), thresholds, 24);
    // Columns 6..15 (104 and up) are above 100; pixels 16..23 are columns 0..7 again.
    EXPECT_EQ(out[0], 0x03);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x03);
    // The same buffer is written again. The second byte must change from 0xFF to 0x03, which shows
    // that thresholds 8 to 15 are no longer used.
    PackThresholdRow(out, gray.data(), thresholds, 24);
    // 8 wide: columns 0..7 in every byte, 6 and 7 above 100.
    EXPECT_EQ(out[0], 0x03);
    EXPECT_EQ(out[1], 0x03);
    EXPECT_EQ(out[2], 0x03);
}

TEST(HalftoneDiffusion, WeightSetsKeepTheirSums)
{
    const BYTE (*w)[4] = DiffusionWeights();
    const BYTE first[8][4] = {{2, 2, 2, 10}, {3, 1, 2, 10}, {3, 1, 5, 7}, {4, 0, 3, 9},
                              {2, 2, 3, 9},  {2, 2, 8, 4},  {4, 0, 2, 10}, {2, 2, 8, 4}};
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(w[k][i], first[k][i]) << "set " << k;
    // Each set adds up to 16 in two fixed parts, 4 and 12. A set that broke these sums would let
    // the carried error grow or fade, and the printed gray would drift with it.
    for (UINT k = 0; k < DIFFUSION_WEIGHT_SETS; ++k) {
        EXPECT_EQ(w[k][0] + w[k][1], 4) << "set " << k;
        EXPECT_EQ(w[k][2] + w[k][3], 12) << "set " << k;
    }
}

// Diffuses `rows` rows of one gray, alternating directions, and returns
// the share of black pixels.
double DiffusedInk(BYTE level, LONG pixels, LONG rows, std::vector<BYTE>* firstRow = nullptr)
{
    BYTE tone[256];
    DiffusionToneTable(tone);
    // The error row has two entries more than the row has pixels. It starts at zero, so the first
    // row inherits no error, and it then lives across the whole loop to carry error from row to
    // row.
    std::vector<SHORT> errorRow(static_cast<size_t>(pixels) + 2), work(static_cast<size_t>(pixels));
    // The structure holds bare pointers into the vectors above, which therefore must not be
    // resized while it is in use.
    DiffusionWork d{DiffusionWeights(), tone, errorRow.data(), work.data(), pixels};
    std::vector<BYTE> gray(static_cast<size_t>(pixels), level), out(static_cast<size_t>((pixels + 7) / 8));
    LONG black = 0;
    for (LONG r = 0; r < rows; ++r) {
        // Rows begin at changing places in the weight table: 0, 56, 112, 168, 24 and so on. As 7
        // and 25 have no common factor, 25 rows in a row get 25 different starts, up to 192,
        // without any random numbers.
        UINT start = static_cast<UINT>(8 * ((r * 7) % 25));
        if (r & 1) DiffuseRowBackward(out.data(), gray.data(), start, &d);
        else DiffuseRowForward(out.data(), gray.data(), start, &d);
        if (r == 0 && firstRow) *firstRow = out;
        // Bits are read from the highest down whichever direction the row was diffused in. Just
        // the real pixels are counted, not the padding of the last byte.
        for (LONG i = 0; i < pixels; ++i) black += (out[i / 8] >> (7 - i % 8)) & 1;
    }
    return static_cast<double>(black) / (static_cast<double>(pixels) * rows);
}

TEST(HalftoneDiffusion, WhiteAndBlackAreNeverDiffused)
{
    // Comparing doubles exactly is sound here: the share is 0 / 1280 or 1280 / 1280, and both have
    // exact values.
    EXPECT_EQ(DiffusedInk(255, 64, 20), 0.0);
    EXPECT_EQ(DiffusedInk(0, 64, 20), 1.0);
}

TEST(HalftoneDiffusion, InkFollowsTheGrayOverAnArea)
{
    for (BYTE level : {16, 64, 128, 192, 240}) {
        // The expected share counts the level as one higher than it is: gray 128 gives 1 - 129 /
        // 255, about 0.494. The tolerance of 0.02 leaves room for the borders, where error has
        // fewer neighbours to go to.
        double expected = 1.0 - (level + 1) / 255.0;
        EXPECT_NEAR(DiffusedInk(level, 256, 256), expected, 0.02) << "gray " << int(level);
    }
}

TEST(HalftoneContinuation, ABitmapContinuesOnlyRightBelowTheLastOne)
{
    SheetBandList sheet{};
    BYTE row[16] = {};
    sheet.ErrorRow = row;
    sheet.ErrorRowBytes = sizeof row;
    // The last bitmap covers rows 20 to 119 from column 10 on, so the next one continues it at row
    // 120. Going upward is accepted just between one-row bitmaps, where row 19 follows row 20.
    sheet.LastHalftoneLeft = 10;
    sheet.LastHalftoneTop = 20;
    sheet.LastHalftoneWidth = 30;
    sheet.LastHalftoneHeight = 100;
    struct Case {
        const char* name;
        LONG left, top, width, height;
        LONG lastHeight;
        BOOL expected;
    } cases[] = {
        {"right below, same left and width", 10, 120, 30, 100, 100, TRUE},
        {"a row gap", 10, 121, 30, 100, 100, FALSE},
        {"another left", 11, 120, 30, 100, 100, FALSE},
        {"another width", 10, 120, 31, 100, 100, FALSE},
        {"overlapping", 10, 60, 30, 100, 100, FALSE},
        {"one row right above a one-row bitmap", 10, 19, 30, 1, 1, TRUE},
        {"one row above a taller bitmap", 10, 19, 30, 1, 100, FALSE},
        {"one row right below a one-row bitmap", 10, 21, 30, 1, 1, TRUE},
    };
    for (const Case& c : cases) {
        sheet.LastHalftoneHeight = c.lastHeight;
        EXPECT_EQ(ErrorRowContinues(&sheet, c.left, c.top, c.width, c.height), c.expected) << c.name;
    }
    // The loop leaves a height of 1 behind. It is put back to 100 so that the call repeats the
    // first case, which continued, and the null row is the single reason for the refusal.
    sheet.LastHalftoneHeight = 100;
    sheet.ErrorRow = nullptr;
    EXPECT_FALSE(ErrorRowContinues(&sheet, 10, 120, 30, 100)) << "no saved row";
}

}  // namespace
