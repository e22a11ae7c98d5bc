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

// A BMF_1BPP source whose translation is exactly {0x000000, 0xFFFFFF}.
BOOL IsMonoSource(SURFOBJ* source, XLATEOBJ* xlate);

// `blit` 1: bits of a bit-block transfer (0 = black, inverted into the
// bands, limited to the bitmap and the page); 0: glyph bits (1 = ink).
BOOL ClipBitmapIntoBands(DeviceState* device, const BitmapView* bitmap, CLIPOBJ* clip, XLATEOBJ* xlate,
                         const RECTL* target, const POINTL* source, WORD id, BYTE rop, BOOL blit);
BOOL BitmapIntoBands(DeviceState* device, const BitmapView* bitmap, const RECTL* target, const POINTL* source,
                     WORD id, BYTE rop, BOOL blit);
// One row of `width` bits from `startBit` of `bits`, drawn at (x, y) of a
// turned page: a column per band.
BOOL TurnedRowIntoBands(DeviceState* device, const BYTE* bits, BYTE startBit, LONG x, LONG y, LONG width);

// Writes a packed bitmap (1 = black) row by row into the bands it crosses:
// inline rows, or a bitmap object per band.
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
    LONG BandRowsLeft;
    WORD Band;
    BandDisplayList* List;
    BitmapObject* Object;
    BYTE* Row;  // where the caller writes the next row
    BOOL Failed;
};

BOOL BeginBandBitmap(BandBitmapWriter* writer, DeviceState* device, LONG left, LONG top, LONG width, LONG rows,
                     BYTE startBit, WORD id, BYTE rop, BOOL inlineForm);
// The buffer of the next row (RowBytes, zero-filled); NULL after a failure.
BYTE* NextBandBitmapRow(BandBitmapWriter* writer);
// Hands the row written into the last buffer to its band.
BOOL CommitBandBitmapRow(BandBitmapWriter* writer);
// Ends the bitmap; FALSE when any row could not be placed.
BOOL EndBandBitmap(BandBitmapWriter* writer);
