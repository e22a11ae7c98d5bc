// One-bit bitmaps into the band display lists: cut into bands, clipped,
// turned for a page across the sheet, as inline rows, bitmap objects or bit
// columns. Bit-block transfers, glyphs and driver halftoning all end here.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "band_lists.h"
#include "device_state.h"

// A one-bit bitmap as it lies in memory.
struct BitmapView {
    LONG Width;
    LONG Height;
    const BYTE* Scan0;  // first scan line
    LONG Stride;        // bytes from one scan line to the next
};

// Bits per pixel of an uncompressed BMF_ format, 0 for any other.
UINT BitsPerPixelOfFormat(ULONG format);

// A BMF_1BPP source whose translation is exactly {0x000000, 0xFFFFFF}.
BOOL IsMonoSource(SURFOBJ* source, XLATEOBJ* xlate);

// `blit` 1: bits of a bit-block transfer (0 = black, inverted into the
// bands, limited to the bitmap and the page); 0: glyph bits (1 = ink).
// Without a clip object (or a trivial one) the whole target is drawn;
// DC_RECT and DC_COMPLEX draw the parts inside each clip rectangle; FALSE for
// missing arguments, other clip kinds and rows that could not be placed.
BOOL ClipBitmapIntoBands(DeviceState* device, const BitmapView* bitmap, CLIPOBJ* clip, XLATEOBJ* xlate,
                         const RECTL* target, const POINTL* source, WORD id, BYTE rop, BOOL blit);
// The same after clipping: the target's size from the source point on.
BOOL BitmapIntoBands(DeviceState* device, const BitmapView* bitmap, const RECTL* target, const POINTL* source,
                     WORD id, BYTE rop, BOOL blit);
// One row of `width` bits from `startBit` of `bits` (1 = black), drawn at
// page (x, y) of a turned page: pixel x + i lands on sheet row E - 1 - x - i
// of column y, as a column command per band (ROP 0xCC, black pattern).
BOOL TurnedRowIntoBands(DeviceState* device, const BYTE* bits, BYTE startBit, LONG x, LONG y, LONG width);

// Eight pixel columns into eight rows: for the byte at `column` of `rows`
// scan lines `stride` apart, turned row k (k = 0..7) collects bit 1 << k of
// each scan line, the first scan line in the most significant bit; the rows
// lie `turnedStride` bytes apart, each (rows + 7) / 8 bytes.
void TransposeByteColumn(const BYTE* column, LONG stride, LONG rows, BYTE* turned, DWORD turnedStride);

// Writes a packed bitmap (1 = black) row by row into the bands it crosses:
// inline rows, or a bitmap object per band. The rows are sheet rows of the
// current page (the slot's y offset is added as the band lists add it);
// rows that fall outside the sheet are taken and dropped.
//
//   BandBitmapWriter w;
//   if (!BeginBandBitmap(&w, device, left, top, width, rows, startBit, id, rop, inlineForm)) fail;
//   while (BYTE* row = NextBandBitmapRow(&w)) { fill w.RowBytes bytes; CommitBandBitmapRow(&w); }
//   ok = EndBandBitmap(&w);
struct BandBitmapWriter {
    DeviceState* Device;
    SheetBandList* Sheet;
    LONG Left;  // of the first row byte (the visible left less StartBit)
    LONG Top;
    LONG Width;  // visible pixels
    LONG Rows;
    BYTE StartBit;
    WORD Id;
    BYTE Rop;
    BOOL Inline;
    DWORD RowBytes;  // 4 * ((StartBit + Width + 31) / 32)
    LONG RowsDone;
    LONG BandRowsLeft;  // rows of the current band part still to come
    WORD Band;
    BandDisplayList* List;
    BitmapObject* Object;
    BYTE* Row;  // where the caller writes the next row
    BOOL Failed;
    // The band part under way: its first row (of the bitmap) and rows.
    LONG PartFirst;
    LONG PartRows;
    BYTE* PartBuffer;    // inline rows of the part, from the device heap
    LONG PartCapacity;   // rows the part buffer holds
    BYTE* Discard;       // a row that falls outside the sheet
    BOOL RowDropped;     // the last row handed out is dropped
};

// FALSE (nothing to write) without device, sheet or page object table, after
// a device failure, or for a width above 0xFFFF; an empty bitmap begins and
// ends at once.
BOOL BeginBandBitmap(BandBitmapWriter* writer, DeviceState* device, LONG left, LONG top, LONG width, LONG rows,
                     BYTE startBit, WORD id, BYTE rop, BOOL inlineForm);
// The buffer of the next row (RowBytes, zero-filled); NULL after the last
// row or a failure.
BYTE* NextBandBitmapRow(BandBitmapWriter* writer);
// Hands the row written into the last buffer to its band (bits before the
// start bit and after the width are cleared).
BOOL CommitBandBitmapRow(BandBitmapWriter* writer);
// Ends the bitmap; FALSE when any row could not be placed. Rows not written
// are left out.
BOOL EndBandBitmap(BandBitmapWriter* writer);
