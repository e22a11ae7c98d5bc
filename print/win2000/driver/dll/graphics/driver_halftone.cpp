// The driver halftoning of a bit-block transfer: the clip pieces, the
// geometry of each piece (page, mirroring, stretching, turning) and the row
// pipeline from source pixels to packed rows in the band lists.
#include "driver_halftone.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bitmaps_into_bands.h"
#include "brushes.h"
#include "path_drawing.h"
#include "raster_geometry.h"

namespace {


// Palette formats need a table translation; direct ones take any.
bool AcceptedSource(SURFOBJ* source, XLATEOBJ* xlate)
{
    // Zero bits stands for a format that is not handled here, and the caller gets a refusal before
    // any pixel is read.
    UINT bits = BitsPerPixelOfFormat(source->iBitmapFormat);
    if (bits == 0) return false;
    // Up to 8 bits a pixel is only an index, and HalftoneBitmap builds its gray table from
    // `pulXlate`, so without a table there is nothing to look up.
    return bits > 8 || (xlate && (xlate->flXlate & XO_TABLE));
}

// Used when the caller's hooks bring no generator; a hook can supply a repeatable sequence
// instead.
int DefaultRandom() { return std::rand(); }

// Rows into the band lists through the shared bitmap writer.
class BandRowSink final : public HalftoneRowSink {
public:
    BOOL Begin(DeviceState* device, LONG left, LONG top, LONG width, LONG rows, BYTE startBit, WORD id, BYTE rop,
               BOOL inlineForm) override
    {
        // `started_` records whether an EndBandBitmap is owed; a failed begin owes none.
        started_ = BeginBandBitmap(&writer_, device, left, top, width, rows, startBit, id, rop, inlineForm);
        return started_;
    }
    BYTE* NextRow() override { return NextBandBitmapRow(&writer_); }
    BOOL CommitRow() override { return CommitBandBitmapRow(&writer_); }
    BOOL End() override
    {
        if (!started_) return FALSE;
        // Cleared before the call, so the destructor does not end the bitmap a second time even
        // when this end fails.
        started_ = FALSE;
        return EndBandBitmap(&writer_);
    }
    ~BandRowSink() override
    {
        if (started_) EndBandBitmap(&writer_);
    }

private:
    BandBitmapWriter writer_{};
    BOOL started_ = FALSE;
};

// The single row of a turned page, drawn as columns once it is complete.
class TurnedRowSink final : public HalftoneRowSink {
public:
    // The page position comes in here because Begin ignores its own left and top, which are
    // already moved back to a byte boundary.
    TurnedRowSink(LONG x, LONG y) : x_(x), y_(y) {}
    BOOL Begin(DeviceState* device, LONG, LONG, LONG width, LONG rows, BYTE startBit, WORD, BYTE, BOOL) override
    {
        device_ = device;
        width_ = width;
        startBit_ = startBit;
        // Counts the skipped start bits too: start bit 3 and width 10 give (3 + 10 + 7) / 8 = 2
        // bytes.
        UINT bytes = static_cast<UINT>((startBit + width + 7) / 8);
        if (rows != 1 || bytes > sizeof(row_)) return FALSE;
        // The row is merged into this buffer at its edges, so the bits outside the image must
        // start as zero.
        std::memset(row_, 0, sizeof(row_));
        return TRUE;
    }
    BYTE* NextRow() override { return row_; }
    BOOL CommitRow() override { return TRUE; }
    // Nothing reaches the band lists before this point; NextRow and CommitRow only fill the
    // buffer.
    BOOL End() override { return TurnedRowIntoBands(device_, row_, startBit_, x_, y_, width_); }

private:
    DeviceState* device_ = nullptr;
    LONG x_, y_, width_ = 0;
    BYTE startBit_ = 0;
    BYTE row_[DEVICE_ROW_SCRATCH_BYTES + 8];
};

// One work block from the device heap, freed with the call.
class WorkBlock {
public:
    // The allocation may fail, so the block must be tested with operator bool before the first
    // Take.
    WorkBlock(DeviceState* device, SIZE_T bytes)
        : device_(device), base_(static_cast<BYTE*>(AllocDeviceMemory(device->Heap, bytes, device)))
    {
    }
    ~WorkBlock()
    {
        if (base_) HeapFree(device_->Heap, 0, base_);
    }
    WorkBlock(const WorkBlock&) = delete;
    WorkBlock& operator=(const WorkBlock&) = delete;
    // Hands out consecutive pieces, each rounded up to 8 bytes so that LONG and SHORT arrays stay
    // aligned: 10 bytes use up 16. It checks no limit; the size given to the constructor must
    // cover all the takes.
    BYTE* Take(SIZE_T bytes)
    {
        BYTE* p = base_ + used_;
        used_ += (bytes + 7) & ~SIZE_T{7};
        return p;
    }
    explicit operator bool() const { return base_ != nullptr; }

private:
    DeviceState* device_;
    BYTE* base_;
    SIZE_T used_ = 0;
};

SIZE_T Aligned(SIZE_T bytes) { return (bytes + 7) & ~SIZE_T{7}; }

// The matrix is 16 by 16 at 600 dpi and 8 by 8 at any other resolution, and `size` tells the
// caller which. Every mode but HALFTONE_MODE_SET2 gets the first set, diffusion included, which
// then leaves it unused.
const BYTE* ThresholdMatrix(const DeviceState* device, WORD mode, LONG* size)
{
    bool set2 = mode == HALFTONE_MODE_SET2;
    if (device->Resolution == 600) {
        *size = 16;
        return set2 ? device->Matrix16Set2 : device->Matrix16Set1;
    }
    *size = 8;
    return set2 ? device->Matrix8Set2 : device->Matrix8Set1;
}

// Keeps the error row for a bitmap that may continue this one; the buffer
// grows to the row diffused (the page may be wider than the sheet).
bool SaveErrorRow(DeviceState* device, SheetBandList* sheet, const SHORT* errorRow, DWORD bytes)
{
    if (sheet->ErrorRowBytes < bytes) {
        // The minimum follows the sheet, so narrow bitmaps do not cause repeated growth: a
        // TurnWidth of 4800 gives 4 * 4801 + 16 = 19220 bytes.
        DWORD size = std::max<DWORD>(bytes, 4 * (static_cast<DWORD>(device->TurnWidth) + 1) + 16);
        auto* fresh = static_cast<BYTE*>(AllocDeviceMemory(device->Heap, size, device));
        if (!fresh) return false;
        // The old row is freed only after the new one is allocated, so a failure leaves the sheet
        // with its buffer and size intact. Its content need not be copied because the memcpy below
        // replaces it.
        if (sheet->ErrorRow) HeapFree(device->Heap, 0, sheet->ErrorRow);
        sheet->ErrorRow = fresh;
        sheet->ErrorRowBytes = size;
    }
    std::memcpy(sheet->ErrorRow, errorRow, bytes);
    return true;
}

void ForgetLastBitmap(SheetBandList* sheet)
{
    if (!sheet) return;
    sheet->LastHalftoneLeft = sheet->LastHalftoneTop = 0;
    sheet->LastHalftoneWidth = sheet->LastHalftoneHeight = 0;
}

}  // namespace

// Renders one rectangular piece. The full target and source come in together with the clip, and
// sample positions are computed from the full rectangles, so pieces of one transfer fit together.
// The steps run from geometry through gray tables to the row loop. TRUE also means there was
// nothing to draw; FALSE means the bitmap is not taken or the output failed.
BOOL HalftoneBitmap(DeviceState* device, SURFOBJ* source, XLATEOBJ* xlate, const RECTL* target,
                    const RECTL* sourceRect, const RECTL* clipRect, WORD id, BYTE rop, WORD mode, BOOL whole,
                    const HalftoneHooks* hooks)
{
    if (!IsDeviceState(device) || !source || !target || !sourceRect) return FALSE;
    SheetBandList* sheet = device->SheetBands;
    if (!sheet || !device->PageObjects || device->AbortFlag || mode > HALFTONE_MODE_SET2) return FALSE;
    if (!AcceptedSource(source, xlate) || !source->pvScan0) return FALSE;
    UINT bits = BitsPerPixelOfFormat(source->iBitmapFormat);

    // The source must lie in the bitmap: its pixels are read unchecked.
    RECTL src = *sourceRect;
    if (src.left < 0 || src.top < 0 || src.right > source->sizlBitmap.cx || src.bottom > source->sizlBitmap.cy)
        return FALSE;
    LONG fsx = src.right - src.left, fsy = src.bottom - src.top;
    if (fsx <= 0 || fsy <= 0) return TRUE;

    // Page, clip and target.
    RECTL page{0, 0, device->DocumentPaper.PrintableWidth, device->DocumentPaper.PrintableLength};
    RECTL work = page;
    if (clipRect && !IntersectRects(&work, &page, clipRect)) return TRUE;
    RECTL t = *target;
    // The direction must be noted before the swap puts the edges in order; from here on only these
    // flags carry the mirroring, into the sample maps.
    BOOL mirrorX = t.right < t.left, mirrorY = t.bottom < t.top;
    if (mirrorX) std::swap(t.left, t.right);
    if (mirrorY) std::swap(t.top, t.bottom);
    if (t.right == t.left || t.bottom == t.top) return TRUE;
    RECTL vis;
    if (!IntersectRects(&vis, &work, &t) || vis.right <= vis.left || vis.bottom <= vis.top) return TRUE;
    LONG dtx = t.right - t.left, dty = t.bottom - t.top;
    LONG visW = vis.right - vis.left, visH = vis.bottom - vis.top;
    // Offsets of the visible part within the full target: a target from 100 to 300 clipped to
    // 150..200 gives px 50 and qx 100, with dtx still 200.
    LONG px = vis.left - t.left, qx = vis.right - t.left, py = vis.top - t.top, qy = vis.bottom - t.top;

    LONG winX0, winX1, winY0, winY1;
    BOOL emptyX, emptyY;
    if (!SourceWindow(src.left, fsx, dtx, px, qx, mirrorX, source->sizlBitmap.cx, &winX0, &winX1, &emptyX) ||
        !SourceWindow(src.top, fsy, dty, py, qy, mirrorY, source->sizlBitmap.cy, &winY0, &winY1, &emptyY))
        return FALSE;
    if (emptyX || emptyY) return TRUE;
    if (dtx < fsx || dty < fsy) {
        // Estimates the source pixels per output pixel, each axis rounded up by adding one: 100
        // source rows on 25 and 100 columns on 50 give 5 * 3 = 15. Reductions at or over the limit
        // are refused, and nothing has been written by then.
        LONGLONG factor = (static_cast<LONGLONG>(winY1 - winY0) / visH + 1) * ((winX1 - winX0) / visW + 1);
        if (factor >= HALFTONE_REDUCTION_LIMIT) return FALSE;
    }

    // The output raster: page rows, or on a turned page one row per page
    // column from the far end, (x, y) -> (y, E - 1 - x).
    BOOL turned = device->Turned != 0;
    // A one-row image on a turned page would become one single-pixel output row per column. It is
    // gathered as a page row instead, but only for a plain source copy (0xCC) and never for a
    // piece of a complex clip.
    BOOL singleRow = !(device->CompatFlags & COMPAT_NO_TURNED_ROW) && whole && turned && visH == 1 && rop == 0xCC;
    BOOL columns = turned && !singleRow;
    LONG outLeft = vis.left, outTop = vis.top, outWidth = visW, outRows = visH;
    if (columns) {
        RECTL sheetRect = vis;
        TurnRect(device, &sheetRect);
        outLeft = sheetRect.left;
        outTop = sheetRect.top;
        outWidth = sheetRect.right - sheetRect.left;
        outRows = sheetRect.bottom - sheetRect.top;
        // Turning must exchange width and height; the row loop relies on this, as it reads `visH`
        // pixels for each of `visW` rows.
        if (outWidth != visH || outRows != visW || outLeft < 0) return FALSE;
    }
    // Widens the row to whole bytes: left 13 and width 20 give lead 5, padded 32, trail 7 and 4
    // bytes, starting at pixel 8.
    UINT lead = static_cast<UINT>(outLeft & 7);
    LONG padded = ((static_cast<LONG>(lead) + outWidth + 7) & ~7L);
    UINT trail = static_cast<UINT>(padded - lead - outWidth);
    UINT rowBytes = static_cast<UINT>(padded / 8);
    BOOL inlineForm = singleRow || outWidth < HALFTONE_INLINE_WIDTH_LIMIT || outRows == 1;
    // Asks about the axis across the output rows, which on a turned page is the page's x axis.
    BOOL rowsReduced = columns ? dtx < fsx : dty < fsy;

    // The work block.
    LONG mapLongs = std::max({visW, visH}) + 2;
    // Must cover every Take below: the maps, seven tables of 256 bytes and the pixel, output and
    // error rows. The maps are rounded here as one sum but taken separately, and the spare 64
    // bytes absorb that difference. A new Take needs its bytes added here.
    SIZE_T bytes = Aligned(sizeof(LONG) * (visW + visH + 2 * static_cast<SIZE_T>(mapLongs))) + 7 * 256 +
                   Aligned(static_cast<SIZE_T>(padded)) + 2 * Aligned(rowBytes) +
                   Aligned(sizeof(SHORT) * (padded + 2)) + Aligned(sizeof(SHORT) * padded) + 64;
    WorkBlock block(device, bytes);
    if (!block) return FALSE;
    auto* xmap = reinterpret_cast<LONG*>(block.Take(sizeof(LONG) * static_cast<SIZE_T>(visW)));
    auto* ymap = reinterpret_cast<LONG*>(block.Take(sizeof(LONG) * static_cast<SIZE_T>(visH)));
    auto* coords = reinterpret_cast<LONG*>(block.Take(sizeof(LONG) * static_cast<SIZE_T>(2 * mapLongs)));
    BYTE* palette = block.Take(256);
    BYTE* red = block.Take(256);
    BYTE* green = block.Take(256);
    BYTE* blue = block.Take(256);
    BYTE* contrastTable = block.Take(256);
    BYTE* tone = block.Take(256);
    BYTE* matrix = block.Take(256);
    BYTE* grayRow = block.Take(static_cast<SIZE_T>(padded));
    BYTE* fresh = block.Take(rowBytes);
    auto* errorRow = reinterpret_cast<SHORT*>(block.Take(sizeof(SHORT) * static_cast<SIZE_T>(padded + 2)));
    auto* diffusionRow = reinterpret_cast<SHORT*>(block.Take(sizeof(SHORT) * static_cast<SIZE_T>(padded)));

    // The maps hold offsets from the source rectangle's corner; its left and top are added when
    // pixels are read.
    if (!BuildSampleMap(fsx, dtx, px, qx, mirrorX, xmap) || !BuildSampleMap(fsy, dty, py, qy, mirrorY, ymap))
        return FALSE;

    // Gray tables.
    LONG bv = BrightnessValue(device);
    LONG contrast = device->Contrast;
    PixelDecoder decoder;
    // Indexed pixels need one lookup, since brightness and contrast already go into the palette
    // table. Direct pixels go through a table per component, and the contrast table is left out at
    // the neutral value 50.
    if (bits <= 8) {
        BuildPaletteGrayTable(palette, bits, xlate->pulXlate, xlate->cEntries, bv, contrast, mode);
        SetUpPixelDecoder(&decoder, source, palette, nullptr, nullptr, nullptr, nullptr, nullptr);
    } else {
        BuildComponentGrayTables(red, green, blue, bv, mode);
        BuildContrastTable(contrastTable, bv, contrast);
        DWORD masks[3];
        SourceBitFields(xlate, masks);
        SetUpPixelDecoder(&decoder, source, nullptr, red, green, blue, contrast == 50 ? nullptr : contrastTable,
                          bits == 16 ? masks : nullptr);
    }

    LONG matrixSize = 0;
    const BYTE* thresholds = ThresholdMatrix(device, mode, &matrixSize);
    // The matrix block has 256 bytes, exactly enough for the 16 by 16 case.
    std::memcpy(matrix, thresholds, static_cast<size_t>(matrixSize * matrixSize));

    DiffusionWork diffusion{DiffusionWeights(), tone, errorRow, diffusionRow, padded};
    HalftoneRandom random = hooks && hooks->Random ? hooks->Random : DefaultRandom;
    BOOL diffuse = mode == HALFTONE_MODE_DIFFUSION;
    if (diffuse) {
        DiffusionToneTable(tone);
        // Takes over the error of the bitmap above, so that an image sent in strips shows no seam.
        // The saved row must be at least as long as this one.
        if (!turned && !device->Landscape && ErrorRowContinues(sheet, vis.left, vis.top, visW, visH) &&
            sheet->ErrorRowBytes >= sizeof(SHORT) * static_cast<DWORD>(padded + 2))
            std::memcpy(errorRow, sheet->ErrorRow, sizeof(SHORT) * static_cast<size_t>(padded + 2));
    }
    // Pads: the leading ones black, the trailing ones white unless rows are
    // dropped; either way they start a walk without carrying error.
    std::memset(grayRow, 0, lead);
    std::memset(grayRow + lead + outWidth, rowsReduced ? 0 : 255, trail);

    BandRowSink bandSink;
    TurnedRowSink turnedSink(vis.left, vis.top);
    HalftoneRowSink* sink = singleRow ? (hooks && hooks->TurnedRow ? hooks->TurnedRow : &turnedSink)
                                      : (hooks && hooks->Sink ? hooks->Sink : &bandSink);
    // Must come after the continuation test, which needs the old record, and before any output, so
    // that a bitmap failing halfway leaves no record to continue from.
    ForgetLastBitmap(sheet);
    // The left edge passed is the byte boundary, and the start bit says where the image begins in
    // the first byte.
    if (!sink->Begin(device, outLeft - static_cast<LONG>(lead), outTop, outWidth, outRows, static_cast<BYTE>(lead),
                     id, rop, inlineForm))
        return FALSE;
    EdgeMasks masks = MakeEdgeMasks(lead, trail);
    BYTE* gray = grayRow + lead;
    LONG lastSourceRow = -1;
    BOOL ok = TRUE;
    // `coords` are the source positions along one output row: x for page rows, y when the output
    // rows are page columns.
    if (!columns)
        for (LONG j = 0; j < visW; ++j) coords[j] = src.left + xmap[j];
    else
        for (LONG j = 0; j < visH; ++j) coords[j] = src.top + ymap[j];
    for (LONG k = 0; k < outRows && ok; ++k) {
        if (!columns) {
            LONG sy = src.top + ymap[k];
            // Enlarging repeats source rows, so the decoded row is used again while the map stays
            // on the same one. This depends on nothing below changing `grayRow`.
            if (sy != lastSourceRow) ReadSourcePixels(&decoder, sy, coords, visW, gray);
            lastSourceRow = sy;
        } else {
            // Columns run from the far end: with `visW` 100, row 0 reads map entry 99 and row 99
            // reads entry 0.
            ReadSourceColumn(&decoder, src.left + xmap[visW - 1 - k], coords, visH, gray);
        }
        if (diffuse) {
            // Starts each row at a random offset, a multiple of 8 from 0 to 192, and alternates
            // the direction, so that diffusion forms no regular patterns. A hook may return a
            // negative number; -3 becomes 22.
            int r = random() % 25;
            UINT start = static_cast<UINT>(8 * (r < 0 ? r + 25 : r));
            if (k & 1) DiffuseRowBackward(fresh, grayRow, start, &diffusion);
            else DiffuseRowForward(fresh, grayRow, start, &diffusion);
        } else {
            LONG y = outTop + k;
            // The matrix row follows the position on the sheet and not the row within the bitmap,
            // so neighbouring pieces share one pattern. The second addition keeps negative
            // positions in range: -3 with size 8 gives 5.
            LONG row = ((y % matrixSize) + matrixSize) % matrixSize;
            if (matrixSize == 16) PackThresholdRow16(fresh, grayRow, matrix + 16 * row, padded);
            else PackThresholdRow(fresh, grayRow, matrix + 8 * row, padded);
        }
        BYTE* out = sink->NextRow();
        if (!out) {
            ok = FALSE;
            break;
        }
        // The masks are made from the lead and trail counts, so that the padding pixels do not
        // count as image.
        MergeEdges(out, fresh, rowBytes, masks);
        if (!sink->CommitRow() || device->AbortFlag) ok = FALSE;
    }
    // Called after a failed row as well, because a successful Begin has to be closed.
    if (!sink->End()) ok = FALSE;
    if (!ok || device->AbortFlag) return FALSE;

    if (diffuse && !turned) {
        // Only reached once all rows are out, so the saved row and the rectangle recorded with it
        // belong to a complete bitmap. Pages that are turned leave no record.
        if (!SaveErrorRow(device, sheet, errorRow, sizeof(SHORT) * static_cast<DWORD>(padded + 2))) return FALSE;
        sheet->LastHalftoneLeft = vis.left;
        sheet->LastHalftoneTop = vis.top;
        sheet->LastHalftoneWidth = visW;
        sheet->LastHalftoneHeight = visH;
    }
    return TRUE;
}

// Chooses the mode, trims the source and splits the clip, then leaves the drawing to
// HalftoneBitmap. `hooks` is passed through unchanged. Unlike HalftoneBitmap, it requires a
// translation object for direct colour formats too.
BOOL DriverHalftoneBltWith(DeviceState* device, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL* target,
                           const RECTL* sourceRect, WORD id, BYTE rop, const HalftoneHooks* hooks)
{
    if (!IsDeviceState(device) || !source || !target || !sourceRect || !xlate) return FALSE;
    if (!AcceptedSource(source, xlate)) return FALSE;
    WORD mode = device->HalftoneMode;
    if (mode == HALFTONE_MODE_DIFFUSION && (device->CompatFlags & COMPAT_NO_DIFFUSION)) mode = HALFTONE_MODE_SET1;

    // Cut the source at the bitmap's right and bottom; the target loses
    // the same share.
    RECTL t = *target, s = *sourceRect;
    // The source must be in order, while the target may be mirrored; an empty or reversed source
    // draws nothing and succeeds.
    if (s.right <= s.left || s.bottom <= s.top) return TRUE;
    if (s.right > source->sizlBitmap.cx) {
        LONGLONG cut = s.right - source->sizlBitmap.cx;
        // Source 0..120 on a bitmap 100 wide with target 0..240 cuts 20 * 240 / 120 = 40, so the
        // target ends at 200. For a mirrored target the width is negative and the right edge moves
        // the other way. `s.right` may change only afterwards, as the division needs the uncut
        // width.
        t.right -= static_cast<LONG>(cut * (t.right - t.left) / (s.right - s.left));
        s.right = source->sizlBitmap.cx;
    }
    if (s.bottom > source->sizlBitmap.cy) {
        LONGLONG cut = s.bottom - source->sizlBitmap.cy;
        t.bottom -= static_cast<LONG>(cut * (t.bottom - t.top) / (s.bottom - s.top));
        s.bottom = source->sizlBitmap.cy;
    }
    // Checked again because a source lying wholly beyond the bitmap's edge is now empty or
    // reversed.
    if (s.right <= s.left || s.bottom <= s.top) return TRUE;

    RECTL bounds{};
    // No clip object counts as an unrestricted one.
    BYTE kind = clip ? GetClipKind(clip, &bounds) : CLIP_KIND_TRIVIAL;
    switch (kind) {
    case CLIP_KIND_TRIVIAL: return HalftoneBitmap(device, source, xlate, &t, &s, nullptr, id, rop, mode, TRUE, hooks);
    case CLIP_KIND_RECT: return HalftoneBitmap(device, source, xlate, &t, &s, &bounds, id, rop, mode, TRUE, hooks);
    case CLIP_KIND_COMPLEX:
        // Each piece would diffuse on its own, without the error of its neighbours, and the joins
        // would show; thresholds depend only on position.
        if (mode == HALFTONE_MODE_DIFFUSION) mode = HALFTONE_MODE_SET1;
        return ForEachClipRect(clip, [&](const RECTL& piece) {
            // The piece is only the clip; target and source stay whole, so every piece samples the
            // same grid. FALSE for `whole` rules out the single turned row.
            return HalftoneBitmap(device, source, xlate, &t, &s, &piece, id, rop, mode, FALSE, hooks);
        });
    // An unknown clip kind is refused rather than drawn unclipped.
    default: return FALSE;
    }
}

// Halftones `sourceRect` of `source` into `target` under the clip object;
// FALSE for sources it does not take or when the device failed.
BOOL DriverHalftoneBlt(DeviceState* device, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL* target,
                       const RECTL* sourceRect, WORD id, BYTE rop)
{
    // Null hooks select the band list sink, the turned row sink and std::rand.
    return DriverHalftoneBltWith(device, source, clip, xlate, target, sourceRect, id, rop, nullptr);
}
