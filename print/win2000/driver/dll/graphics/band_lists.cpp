// A sheet's band lists: creation, the flush of a band and the sheet output.
#include "band_lists.h"

#include "render_binding.h"

namespace {

constexpr BYTE kRedrawRop = 0xCC;  // copy the raster so far

PageObjectTable* TableOf(const SheetBandList* sheet) { return sheet->Device->PageObjects; }

// Makes an empty list from the sheet's present state. The slot flags and offsets are copied, so a
// later change of them does not reach an existing list. A failure sets the device's AbortFlag,
// which FlushBand and RenderSheet test.
BandDisplayList* NewList(SheetBandList* sheet, WORD band)
{
    BandListSetup setup{};
    setup.Sheet = sheet;
    setup.Heap = TableOf(sheet)->ObjectHeap;
    setup.BandIndex = band;
    setup.BandHeight = sheet->BandHeight;
    setup.SheetRows = sheet->Rows;
    setup.BandWidth = sheet->BandWidth;
    setup.PageNumber = static_cast<WORD>(sheet->Device->PageCount);
    setup.SheetNumber = sheet->SheetNumber;
    setup.SlotFlags = sheet->SlotFlags;
    setup.SlotX = sheet->SlotX;
    setup.SlotY = sheet->SlotY;
    BandDisplayList* list = NewBandDisplayList(&setup);
    if (!list) sheet->Device->AbortFlag = 1;
    return list;
}

// Rebuilds the raster description from the sheet's stored fields. RenderSheet passes a null
// firstRow when it needs only the row count.
DWORD BandRows(const SheetBandList* sheet, WORD band, DWORD* firstRow)
{
    SheetRaster raster{sheet->BandWidth, BandRowBytes(sheet->BandWidth), sheet->Rows, sheet->BandHeight,
                       sheet->BandCount};
    return SheetBandRows(&raster, band, firstRow);
}

// A list that starts by drawing back the band's raster (placeholder
// `number`) under whatever follows. Drawn before the placeholder is
// counted, so that no page offset applies to it.
BandDisplayList* NewRedrawList(SheetBandList* sheet, WORD band, WORD number)
{
    BandDisplayList* list = NewList(sheet, band);
    if (!list) return nullptr;
    DWORD firstRow = 0;
    BandRows(sheet, band, &firstRow);
    if (!SetRopAndPattern(list, kRedrawRop, PATTERN_ID_BLACK) ||
        !EmitDrawObject(list, 0, static_cast<LONG>(firstRow), number)) {
        FreeDisplayObject(&list->Common);
        sheet->Device->AbortFlag = 1;
        return nullptr;
    }
    CountObjectInList(list, BandRowBytes(sheet->BandWidth) * sheet->BandHeight);
    // Remembers the size of a list that holds nothing but the redraw. FlushBand compares against
    // it to tell whether anything was added since.
    sheet->RedrawBytes[band] = ObjectSize(&list->Common);
    return list;
}

bool IsBitmap(const DisplayObject* object) { return ObjectType(object) == DISPLAY_OBJECT_BITMAP; }

// The window, both ends included, holds one placeholder slot per band at WindowStart + band.
// Numbers outside it belong to other objects, among them the placeholders of earlier sheets.
bool OutsideWindow(const PageObjectTable* table, UINT number)
{
    return number < table->WindowStart || number > table->WindowEnd;
}

// One object or list to the render engine as a record; FALSE (and Valid
// cleared) when the record cannot be built or handed over.
BOOL Hand(PageObjectTable* table, DisplayObject* object, WORD band, BOOL isList, BOOL final)
{
    // Once Valid is cleared, each later call fails here too, so no further record follows a lost
    // one.
    if (!table->Valid) return FALSE;
    DWORD bytes = 0;
    BYTE* record = BuildRenderObjectRecord(object, &table->SerialiseBlock, &bytes);
    if (!record) {
        table->Valid = 0;
        return FALSE;
    }
    WORD number = static_cast<WORD>(table->WindowStart + band);
    if (!HandBandRecord(table->Device->Output, record, bytes, band, number, isList, final)) {
        table->Valid = 0;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL CreateSheetBandList(DeviceState* device)
{
    if (!device || !device->PageObjects) return FALSE;
    PageObjectTable* table = device->PageObjects;
    SheetRaster raster{};
    WORD size = WindowSlots(device->Resolution);
    // Each band needs its own slot in the window, and the row count is stored in a WORD; a sheet
    // that breaks either limit is refused before anything is allocated.
    if (!GetSheetRaster(device, &raster) || raster.BandCount > size || raster.Rows > 0xFFFF) return FALSE;
    auto* sheet = static_cast<SheetBandList*>(AllocDeviceMemory(device->Heap, sizeof(SheetBandList), device));
    if (!sheet) return FALSE;
    sheet->Bands = static_cast<BandDisplayList**>(
        AllocDeviceMemory(device->Heap, raster.BandCount * sizeof(BandDisplayList*), device));
    sheet->RedrawBytes = static_cast<UINT*>(AllocDeviceMemory(device->Heap, raster.BandCount * sizeof(UINT), device));
    // Either array may be the one that failed, so each is tested before it is freed.
    if (!sheet->Bands || !sheet->RedrawBytes) {
        if (sheet->Bands) HeapFree(device->Heap, 0, sheet->Bands);
        if (sheet->RedrawBytes) HeapFree(device->Heap, 0, sheet->RedrawBytes);
        HeapFree(device->Heap, 0, sheet);
        return FALSE;
    }
    for (SHORT& reserved : sheet->Reserved) reserved = -1;
    sheet->Device = device;
    sheet->SheetNumber = static_cast<WORD>(device->PageCount);
    sheet->Rows = static_cast<WORD>(raster.Rows);
    sheet->BandHeight = static_cast<WORD>(raster.BandHeight);
    sheet->BandCount = static_cast<WORD>(raster.BandCount);
    sheet->BandWidth = raster.WidthDots;

    // The placeholders of an earlier sheet keep their slots: open a window
    // of fresh ones.
    bool inUse = static_cast<WORD>(table->WindowEnd - table->WindowStart + 1) < size;
    // The present window is reused only if it spans enough slots and all of them are empty. A
    // single remaining placeholder is enough to move on.
    for (UINT n = table->WindowStart; n <= table->WindowEnd && !inUse; ++n) inUse = table->Items[n] != nullptr;
    if (inUse) {
        WORD start = table->NextNumber;
        // When the numbers would run out, the whole table is emptied, PatternIndex is reset with
        // it and numbering restarts at 0. Objects kept from earlier sheets are lost at this point.
        if (static_cast<DWORD>(table->NextNumber) + size >= PAGE_OBJECT_NUMBER_LIMIT) {
            for (UINT n = 0; n < PAGE_OBJECT_ITEMS; ++n) {
                FreeDisplayObject(table->Items[n]);
                table->Items[n] = nullptr;
            }
            for (WORD& entry : table->PatternIndex) entry = 0;
            start = 0;
        }
        table->WindowStart = start;
        // The end is inclusive: start 20 with size 8 gives the window 20 to 27, and the next free
        // number is 28.
        table->WindowEnd = static_cast<WORD>(start + size - 1);
        table->NextNumber = static_cast<WORD>(table->WindowEnd + 1);
    }
    // The device learns of the sheet only after every step succeeded. A former pointer is
    // overwritten without being freed, so FreeSheetBandList has to run before a new sheet is made.
    device->SheetBands = sheet;
    return TRUE;
}

// Releases the lists before the array that points to them. Placeholders and other table objects
// are not touched. The pointer is cleared at the end, so a second call does nothing.
void FreeSheetBandList(DeviceState* device)
{
    if (!device || !device->SheetBands) return;
    SheetBandList* sheet = device->SheetBands;
    for (WORD band = 0; band < sheet->BandCount; ++band)
        if (sheet->Bands[band]) FreeDisplayObject(&sheet->Bands[band]->Common);
    HeapFree(device->Heap, 0, sheet->Bands);
    HeapFree(device->Heap, 0, sheet->RedrawBytes);
    if (sheet->RowBuffer) HeapFree(device->Heap, 0, sheet->RowBuffer);
    if (sheet->ErrorRow) HeapFree(device->Heap, 0, sheet->ErrorRow);
    HeapFree(device->Heap, 0, sheet);
    device->SheetBands = nullptr;
}

BandDisplayList* BandListForBand(SheetBandList* sheet, WORD band)
{
    if (!sheet || band >= sheet->BandCount) return nullptr;
    // A list is made on first use, so a null entry means that nothing has been drawn in the band;
    // RenderSheet relies on this to output plain white rows.
    if (!sheet->Bands[band]) sheet->Bands[band] = NewList(sheet, band);
    return sheet->Bands[band];
}

WORD BandOfRow(const SheetBandList* sheet, LONG y)
{
    if (!sheet || !sheet->BandHeight || !sheet->BandCount) return 0;
    // The slot offset counts only when SLOT_ADD_Y is set, and it has to be added before the range
    // tests.
    if (sheet->SlotFlags & SLOT_ADD_Y) y += sheet->SlotY;
    if (y < 0) return 0;
    LONG band = y / sheet->BandHeight;
    // Rows outside the sheet go to the nearest band. With a band height of 256, row 600 is in band
    // 2, but on a sheet of two bands it gives band 1.
    return static_cast<WORD>(band >= sheet->BandCount ? sheet->BandCount - 1 : band);
}

BandDisplayList* BandListWithRoom(SheetBandList* sheet, WORD band, DWORD bytes)
{
    BandDisplayList* list = BandListForBand(sheet, band);
    // One flush is tried to make room. An object too large even for the fresh list gives null, as
    // does a full list that FlushBand returned unchanged after an abort.
    if (list && IsListFullFor(list, bytes)) list = FlushBand(sheet, band, FALSE);
    if (!list || IsListFullFor(list, bytes)) return nullptr;
    return list;
}

// Hands the band's objects and then its list to the render engine, and returns the list that
// drawing continues in. That is the old list when nothing was handed over, so callers must use the
// result and not a pointer kept from before.
BandDisplayList* FlushBand(SheetBandList* sheet, WORD band, BOOL final)
{
    if (!sheet || band >= sheet->BandCount) return nullptr;
    DeviceState* device = sheet->Device;
    PageObjectTable* table = TableOf(sheet);
    BandDisplayList* current = sheet->Bands[band];
    if (device->AbortFlag || !current) return current;
    WORD number = static_cast<WORD>(table->WindowStart + band);
    DWORD firstRow = 0;
    DWORD rows = BandRows(sheet, band, &firstRow);

    DisplayObject* placeholder = table->Items[number];
    // The first flush of a band creates its placeholder, a bitmap without data whose number stands
    // for the raster rendered so far. Later flushes find it and reuse it.
    if (!placeholder) {
        BitmapObject* bitmap = NewBitmapObject(table->ObjectHeap, 0, static_cast<WORD>(sheet->BandWidth),
                                               sheet->BandHeight, band, static_cast<WORD>(device->PageCount), number,
                                               FALSE, nullptr);
        if (!bitmap) {
            device->AbortFlag = 1;
            return current;
        }
        bitmap->Common.SheetNumber = sheet->SheetNumber;
        StoreObject(table, number, &bitmap->Common);
    } else if (sheet->RedrawBytes[band] && ObjectSize(&current->Common) == sheet->RedrawBytes[band]) {
        // Nothing drawn since the last flush: the kept raster is the band.
        if (final) WriteKeptRaster(device->Output, band, sheet->BandWidth, rows);
        return current;
    }
    // The successor is made before anything is handed over, so on failure the current list is
    // still whole and still belongs to the band.
    BandDisplayList* next = NewRedrawList(sheet, band, number);
    if (!next) return current;

    for (UINT n = 0; n < PAGE_OBJECT_ITEMS; ++n) {
        DisplayObject* object = table->Items[n];
        // Objects go out ahead of the list that draws them by number. Placeholders in the window
        // and objects of other sheets are skipped; bitmaps must also belong to this band and have
        // data.
        if (!object || !OutsideWindow(table, n) || object->SheetNumber != sheet->SheetNumber) continue;
        if (IsBitmap(object)) {
            auto* bitmap = reinterpret_cast<BitmapObject*>(object);
            if (bitmap->BandIndex != band || !bitmap->Data) continue;
        }
        Hand(table, object, band, FALSE, FALSE);
    }
    // The record is marked as final by the sheet's Rendering flag, not by this function's own
    // argument. Outside rendering a failed hand-over writes no rows, because output happens only
    // in RenderSheet.
    if (!Hand(table, &current->Common, band, TRUE, sheet->Rendering) && sheet->Rendering) {
        // The band keeps its rows even when its list could not go out.
        DropBandSlot(device->Output, band);
        WriteWhiteRows(device->Output, sheet->BandWidth, rows);
    }

    // Bitmaps belong to a single band and are finished once its list is out. Objects of other
    // types stay, since lists of other bands may still draw them.
    for (UINT n = 0; n < PAGE_OBJECT_ITEMS; ++n) {
        DisplayObject* object = table->Items[n];
        if (!object || !OutsideWindow(table, n) || !IsBitmap(object)) continue;
        if (reinterpret_cast<BitmapObject*>(object)->BandIndex != band) continue;
        FreeDisplayObject(object);
        table->Items[n] = nullptr;
    }
    // The old list is freed only after its record was built from it, and the redraw list then
    // takes its place.
    FreeDisplayObject(&current->Common);
    sheet->Bands[band] = next;
    return next;
}

BOOL RenderSheet(SheetBandList* sheet)
{
    if (!sheet) return FALSE;
    DeviceState* device = sheet->Device;
    PageObjectTable* table = TableOf(sheet);
    sheet->Rendering = 1;
    BOOL ok = !device->AbortFlag;
    // Bands go out in ascending order because each one appends its rows to the same output. The
    // loop ends at the first abort.
    for (WORD band = 0; ok && band < sheet->BandCount; ++band) {
        if (sheet->Bands[band]) {
            // The returned list is not needed here; failures that must stop the sheet are seen
            // through AbortFlag below.
            FlushBand(sheet, band, TRUE);
        } else {
            WriteWhiteRows(device->Output, sheet->BandWidth, BandRows(sheet, band, nullptr));
        }
        ok = !device->AbortFlag;
    }
    if (ok) {
        WriteWhiteRows(device->Output, sheet->BandWidth, SHEET_TRAILING_WHITE_ROWS);
        // Removes this sheet's remaining bitmaps. Objects of other types are kept for later sheets
        // unless COMPAT_NO_PATTERN_REUSE is set, and the placeholders stay in their window, which
        // makes the next CreateSheetBandList open a new one.
        for (UINT n = 0; n < PAGE_OBJECT_ITEMS; ++n) {
            DisplayObject* object = table->Items[n];
            if (!object || !OutsideWindow(table, n) || !IsBitmap(object)) continue;
            if (object->SheetNumber != sheet->SheetNumber) continue;
            FreeDisplayObject(object);
            table->Items[n] = nullptr;
        }
        if (device->CompatFlags & COMPAT_NO_PATTERN_REUSE) FreeObjectsOutsideWindow(table);
    }
    // Reset on the abort path as well, so that a later flush is not taken for the final output.
    sheet->Rendering = 0;
    return ok;
}

// Rebuilds the existing lists so that they take over the sheet's present slot values. Whatever
// they hold is dropped without being handed over, so drawing that must survive has to be flushed
// before the call.
void RedrawBandsAfterMove(SheetBandList* sheet)
{
    if (!sheet) return;
    PageObjectTable* table = TableOf(sheet);
    for (WORD band = 0; band < sheet->BandCount; ++band) {
        if (!sheet->Bands[band]) continue;
        FreeDisplayObject(&sheet->Bands[band]->Common);
        sheet->Bands[band] = nullptr;
        sheet->RedrawBytes[band] = 0;
        // Only a band with a placeholder has a raster to draw back. The others stay null, and
        // BandListForBand makes their list on the next use.
        if (table->Items[table->WindowStart + band])
            sheet->Bands[band] = NewRedrawList(sheet, band, static_cast<WORD>(table->WindowStart + band));
    }
}
