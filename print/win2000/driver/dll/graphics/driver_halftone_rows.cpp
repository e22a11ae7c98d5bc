// The row arithmetic of the driver halftoning: gray tables, pixel decoding,
// stretch tables, threshold packing, error diffusion and edge masks.
#include <algorithm>
#include <array>
#include <cstring>

#include "brushes.h"
#include "driver_halftone.h"

namespace {

// Brightening of each gray before diffusion, in percent of the gray.
constexpr SHORT kToneTable[256] = {
    0, 256, 291, 297, 299, 299, 299, 299, 299, 299, 299, 299, 299, 299, 298, 298,
    297, 296, 296, 295, 295, 294, 293, 292, 291, 289, 287, 285, 280, 276, 272, 265,
    253, 243, 234, 224, 215, 210, 204, 200, 194, 191, 186, 181, 177, 174, 170, 167,
    163, 160, 157, 153, 149, 144, 140, 137, 134, 132, 129, 127, 124, 122, 120, 118,
    116, 114, 113, 112, 110, 108, 107, 105, 104, 102, 100, 99, 97, 96, 94, 93,
    91, 89, 87, 86, 85, 83, 82, 80, 79, 77, 76, 74, 72, 70, 69, 68,
    66, 65, 64, 63, 62, 61, 60, 59, 58, 58, 57, 56, 55, 54, 53, 52,
    51, 50, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 41, 40, 39, 39,
    38, 38, 37, 36, 36, 35, 35, 34, 34, 33, 32, 32, 31, 31, 30, 30,
    29, 28, 28, 27, 27, 26, 26, 25, 25, 24, 24, 23, 23, 22, 22, 21,
    21, 20, 20, 19, 19, 19, 18, 18, 18, 17, 17, 17, 16, 16, 16, 16,
    15, 15, 15, 14, 14, 14, 14, 13, 13, 13, 13, 12, 12, 12, 12, 11,
    11, 11, 11, 11, 10, 10, 10, 10, 10, 10, 10, 10, 9, 9, 9, 9,
    9, 9, 9, 9, 9, 8, 8, 8, 8, 8, 8, 8, 8, 7, 7, 7,
    7, 7, 7, 7, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 4, 4,
    4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0,
};

// The first eight sets are the classic ones; the other 192 are ours: they
// step the behind/ahead split below (1..4 of 4 sixteenths) and the below/
// ahead split (2..7 of 12) at different rates, so that rows starting at
// different sets do not line up into visible worms.
constexpr std::array<std::array<BYTE, 4>, DIFFUSION_WEIGHT_SETS> MakeWeights()
{
    std::array<std::array<BYTE, 4>, DIFFUSION_WEIGHT_SETS> w{};
    // The four weights of a set add up to 16 here and in the computed sets below, so a pixel's
    // whole error is passed on, apart from the rounding in Share. A set with a different sum would
    // make the print drift darker or lighter.
    constexpr BYTE first[8][4] = {{2, 2, 2, 10}, {3, 1, 2, 10}, {3, 1, 5, 7}, {4, 0, 3, 9},
                                  {2, 2, 3, 9},  {2, 2, 8, 4},  {4, 0, 2, 10}, {2, 2, 8, 4}};
    for (UINT k = 0; k < 8; ++k)
        for (UINT i = 0; i < 4; ++i) w[k][i] = first[k][i];
    for (UINT k = 8; k < DIFFUSION_WEIGHT_SETS; ++k) {
        // For k = 8 this gives a = 1 + 41 % 4 = 2 and c = 2 + 25 % 6 = 3, so the set is {2, 2, 3,
        // 9}. The ahead weight never exceeds 10.
        BYTE a = static_cast<BYTE>(1 + (k * 5 + k / 8) % 4);   // 1..4 behind-below
        BYTE c = static_cast<BYTE>(2 + (k * 3 + k / 5) % 6);   // 2..7 below
        w[k] = {a, static_cast<BYTE>(4 - a), c, static_cast<BYTE>(12 - c)};
    }
    return w;
}
constexpr auto kWeights = MakeWeights();

constexpr LONG Clamp255(LONG v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// 64-bit products so that long axes cannot overflow.
LONG MulDiv64(LONG a, LONG b, LONG c) { return static_cast<LONG>(static_cast<LONGLONG>(a) * b / c); }

}  // namespace

LONG ToneCurve(LONG v, LONG bv)
{
    // The value indexes kToneTable, so it is clamped before the lookup as well as after the sum.
    v = Clamp255(v);
    // A bv of 128 is neutral, since 2 * 128 - 256 = 0. With it, v = 100 becomes 100 + 100 * 62 /
    // 100 = 162.
    return Clamp255(v + v * kToneTable[v] / 100 + 2 * bv - 256);
}

LONG MapComponent(LONG v, LONG bv, WORD mode)
{
    return mode == HALFTONE_MODE_DIFFUSION ? ToneCurve(v, bv) : Clamp255(v + 2 * bv - 256);
}

LONG HalftoneContrastGain(LONG contrast)
{
    // The solid fills' rule, so that an image prints like its colours filled.
    return ContrastGain(std::clamp<LONG>(contrast, 0, 100));
}

void BuildPaletteGrayTable(BYTE* table, UINT bits, const ULONG* colors, ULONG colorCount, LONG bv, LONG contrast,
                           WORD mode)
{
    UINT entries = 1u << bits;
    // A null colour list counts as zero colours, which leaves the whole table black before the
    // contrast step.
    ULONG n = colors ? std::min<ULONG>(colorCount, entries) : 0;
    for (UINT i = 0; i < entries; ++i) {
        if (i >= n) {
            table[i] = 0;
            continue;
        }
        // Red sits in the low byte here, while PixelGray finds blue first in 24 and 32-bit pixels.
        ULONG c = colors[i];
        LONG r = MapComponent(c & 0xFF, bv, mode), g = MapComponent((c >> 8) & 0xFF, bv, mode),
             b = MapComponent((c >> 16) & 0xFF, bv, mode);
        // The weights add up to 100 and are divided once after the sum, so white gives exactly 255
        // and the result always fits a byte.
        table[i] = static_cast<BYTE>((30 * r + 59 * g + 11 * b) / 100);
    }
    if (contrast == 50) return;
    LONG gain = HalftoneContrastGain(contrast);
    for (UINT i = 0; i < entries; ++i) table[i] = static_cast<BYTE>(Clamp255(ApplyContrast(table[i], bv, contrast, gain)));
}

void BuildComponentGrayTables(BYTE* red, BYTE* green, BYTE* blue, LONG bv, WORD mode)
{
    for (LONG v = 0; v < 256; ++v) {
        LONG m = MapComponent(v, bv, mode);
        // The three shares are truncated separately: 255 gives 76 + 150 + 28 = 254. The extra 1 on
        // red brings full white back to 255, the value TakeErrorBelow tests for to keep white
        // areas free of dots.
        red[v] = static_cast<BYTE>(m * 30 / 100 + (m == 255 ? 1 : 0));
        green[v] = static_cast<BYTE>(m * 59 / 100);
        blue[v] = static_cast<BYTE>(m * 11 / 100);
    }
}

// Indexed by the gray that DirectGray has already summed, so contrast acts on the finished gray
// and not on each component.
void BuildContrastTable(BYTE* table, LONG bv, LONG contrast)
{
    LONG gain = HalftoneContrastGain(contrast);
    for (LONG v = 0; v < 256; ++v)
        table[v] = static_cast<BYTE>(contrast == 50 ? v : Clamp255(ApplyContrast(v, bv, contrast, gain)));
}

// ---- pixels -----------------------------------------------------------

namespace {

// A contiguous mask inside 16 bits.
bool UsableMask(DWORD mask)
{
    // Zero has to be rejected first, because __builtin_ctz has no defined result for it.
    if (mask == 0 || mask > 0xFFFF) return false;
    DWORD shifted = mask >> __builtin_ctz(mask);
    // A run of ones plus 1 shares no bit with the run: 0x7C00 shifts to 0x1F, and 0x1F & 0x20 is
    // 0. A mask with a gap, such as 5, fails because 5 & 6 is 4.
    return (shifted & (shifted + 1)) == 0;
}

}  // namespace

void SourceBitFields(XLATEOBJ* xlate, DWORD masks[3])
{
    // The defaults are stored first, so every early return below leaves a complete, usable set;
    // the translation's fields replace all three or none.
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
    if (!xlate) return;
    ULONG given[3] = {0, 0, 0};
    if (XLATEOBJ_cGetPalette(xlate, XO_SRCBITFIELDS, 3, given) != 3) return;
    if (!UsableMask(given[0]) || !UsableMask(given[1]) || !UsableMask(given[2])) return;
    // Fields that share bits would mix two components, so such a set is refused as a whole.
    if ((given[0] & given[1]) || (given[0] & given[2]) || (given[1] & given[2])) return;
    for (int i = 0; i < 3; ++i) masks[i] = given[i];
}

void SetUpPixelDecoder(PixelDecoder* decoder, SURFOBJ* source, const BYTE* palette, const BYTE* red,
                       const BYTE* green, const BYTE* blue, const BYTE* contrast, const DWORD* masks)
{
    *decoder = {};
    // The decoder only borrows the bitmap's bits and the tables; they must stay alive as long as
    // it is used.
    decoder->Format = source->iBitmapFormat;
    decoder->Scan0 = static_cast<const BYTE*>(source->pvScan0);
    // The stride may be negative for a bottom-up bitmap, with Scan0 at its top row, so row y is
    // still Scan0 + y * Stride.
    decoder->Stride = source->lDelta;
    decoder->Palette = palette;
    decoder->Red = red;
    decoder->Green = green;
    decoder->Blue = blue;
    decoder->Contrast = contrast;
    // A 16-bit source needs masks, each of them nonzero: without them Max stays 0 and PixelGray
    // would divide by it.
    if (masks) {
        for (int i = 0; i < 3; ++i) {
            decoder->Masks[i] = masks[i];
            decoder->Shift[i] = static_cast<BYTE>(__builtin_ctz(masks[i]));
            // The largest value the field can hold, 31 for a five-bit one; PixelGray scales by it.
            decoder->Max[i] = masks[i] >> decoder->Shift[i];
        }
    }
}

namespace {

inline BYTE DirectGray(const PixelDecoder* d, BYTE r, BYTE g, BYTE b)
{
    LONG sum = d->Red[r] + d->Green[g] + d->Blue[b];
    // Holding the sum to 255 keeps the index inside the contrast table.
    sum = sum > 255 ? 255 : sum;
    return d->Contrast ? d->Contrast[sum] : static_cast<BYTE>(sum);
}

inline BYTE PixelGray(const PixelDecoder* d, const BYTE* row, LONG x)
{
    switch (d->Format) {
    // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
    case BMF_1BPP: return d->Palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
    // Even pixels are in the high half of the byte, odd ones in the low half.
    case BMF_4BPP: return d->Palette[(x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4];
    case BMF_8BPP: return d->Palette[row[x]];
    case BMF_16BPP: {
        DWORD v = static_cast<DWORD>(row[2 * x] | (row[2 * x + 1] << 8));
        BYTE c[3];
        // Stretches the field to 0..255 so that full intensity reaches 255 at any field width: of
        // 31 steps, 16 gives 131 and 31 gives 255.
        for (int i = 0; i < 3; ++i) c[i] = static_cast<BYTE>(((v & d->Masks[i]) >> d->Shift[i]) * 255 / d->Max[i]);
        return DirectGray(d, c[0], c[1], c[2]);
    }
    case BMF_24BPP: {
        const BYTE* p = row + 3 * x;
        return DirectGray(d, p[2], p[1], p[0]);
    }
    // Every remaining format is read as four-byte pixels, and the fourth byte is ignored.
    default: {
        const BYTE* p = row + 4 * x;
        return DirectGray(d, p[2], p[1], p[0]);
    }
    }
}

inline const BYTE* SourceRow(const PixelDecoder* d, LONG y)
{
    // Widened before the multiplication, so that on 64-bit builds a tall bitmap with a long stride
    // does not overflow a LONG.
    return d->Scan0 + static_cast<LONG_PTR>(y) * d->Stride;
}

}  // namespace

void ReadSourcePixels(const PixelDecoder* decoder, LONG y, const LONG* xs, LONG count, BYTE* gray)
{
    const BYTE* row = SourceRow(decoder, y);
    for (LONG i = 0; i < count; ++i) gray[i] = PixelGray(decoder, row, xs[i]);
}

void ReadSourceColumn(const PixelDecoder* decoder, LONG x, const LONG* ys, LONG count, BYTE* gray)
{
    for (LONG i = 0; i < count; ++i) gray[i] = PixelGray(decoder, SourceRow(decoder, ys[i]), x);
}

// ---- stretching -------------------------------------------------------

LONG BuildStretchTable(LONG longLength, LONG shortLength, LONG windowStart, LONG windowEnd, LONG* counts,
                       LONG* first)
{
    *first = 0;
    if (longLength <= 0 || shortLength <= 0 || windowEnd <= windowStart) return 0;
    auto groupStart = [&](LONG i) { return MulDiv64(i, longLength, shortLength); };
    // The division gives only an estimate because group starts are rounded down; the two loops
    // then settle on the last group starting at or before the window. With L = 10 and S = 3 the
    // groups start at 0, 3 and 6; the window [5, 8) begins in group 1 and yields the counts 1 and
    // 2.
    LONG i = MulDiv64(std::max<LONG>(windowStart, 0), shortLength, longLength);
    while (i + 1 < shortLength && groupStart(i + 1) <= windowStart) ++i;
    while (i > 0 && groupStart(i) > windowStart) --i;
    *first = i;
    LONG written = 0;
    for (; i < shortLength && groupStart(i) < windowEnd; ++i) {
        // Groups cut by a window edge count only their inside part. While the long length is at
        // least the short one no group is empty, so count r belongs to short element *first + r,
        // which BuildSampleMap relies on.
        LONG from = std::max(groupStart(i), windowStart), to = std::min(groupStart(i + 1), windowEnd);
        if (to > from) counts[written++] = to - from;
        else if (written == 0) ++*first;
    }
    return written;
}

BOOL BuildSampleMap(LONG sourceLength, LONG targetLength, LONG p, LONG q, BOOL mirrored, LONG* map)
{
    if (sourceLength <= 0 || targetLength <= 0 || p < 0 || q > targetLength || q <= p) return FALSE;
    LONG n = q - p, done = 0;
    // With 10 source and 4 target pixels, the targets show sources 0, 2, 5 and 7.
    if (targetLength < sourceLength) {
        // Each target pixel shows the first source pixel of its group.
        for (LONG o = p; o < q; ++o) map[done++] = MulDiv64(o, sourceLength, targetLength);
    } else if (targetLength > sourceLength) {
        // Each source pixel repeats over the target pixels of its group.
        LONG first = 0;
        // The counts fit into the caller's q - p entries because each run covers at least one
        // target pixel.
        LONG* counts = map;  // the runs are expanded from the back
        LONG runs = BuildStretchTable(targetLength, sourceLength, p, q, counts, &first);
        LONG total = 0;
        for (LONG r = 0; r < runs; ++r) total += counts[r];
        // Checked before expanding: the loop below writes exactly `total` entries, and a different
        // sum would leave gaps or run outside the map.
        if (total != n) return FALSE;
        LONG at = n;
        // Run r is written no lower than index r, since every earlier run holds at least one
        // pixel, so counts still to be read survive. For 3 source and 10 target pixels with [5,
        // 8), the counts {1, 2} from element 1 become {1, 2, 2}.
        for (LONG r = runs - 1; r >= 0; --r) {
            // Copied out first, because filling the run may overwrite its own count.
            LONG c = counts[r];
            for (LONG k = 0; k < c; ++k) map[--at] = first + r;
        }
        done = n;
    } else {
        for (LONG o = p; o < q; ++o) map[done++] = o;
    }
    if (mirrored)
        for (LONG i = 0; i < n; ++i) map[i] = sourceLength - 1 - map[i];
    return TRUE;
}

BOOL SourceWindow(LONG src, LONG fs, LONG dt, LONG p, LONG q, BOOL mirrored, LONG limit, LONG* start, LONG* end,
                  BOOL* empty)
{
    *empty = FALSE;
    // An axis without length is a success with nothing to draw; start and end are left unset, so
    // callers must look at *empty first.
    if (fs <= 0 || dt <= 0) {
        *empty = TRUE;
        return TRUE;
    }
    LONGLONG s, e;
    // When shrinking, both ends round down: fs = 10, dt = 4 and [1, 3) give the window [2, 7)
    // relative to src.
    if (dt < fs) {
        s = src + static_cast<LONGLONG>(p) * fs / dt;
        e = src + static_cast<LONGLONG>(fs) * q / dt;
    } else {
        LONGLONG next = static_cast<LONGLONG>(fs) * (p + 1);
        LONG i = p;
        // A target pixel that straddles a source boundary shows the later source pixel, in step
        // with BuildStretchTable. With fs = 3, dt = 10 and p = 3, 12 / 10 differs from 9 / 10, so
        // the start is taken from pixel 4 and becomes 1 instead of 0.
        if (next % dt != 0 && next / dt != static_cast<LONGLONG>(fs) * p / dt) i = p + 1;
        s = src + static_cast<LONGLONG>(i) * fs / dt;
        LONGLONG product = static_cast<LONGLONG>(fs) * q;
        // The end is exclusive and rounds up to take in a source pixel shown only in part: q = 8
        // in the same example gives 24 / 10, so 3.
        e = src + product / dt + (product % dt ? 1 : 0);
    }
    if (s < 0 || e < 0) return FALSE;
    if (mirrored) {
        // Reflects the window inside [src, src + fs), which swaps its ends: [2, 7) of 10 becomes
        // [3, 8). Both values are computed before either is replaced.
        LONGLONG flippedStart = 2LL * src + fs - e, flippedEnd = 2LL * src + fs - s;
        s = flippedStart;
        e = flippedEnd;
        if (s < 0 || e < 0) return FALSE;
    }
    // An empty window is widened to one source pixel, backwards if possible, else forwards within
    // the bitmap.
    if (s == e) {
        if (s - 1 >= 0) --s;
        else if (e + 1 <= limit) ++e;
        else *empty = TRUE;
    }
    *start = static_cast<LONG>(s);
    *end = static_cast<LONG>(e);
    return TRUE;
}

// ---- packing and diffusion --------------------------------------------

EdgeMasks MakeEdgeMasks(UINT leading, UINT trailing)
{
    EdgeMasks m;
    // Three leading bits give FirstNew 0x1F and FirstKeep 0xE0; two trailing bits give LastNew
    // 0xFC and LastKeep 0x03. A count that is a multiple of 8 makes the whole byte new.
    m.FirstNew = static_cast<BYTE>(0xFF >> (leading & 7));
    m.FirstKeep = static_cast<BYTE>(~m.FirstNew);
    m.LastNew = static_cast<BYTE>(0xFF << (trailing & 7));
    m.LastKeep = static_cast<BYTE>(~m.LastNew);
    return m;
}

void MergeEdges(BYTE* out, const BYTE* fresh, UINT bytes, const EdgeMasks& masks)
{
    if (bytes == 0) return;
    if (bytes == 1) {
        // One byte is both first and last, so only bits new under both masks are taken: 0x1F &
        // 0xFC = 0x1C.
        BYTE take = masks.FirstNew & masks.LastNew;
        out[0] = static_cast<BYTE>((out[0] & ~take) | (fresh[0] & take));
        return;
    }
    out[0] = static_cast<BYTE>((out[0] & masks.FirstKeep) | (fresh[0] & masks.FirstNew));
    // For two bytes the length is 0 and only the edges are merged.
    std::memcpy(out + 1, fresh + 1, bytes - 2);
    out[bytes - 1] = static_cast<BYTE>((out[bytes - 1] & masks.LastKeep) | (fresh[bytes - 1] & masks.LastNew));
}

namespace {

void PackThresholds(BYTE* out, const BYTE* gray, const BYTE* thresholds, LONG pixels, LONG size)
{
    // Bits are only ever set below, so the row must start out clear.
    std::memset(out, 0, static_cast<size_t>((pixels + 7) / 8));
    // The comparison is strict, so gray 255 never prints. The pattern starts at its first column
    // with gray[0], whatever the row's place on the sheet.
    for (LONG i = 0; i < pixels; ++i)
        if (gray[i] < thresholds[i % size]) out[i >> 3] |= static_cast<BYTE>(0x80 >> (i & 7));
}

}  // namespace

void PackThresholdRow(BYTE* out, const BYTE* gray, const BYTE* thresholds, LONG pixels)
{
    PackThresholds(out, gray, thresholds, pixels, 8);
}

void PackThresholdRow16(BYTE* out, const BYTE* gray, const BYTE* thresholds, LONG pixels)
{
    PackThresholds(out, gray, thresholds, pixels, 16);
}

const BYTE (*DiffusionWeights())[4]
{
    static BYTE table[DIFFUSION_WEIGHT_SETS][4];
    // The static initialiser runs on the first call only; later calls return the same table.
    static const bool filled = [] {
        for (UINT k = 0; k < DIFFUSION_WEIGHT_SETS; ++k)
            for (UINT i = 0; i < 4; ++i) table[k][i] = kWeights[k][i];
        return true;
    }();
    (void)filled;
    return table;
}

void DiffusionToneTable(BYTE* tone)
{
    for (int v = 0; v < 255; ++v) tone[v] = static_cast<BYTE>(v + 1);
    tone[255] = 255;
}

namespace {

// Step 1: the gray with the error left below it; then the error row starts
// afresh for the row below.
void TakeErrorBelow(const BYTE* gray, DiffusionWork* work)
{
    // Skips the left guard, so that index -1 and index Pixels are valid targets for Diffuse.
    SHORT* below = work->ErrorRow + 1;
    for (LONG i = 0; i < work->Pixels; ++i) {
        BYTE g = gray[i];
        LONG w = work->Tone[g] + below[i];
        // Pure black and pure white ignore the error from above, which keeps solid areas free of
        // stray dots; this also undoes the table's 0 to 1 step for black.
        if (g == 0 || w < 0) w = 0;
        else if (g == 255 || w >= 255) w = 255;
        work->Work[i] = static_cast<SHORT>(w);
    }
    // Must come after the whole row is read, and clears the guards too, since Diffuse adds to
    // these entries.
    std::memset(work->ErrorRow, 0, sizeof(SHORT) * static_cast<size_t>(work->Pixels + 2));
}

// Rounds to the nearest sixteenth share, halves downwards: 100 * 10 gives 62 and -100 * 10 gives
// -63.
inline SHORT Share(LONG f, BYTE weight) { return static_cast<SHORT>((f * weight + 7) >> 4); }

// Step 2 along the row in direction `step`; `behind`/`ahead` are the error
// row offsets of the neighbours below.
void Diffuse(BYTE* out, UINT weightStart, DiffusionWork* work, bool forward)
{
    std::memset(out, 0, static_cast<size_t>((work->Pixels + 7) / 8));
    SHORT* err = work->ErrorRow + 1;
    UINT set = weightStart % DIFFUSION_WEIGHT_SETS;
    LONG e = 0;
    LONG n = work->Pixels;
    for (LONG k = 0; k < n; ++k) {
        LONG i = forward ? k : n - 1 - k;
        LONG behind = forward ? i - 1 : i + 1, ahead = forward ? i + 1 : i - 1;
        // The error carried along the row stays within 79 either way (127 * 10 / 16), so a 255
        // pixel stays above 127 and a 0 pixel stays below it.
        e = static_cast<SHORT>(e + work->Work[i]);
        LONG f;
        // 127 prints black and leaves an error of 127; 128 stays white and leaves -127.
        if (e <= 127) {
            out[i >> 3] |= static_cast<BYTE>(0x80 >> (i & 7));
            f = e;
        } else {
            f = e - 255;
        }
        const BYTE* w = work->Weights[set];
        // At the row's ends one neighbour is a guard entry, which TakeErrorBelow never reads, so
        // error pushed over the edge is dropped.
        err[behind] = static_cast<SHORT>(err[behind] + Share(f, w[0]));
        err[ahead] = static_cast<SHORT>(err[ahead] + Share(f, w[1]));
        err[i] = static_cast<SHORT>(err[i] + Share(f, w[2]));
        e = Share(f, w[3]);
        // The set changes with every pixel in the direction of travel, and weightStart picks where
        // the row begins in the cycle.
        if (++set == DIFFUSION_WEIGHT_SETS) set = 0;
    }
}

}  // namespace

void DiffuseRowForward(BYTE* out, const BYTE* gray, UINT weightStart, DiffusionWork* work)
{
    // The order matters: the first step uses up and clears the error row that the second fills for
    // the next row.
    TakeErrorBelow(gray, work);
    Diffuse(out, weightStart, work, true);
}

void DiffuseRowBackward(BYTE* out, const BYTE* gray, UINT weightStart, DiffusionWork* work)
{
    TakeErrorBelow(gray, work);
    Diffuse(out, weightStart, work, false);
}

BOOL ErrorRowContinues(const SheetBandList* sheet, LONG left, LONG top, LONG width, LONG height)
{
    // Without an error row or an earlier halftone on the sheet there is nothing to carry on.
    if (!sheet || !sheet->ErrorRow || sheet->LastHalftoneWidth <= 0) return FALSE;
    if (left != sheet->LastHalftoneLeft || width != sheet->LastHalftoneWidth) return FALSE;
    // A last bitmap at top 100 with 8 rows is continued at top 108.
    if (top == sheet->LastHalftoneTop + sheet->LastHalftoneHeight) return TRUE;
    // Covers images sent bottom up one row at a time: top 99 continues a single row at 100.
    return height == 1 && sheet->LastHalftoneHeight == 1 && top + 1 == sheet->LastHalftoneTop;
}
