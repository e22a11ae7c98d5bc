// The driver's own halftoning of colour and gray sources into one-bit rows
// of the band lists: stretching, gray with the devmode's brightness and
// contrast, error diffusion or the halftone file's threshold matrices.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "band_lists.h"
#include "device_state.h"

// Halftones `sourceRect` of `source` into `target` under the clip object.
BOOL DriverHalftoneBlt(DeviceState* device, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL* target,
                       const RECTL* sourceRect, WORD id, BYTE rop);

constexpr WORD HALFTONE_MODE_DIFFUSION = 0;
constexpr WORD HALFTONE_MODE_SET1 = 1;
constexpr WORD HALFTONE_MODE_SET2 = 2;
constexpr DWORD COMPAT_NO_DIFFUSION = 0x40000;        // error diffusion drawn with pattern set 1
constexpr DWORD COMPAT_NO_TURNED_ROW = 0x4000000;     // single turned rows go the common way
constexpr LONG HALFTONE_INLINE_WIDTH_LIMIT = 33;      // narrower results go inline
constexpr LONG HALFTONE_REDUCTION_LIMIT = 256;
constexpr UINT DIFFUSION_WEIGHT_SETS = 200;

// Where the rows of one halftoned bitmap go: the band lists, or a test's
// recorder. Rows come top down, each in the buffer NextRow gave
// (zero-filled, at least (startBit + width + 7) / 8 bytes).
class HalftoneRowSink {
public:
    virtual ~HalftoneRowSink() = default;
    // `left` is the sheet x of the first row byte (visible left - startBit).
    virtual BOOL Begin(DeviceState* device, LONG left, LONG top, LONG width, LONG rows, BYTE startBit, WORD id,
                       BYTE rop, BOOL inlineForm) = 0;
    virtual BYTE* NextRow() = 0;
    virtual BOOL CommitRow() = 0;
    virtual BOOL End() = 0;
};

// The C library's generator unless a test gives its own (one draw a row).
using HalftoneRandom = int (*)();

// What a caller may put in place of the defaults; null members keep them.
struct HalftoneHooks {
    HalftoneRandom Random;
    HalftoneRowSink* Sink;        // rows of the common path
    HalftoneRowSink* TurnedRow;   // the single turned row (TurnedRowIntoBands)
};

// DriverHalftoneBlt with the caller's hooks (null: the defaults).
BOOL DriverHalftoneBltWith(DeviceState* device, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL* target,
                           const RECTL* sourceRect, WORD id, BYTE rop, const HalftoneHooks* hooks);

// One visible piece: `target` may be mirrored (right < left, bottom < top);
// `clipRect` (optional) limits it. `whole` is 1 when the piece is the whole
// call (no complex clip). TRUE when drawn or nothing is visible.
BOOL HalftoneBitmap(DeviceState* device, SURFOBJ* source, XLATEOBJ* xlate, const RECTL* target,
                    const RECTL* sourceRect, const RECTL* clipRect, WORD id, BYTE rop, WORD mode, BOOL whole,
                    const HalftoneHooks* hooks = nullptr);

// ---- gray -------------------------------------------------------------

// v + v * T[v] / 100 + 2 * bv - 256, held to 0..255.
LONG ToneCurve(LONG v, LONG bv);
// A colour component as mode `mode` maps it: the tone curve for error
// diffusion, the brightness offset alone for the threshold matrices.
LONG MapComponent(LONG v, LONG bv, WORD mode);
// The contrast gain of contrast `contrast` (0..100): `contrast` itself up to
// 50, 2500 / (100 - contrast) above; every source kind uses the same rule.
LONG HalftoneContrastGain(LONG contrast);

// Gray of each palette index (2^bits entries): only the translation's own
// entries are read; indices past them are black.
void BuildPaletteGrayTable(BYTE* table, UINT bits, const ULONG* colors, ULONG colorCount, LONG bv, LONG contrast,
                           WORD mode);
// Per component value the share of red, green and blue in the gray.
void BuildComponentGrayTables(BYTE* red, BYTE* green, BYTE* blue, LONG bv, WORD mode);
// Identity, then the contrast (unchanged at 50).
void BuildContrastTable(BYTE* table, LONG bv, LONG contrast);

// ---- pixels -----------------------------------------------------------

// The red, green and blue masks of a 16-bit source: the translation's own
// bit fields when it gives usable ones, else 5-5-5.
void SourceBitFields(XLATEOBJ* xlate, DWORD masks[3]);

// How pixels of one source become gray.
struct PixelDecoder {
    ULONG Format;       // BMF_1BPP .. BMF_32BPP
    const BYTE* Scan0;
    LONG Stride;
    const BYTE* Palette;  // 1, 4, 8 bits: gray of each index
    const BYTE* Red;      // 16, 24, 32 bits: component shares
    const BYTE* Green;
    const BYTE* Blue;
    const BYTE* Contrast;  // 16, 24, 32 bits: after the sum; null = none
    DWORD Masks[3];        // 16 bits
    BYTE Shift[3];
    DWORD Max[3];
};
// `masks` only for 16-bit sources.
void SetUpPixelDecoder(PixelDecoder* decoder, SURFOBJ* source, const BYTE* palette, const BYTE* red,
                       const BYTE* green, const BYTE* blue, const BYTE* contrast, const DWORD* masks);
// Gray of pixels (xs[i], y) or, for a column, (x, ys[i]); every coordinate
// lies inside the bitmap.
void ReadSourcePixels(const PixelDecoder* decoder, LONG y, const LONG* xs, LONG count, BYTE* gray);
void ReadSourceColumn(const PixelDecoder* decoder, LONG x, const LONG* ys, LONG count, BYTE* gray);

// ---- stretching -------------------------------------------------------

// Short element i covers long elements [i * L / S, (i + 1) * L / S); for
// each short element meeting the long window [windowStart, windowEnd) in
// order from `first`, the number of its long elements inside the window.
// Returns how many short elements were written.
LONG BuildStretchTable(LONG longLength, LONG shortLength, LONG windowStart, LONG windowEnd, LONG* counts,
                       LONG* first);
// For target pixels [p, q) of a target of `targetLength` drawn from a source
// of `sourceLength`, the source element (from 0) each one shows; mirrored
// axes count the source from its far end. FALSE when the lengths are not
// positive or the table does not cover the pixels.
BOOL BuildSampleMap(LONG sourceLength, LONG targetLength, LONG p, LONG q, BOOL mirrored, LONG* map);

// The source window of one axis: src, source length fs, target length dt,
// visible part [p, q) of the target; `limit` the bitmap's extent. Returns
// FALSE when negative, sets *empty when nothing is to be drawn.
BOOL SourceWindow(LONG src, LONG fs, LONG dt, LONG p, LONG q, BOOL mirrored, LONG limit, LONG* start, LONG* end,
                  BOOL* empty);

// ---- packing and diffusion --------------------------------------------

struct EdgeMasks {
    BYTE FirstNew, FirstKeep;  // first byte: the bits from N on are new
    BYTE LastNew, LastKeep;    // last byte: the bits before the trailing O
};
EdgeMasks MakeEdgeMasks(UINT leading, UINT trailing);
// Merges the new first and last bytes of a row of `bytes` bytes into `out`
// (which holds the previous content); the middle is copied.
void MergeEdges(BYTE* out, const BYTE* fresh, UINT bytes, const EdgeMasks& masks);

// Bits where gray < threshold, threshold column = pixel index mod 8 / 16.
void PackThresholdRow(BYTE* out, const BYTE* gray, const BYTE* thresholds, LONG pixels);
void PackThresholdRow16(BYTE* out, const BYTE* gray, const BYTE* thresholds, LONG pixels);

// The weights (behind-below, ahead-below, below, ahead) in sixteenths.
const BYTE (*DiffusionWeights())[4];

// One row's error diffusion: gray in, bits out (1 = black), the error row
// (pixels + 2 entries, a guard at each end) carried to the next row.
struct DiffusionWork {
    const BYTE (*Weights)[4];
    const BYTE* Tone;  // D[v]
    SHORT* ErrorRow;   // Pixels + 2
    SHORT* Work;       // Pixels: the row's values with the error below
    LONG Pixels;
};
void DiffusionToneTable(BYTE* tone);
void DiffuseRowForward(BYTE* out, const BYTE* gray, UINT weightStart, DiffusionWork* work);
void DiffuseRowBackward(BYTE* out, const BYTE* gray, UINT weightStart, DiffusionWork* work);

// TRUE when the bitmap continues the last one halftoned on the sheet: same
// left and width, starting right below it, or one row right above a
// one-row bitmap.
BOOL ErrorRowContinues(const SheetBandList* sheet, LONG left, LONG top, LONG width, LONG height);
