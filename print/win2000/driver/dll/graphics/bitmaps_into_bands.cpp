// One-bit bitmaps into the band lists: the row writer that every bitmap goes
// through, clipping, the quarter turn and single turned rows.
#include "bitmaps_into_bands.h"

#include <algorithm>
#include <cstring>

#include "brushes.h"
#include "page_objects.h"
#include "path_drawing.h"
#include "raster_geometry.h"

namespace {

// What an inline bitmap or an object reference costs in the opcode and
// operand streams at most (position, ROP and pattern, the command).
constexpr DWORD kCommandBytes = 48;
// Rows of one inline command stay well inside a list's 0xFC00 bytes.
constexpr DWORD kInlineCommandBytes = 0xC000;
// A column command: position, opcode, start bit, count operand.
constexpr DWORD kColumnCommandBytes = 32;
constexpr BYTE kTurnedRowRop = 0xCC;
constexpr LONG kMaxBitmapWidth = 0xFFFF;
// Inline bitmaps up to this size (a glyph, say) are built on the stack.
constexpr DWORD kSmallInlineBytes = 2048;

DWORD RowBytesOf(BYTE startBit, LONG width) { return 4 * ((static_cast<DWORD>(startBit) + width + 31) / 32); }

LONG SlotY(const SheetBandList* sheet) { return (sheet->SlotFlags & SLOT_ADD_Y) ? sheet->SlotY : 0; }

// The sheet row of bitmap row `i`.
LONG SheetRowOf(const BandBitmapWriter* w, LONG i) { return w->Top + i + SlotY(w->Sheet); }

bool RowOnSheet(const SheetBandList* sheet, LONG sheetRow) { return sheetRow >= 0 && sheetRow < sheet->Rows; }

void* Alloc(DeviceState* device, SIZE_T bytes) { return AllocDeviceMemory(device->Heap, bytes, device); }
void Free(DeviceState* device, void* block)
{
    if (block) HeapFree(device->Heap, 0, block);
}

// Keeps only the bits [startBit, startBit + width) of a row.
void MaskRow(BYTE* row, DWORD rowBytes, BYTE startBit, LONG width)
{
    row[0] &= static_cast<BYTE>(0xFF >> startBit);
    DWORD end = static_cast<DWORD>(startBit) + static_cast<DWORD>(width);
    DWORD lastByte = (end - 1) / 8;
    if (end % 8) row[lastByte] &= static_cast<BYTE>(0xFF << (8 - end % 8));
    for (DWORD b = lastByte + 1; b < rowBytes; ++b) row[b] = 0;
}

// Pattern ids go to the list as the table numbers them; asked per band
// part so that a restart of the numbering cannot leave a stale number.
WORD ListPatternOf(BandBitmapWriter* w)
{
    WORD number = PatternNumber(w->Device->PageObjects, w->Id);
    return number ? number : PATTERN_ID_BLACK;
}

// Inline: the rows of the part so far go out as one command with its data.
BOOL EmitInlinePart(BandBitmapWriter* w, LONG rows)
{
    if (rows <= 0) return TRUE;
    DWORD words = static_cast<DWORD>(rows) * (w->RowBytes / 4);
    if (EnsureRoom(w->Device->PageObjects, 1) && w->Device->AbortFlag) return FALSE;
    WORD pattern = ListPatternOf(w);
    BandDisplayList* list = BandListWithRoom(w->Sheet, w->Band, words * 4 + kCommandBytes);
    if (!list) return FALSE;
    // The data goes in with its command or not at all.
    if (!GrowStream(&list->Data, static_cast<DWORD>(list->Data.Used) + words)) {
        w->Device->AbortFlag = 1;
        return FALSE;
    }
    LONG top = w->Top + w->PartFirst;
    if (!SetRopAndPattern(list, w->Rop, pattern) ||
        !EmitInlineBitmap(list, w->StartBit, static_cast<WORD>(rows), static_cast<WORD>(w->Width), w->Left, top))
        return FALSE;
    return AppendData(list, w->PartBuffer, words);
}

// Object form: the part's bitmap object, drawn by its band; the caller
// then fills its rows.
BOOL StartObjectPart(BandBitmapWriter* w)
{
    PageObjectTable* table = w->Device->PageObjects;
    // Room for the pattern and the object, so that neither restarts the
    // numbering under the other.
    EnsureRoom(table, 2);
    if (w->Device->AbortFlag) return FALSE;
    WORD pattern = ListPatternOf(w);
    BandDisplayList* list = BandListWithRoom(w->Sheet, w->Band, kCommandBytes);
    if (!list) return FALSE;
    BitmapObject* object =
        NewTableBitmap(table, w->StartBit, static_cast<WORD>(w->Width), static_cast<WORD>(w->PartRows), w->Band);
    if (!object || !object->Data) return FALSE;
    WORD number = static_cast<WORD>(object->Common.Identifier & 0xFFFF);
    CountObjectInList(list, object->DataSize);
    if (!SetRopAndPattern(list, w->Rop, pattern) ||
        !EmitDrawObject(list, w->Left, w->Top + w->PartFirst, number))
        return FALSE;
    w->Object = object;
    w->List = list;
    return TRUE;
}

BOOL StartPart(BandBitmapWriter* w, LONG sheetRow)
{
    SheetBandList* sheet = w->Sheet;
    w->Band = static_cast<WORD>(sheetRow / sheet->BandHeight);
    LONG bandEnd = (static_cast<LONG>(w->Band) + 1) * sheet->BandHeight;
    bandEnd = std::min<LONG>(bandEnd, sheet->Rows);
    LONG rows = std::min(w->Rows - w->RowsDone, bandEnd - sheetRow);
    w->PartFirst = w->RowsDone;
    w->Object = nullptr;
    if (w->Inline) {
        LONG most = std::max<LONG>(1, static_cast<LONG>(kInlineCommandBytes / w->RowBytes));
        rows = std::min(rows, most);
        if (rows > w->PartCapacity) {
            Free(w->Device, w->PartBuffer);
            w->PartBuffer = static_cast<BYTE*>(Alloc(w->Device, static_cast<SIZE_T>(rows) * w->RowBytes));
            w->PartCapacity = w->PartBuffer ? rows : 0;
            if (!w->PartBuffer) return FALSE;
        } else {
            std::memset(w->PartBuffer, 0, static_cast<size_t>(rows) * w->RowBytes);
        }
        w->PartRows = rows;
        w->BandRowsLeft = rows;
        return TRUE;
    }
    w->PartRows = rows;
    w->BandRowsLeft = rows;
    return StartObjectPart(w);
}

void Fail(BandBitmapWriter* w)
{
    w->Failed = TRUE;
    w->Row = nullptr;
}

}  // namespace

BOOL BeginBandBitmap(BandBitmapWriter* writer, DeviceState* device, LONG left, LONG top, LONG width, LONG rows,
                     BYTE startBit, WORD id, BYTE rop, BOOL inlineForm)
{
    if (!writer) return FALSE;
    *writer = {};
    writer->Failed = TRUE;
    if (!device || !device->SheetBands || !device->PageObjects || device->AbortFlag) return FALSE;
    if (startBit > 7 || width > kMaxBitmapWidth || rows > 0xFFFF || !device->SheetBands->BandHeight) return FALSE;
    writer->Device = device;
    writer->Sheet = device->SheetBands;
    writer->Left = left;
    writer->Top = top;
    writer->Width = std::max<LONG>(width, 0);
    writer->Rows = width > 0 ? std::max<LONG>(rows, 0) : 0;
    writer->StartBit = startBit;
    writer->Id = id;
    writer->Rop = rop;
    writer->Inline = inlineForm;
    writer->RowBytes = RowBytesOf(startBit, writer->Width);
    writer->Failed = FALSE;
    return TRUE;
}

BYTE* NextBandBitmapRow(BandBitmapWriter* w)
{
    if (!w || w->Failed || w->RowsDone >= w->Rows) return nullptr;
    if (w->Row) return w->Row;  // handed out and not committed yet
    LONG sheetRow = SheetRowOf(w, w->RowsDone);
    w->RowDropped = !RowOnSheet(w->Sheet, sheetRow);
    if (w->RowDropped) {
        if (!w->Discard) w->Discard = static_cast<BYTE*>(Alloc(w->Device, w->RowBytes));
        if (!w->Discard) {
            Fail(w);
            return nullptr;
        }
        std::memset(w->Discard, 0, w->RowBytes);
        w->Row = w->Discard;
        return w->Row;
    }
    if (w->BandRowsLeft == 0 && !StartPart(w, sheetRow)) {
        Fail(w);
        return nullptr;
    }
    LONG index = w->RowsDone - w->PartFirst;
    w->Row = w->Inline ? w->PartBuffer + static_cast<size_t>(index) * w->RowBytes
                       : w->Object->Data + static_cast<size_t>(index) * w->Object->BytesPerRow;
    return w->Row;
}

BOOL CommitBandBitmapRow(BandBitmapWriter* w)
{
    if (!w || w->Failed || !w->Row) return FALSE;
    BYTE* row = w->Row;
    w->Row = nullptr;
    ++w->RowsDone;
    if (w->RowDropped) return TRUE;
    MaskRow(row, w->RowBytes, w->StartBit, w->Width);
    if (--w->BandRowsLeft > 0) return TRUE;
    if (w->Inline && !EmitInlinePart(w, w->PartRows)) {
        Fail(w);
        return FALSE;
    }
    return TRUE;
}

BOOL EndBandBitmap(BandBitmapWriter* w)
{
    if (!w) return FALSE;
    BOOL ok = !w->Failed;
    if (ok && w->BandRowsLeft > 0) {
        // A bitmap ended early: only the rows written go out.
        LONG written = w->PartRows - w->BandRowsLeft;
        if (w->Inline) {
            ok = EmitInlinePart(w, written);
        } else if (w->Object) {
            w->Object->Rows = static_cast<WORD>(written);
            w->Object->DataSize = static_cast<WORD>(written * w->Object->BytesPerRow);
        }
        w->BandRowsLeft = 0;
    }
    if (w->Device) {
        Free(w->Device, w->PartBuffer);
        Free(w->Device, w->Discard);
    }
    w->PartBuffer = nullptr;
    w->Discard = nullptr;
    w->PartCapacity = 0;
    w->Row = nullptr;
    w->Failed = TRUE;  // a writer is used once
    return ok;
}

UINT BitsPerPixelOfFormat(ULONG format)
{
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

BOOL IsMonoSource(SURFOBJ* source, XLATEOBJ* xlate)
{
    if (!source || source->iBitmapFormat != BMF_1BPP || !xlate) return FALSE;
    if (!(xlate->flXlate & XO_TABLE) || xlate->cEntries != 2 || !xlate->pulXlate) return FALSE;
    return xlate->pulXlate[0] == 0x000000 && xlate->pulXlate[1] == 0xFFFFFF;
}

void TransposeByteColumn(const BYTE* column, LONG stride, LONG rows, BYTE* turned, DWORD turnedStride)
{
    DWORD bytes = (static_cast<DWORD>(std::max<LONG>(rows, 0)) + 7) / 8;
    for (int k = 0; k < 8; ++k) std::memset(turned + k * turnedStride, 0, bytes);
    for (LONG j = 0; j < rows; ++j) {
        BYTE b = column[static_cast<ptrdiff_t>(j) * stride];
        if (!b) continue;
        BYTE bit = static_cast<BYTE>(0x80 >> (j & 7));
        DWORD at = static_cast<DWORD>(j) / 8;
        for (int k = 0; k < 8; ++k)
            if (b & (1 << k)) turned[k * turnedStride + at] |= bit;
    }
}

BOOL TurnedRowIntoBands(DeviceState* device, const BYTE* bits, BYTE startBit, LONG x, LONG y, LONG width)
{
    if (!device || !bits || startBit > 7 || !device->SheetBands || !device->PageObjects || device->AbortFlag)
        return FALSE;
    SheetBandList* sheet = device->SheetBands;
    if (!sheet->BandHeight) return FALSE;
    const LONG E = device->TurnLength;
    const LONG yoff = SlotY(sheet);
    LONG i = 0;
    while (i < width) {
        // Pixel x + i goes to row E - 1 - x - i: the column runs upward.
        LONG row = E - 1 - x - i;
        LONG sheetRow = row + yoff;
        if (sheetRow >= sheet->Rows) {
            i += sheetRow - sheet->Rows + 1;
            continue;
        }
        if (sheetRow < 0) break;
        WORD band = static_cast<WORD>(sheetRow / sheet->BandHeight);
        LONG bandFirst = static_cast<LONG>(band) * sheet->BandHeight;
        LONG count = std::min(width - i, sheetRow - bandFirst + 1);
        DWORD bit = static_cast<DWORD>(startBit) + static_cast<DWORD>(i);
        BYTE start = static_cast<BYTE>(bit % 8);
        DWORD bytes = (start + static_cast<DWORD>(count) + 7) / 8;
        BandDisplayList* list = BandListWithRoom(sheet, band, bytes + kColumnCommandBytes);
        if (!list || !SetRopAndPattern(list, kTurnedRowRop, PATTERN_ID_BLACK) ||
            !EmitBitColumn(list, start, static_cast<WORD>(count), y, row, bits + bit / 8))
            return FALSE;
        i += count;
    }
    return TRUE;
}

namespace {

// One scan line's bits from the source point, inverted for blits (their
// 0 is black), into `row`.
void CopySourceRow(const BitmapView* bitmap, LONG sx, LONG sy, LONG width, BOOL blit, BYTE* row)
{
    const BYTE* from = bitmap->Scan0 + static_cast<ptrdiff_t>(sy) * bitmap->Stride + sx / 8;
    DWORD bytes = (static_cast<DWORD>(sx % 8) + static_cast<DWORD>(width) + 7) / 8;
    if (blit) {
        for (DWORD b = 0; b < bytes; ++b) row[b] = static_cast<BYTE>(~from[b]);
    } else if (bytes <= 16) {
        for (DWORD b = 0; b < bytes; ++b) row[b] = from[b];  // glyph rows: no library call
    } else {
        std::memcpy(row, from, bytes);
    }
}

// The quarter turn: source (x, y) goes to sheet (y, E - 1 - x). Turned row
// r is source column width - 1 - r, taken eight columns at a time.
BOOL TurnedBitmapIntoBands(DeviceState* device, const BitmapView* bitmap, LONG left, LONG top, LONG width,
                           LONG height, LONG sx, LONG sy, WORD id, BYTE rop, BOOL blit)
{
    const LONG E = device->TurnLength;
    DWORD turnedBytes = (static_cast<DWORD>(height) + 7) / 8;
    auto* turned = static_cast<BYTE*>(Alloc(device, 8 * static_cast<SIZE_T>(turnedBytes)));
    if (!turned) return FALSE;
    BandBitmapWriter w;
    BOOL ok = BeginBandBitmap(&w, device, top, E - (left + width), height, width, 0, id, rop, height <= 32);
    LONG firstByte = sx / 8, lastByte = (sx + width - 1) / 8;
    for (LONG b = lastByte; ok && b >= firstByte; --b) {
        TransposeByteColumn(bitmap->Scan0 + static_cast<ptrdiff_t>(sy) * bitmap->Stride + b, bitmap->Stride, height,
                            turned, turnedBytes);
        for (int p = 7; ok && p >= 0; --p) {
            LONG column = b * 8 + p;
            if (column < sx || column >= sx + width) continue;
            BYTE* row = NextBandBitmapRow(&w);
            if (!row) {
                ok = FALSE;
                break;
            }
            const BYTE* from = turned + (7 - p) * turnedBytes;
            if (blit) {
                for (DWORD k = 0; k < turnedBytes; ++k) row[k] = static_cast<BYTE>(~from[k]);
            } else {
                std::memcpy(row, from, turnedBytes);
            }
            ok = CommitBandBitmapRow(&w);
        }
    }
    ok = EndBandBitmap(&w) && ok;
    Free(device, turned);
    return ok;
}

}  // namespace

BOOL BitmapIntoBands(DeviceState* device, const BitmapView* bitmap, const RECTL* target, const POINTL* source,
                     WORD id, BYTE rop, BOOL blit)
{
    if (!device || !bitmap || !target || !bitmap->Scan0) return FALSE;
    if (!device->SheetBands || !device->PageObjects || device->AbortFlag) return FALSE;
    LONG left = target->left, top = target->top;
    LONG width = target->right - target->left, height = target->bottom - target->top;
    LONG sx = source ? source->x : 0, sy = source ? source->y : 0;
    // Never read outside the bitmap: a source point before it moves the
    // target along, and the size stops at its edges.
    if (sx < 0) {
        left -= sx;
        width += sx;
        sx = 0;
    }
    if (sy < 0) {
        top -= sy;
        height += sy;
        sy = 0;
    }
    width = std::min(width, bitmap->Width - sx);
    height = std::min(height, bitmap->Height - sy);
    if (width <= 0 || height <= 0) return TRUE;
    if (blit) {
        // Blits are page coordinates: clipped to the page's surface.
        const LONG W = device->DocumentPaper.PrintableWidth, H = device->DocumentPaper.PrintableLength;
        if (left + width <= 0 || top + height <= 0 || left >= W || top >= H) return TRUE;
        if (left < 0) {
            sx -= left;
            width += left;
            left = 0;
        }
        if (top < 0) {
            sy -= top;
            height += top;
            top = 0;
        }
        width = std::min(width, W - left);
        height = std::min(height, H - top);
    }
    if (width > kMaxBitmapWidth || height > 0xFFFF) return FALSE;
    SheetBandList* sheet = device->SheetBands;
    // Room for a bitmap object and a pattern per band, so that the
    // numbering does not restart half-way through the bitmap.
    EnsureRoom(device->PageObjects, static_cast<WORD>(2 * sheet->BandCount + 2));
    if (device->AbortFlag) return FALSE;

    if (device->Turned && blit) {
        if (height == 1 && rop == kTurnedRowRop) {
            DWORD bytes = (static_cast<DWORD>(sx % 8) + static_cast<DWORD>(width) + 7) / 8;
            BYTE* row = bytes <= sizeof(device->RowScratch) ? device->RowScratch
                                                            : static_cast<BYTE*>(Alloc(device, bytes));
            if (!row) return FALSE;
            CopySourceRow(bitmap, sx, sy, width, blit, row);
            BOOL ok = TurnedRowIntoBands(device, row, static_cast<BYTE>(sx % 8), left, top, width);
            if (row != device->RowScratch) Free(device, row);
            return ok;
        }
        return TurnedBitmapIntoBands(device, bitmap, left, top, width, height, sx, sy, id, rop, blit);
    }

    BYTE m = static_cast<BYTE>(sx % 8);
    LONG firstBand = (top + SlotY(sheet)) / sheet->BandHeight;
    LONG lastBand = (top + height - 1 + SlotY(sheet)) / sheet->BandHeight;
    BOOL inlineForm = height == 1 || width <= 32 || (!blit && lastBand - firstBand < 2);
    LONG sheetTop = top + SlotY(sheet);
    DWORD rowBytes = RowBytesOf(m, width);
    if (inlineForm && sheetTop >= 0 && sheetTop + height <= sheet->Rows &&
        static_cast<DWORD>(height) * rowBytes <= kSmallInlineBytes) {
        // Every row on the sheet: the parts the writer would emit, one per
        // band, with their rows built on the stack instead of its heap buffer.
        BYTE rows[kSmallInlineBytes];
        BandBitmapWriter w{};
        w.Device = device;
        w.Sheet = sheet;
        w.Left = left - m;
        w.Top = top;
        w.Width = width;
        w.Rows = height;
        w.StartBit = m;
        w.Id = id;
        w.Rop = rop;
        w.Inline = TRUE;
        w.RowBytes = rowBytes;
        w.PartBuffer = rows;
        for (LONG done = 0; done < height;) {
            LONG sheetRow = sheetTop + done;
            w.Band = static_cast<WORD>(sheetRow / sheet->BandHeight);
            LONG bandEnd = std::min<LONG>((static_cast<LONG>(w.Band) + 1) * sheet->BandHeight, sheet->Rows);
            LONG part = std::min(height - done, bandEnd - sheetRow);
            for (LONG j = 0; j < part; ++j) {
                BYTE* row = rows + static_cast<size_t>(j) * rowBytes;
                CopySourceRow(bitmap, sx, sy + done + j, width, blit, row);
                MaskRow(row, rowBytes, m, width);
            }
            w.PartFirst = done;
            if (!EmitInlinePart(&w, part)) return FALSE;
            done += part;
        }
        return TRUE;
    }
    BandBitmapWriter w;
    BOOL ok = BeginBandBitmap(&w, device, left - m, top, width, height, m, id, rop, inlineForm);
    for (LONG j = 0; ok && j < height; ++j) {
        BYTE* row = NextBandBitmapRow(&w);
        if (!row) {
            ok = FALSE;
            break;
        }
        CopySourceRow(bitmap, sx, sy + j, width, blit, row);
        ok = CommitBandBitmapRow(&w);
    }
    return EndBandBitmap(&w) && ok;
}

BOOL ClipBitmapIntoBands(DeviceState* device, const BitmapView* bitmap, CLIPOBJ* clip, XLATEOBJ* xlate,
                         const RECTL* target, const POINTL* source, WORD id, BYTE rop, BOOL blit)
{
    (void)xlate;  // the caller has judged the source by it
    if (!device || !bitmap || !target || !bitmap->Scan0) return FALSE;
    POINTL from = source ? *source : POINTL{0, 0};
    RECTL bounds{};
    BYTE kind = clip ? GetClipKind(clip, &bounds) : CLIP_KIND_TRIVIAL;
    if (kind == CLIP_KIND_TRIVIAL) return BitmapIntoBands(device, bitmap, target, &from, id, rop, blit);
    auto part = [&](RECTL r) -> BOOL {
        // Glyphs come turned already; their clip is a page rectangle.
        if (!blit && device->Turned) TurnRect(device, &r);
        POINTL moved = from;
        if (r.left > target->left) moved.x += r.left - target->left;
        if (r.top > target->top) moved.y += r.top - target->top;
        RECTL visible;
        if (!IntersectRects(&visible, target, &r)) return TRUE;
        return BitmapIntoBands(device, bitmap, &visible, &moved, id, rop, blit);
    };
    if (kind == CLIP_KIND_RECT) return part(bounds);
    if (kind == CLIP_KIND_COMPLEX) return ForEachClipRect(clip, part);
    return FALSE;
}
