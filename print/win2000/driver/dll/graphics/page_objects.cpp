// The page object table: numbering, pattern reuse and the restart.
#include "page_objects.h"

#include <cstring>

#include "band_lists.h"
#include "halftone_format.h"
#include "printer_data.h"

namespace {

// Keeps a document's numbered page objects, hands out new numbers and starts again from low ones
// when they run out. A range of numbers, the window, is set aside for band slots, and new objects
// are numbered from NextNumber, which starts behind it. New objects pass through
// ReadyForNewObject, which may restart, and then Numbered, which stores them. A restart outputs
// the bands first and then frees the objects outside the window, so numbers obtained earlier must
// not be used after it. A failed allocation sets the device's AbortFlag, which stops further
// objects.
constexpr SIZE_T kObjectHeapStart = 64 * 1024;

WORD CurrentPage(const PageObjectTable* table) { return static_cast<WORD>(table->Device->PageCount); }

// Both ends of the window belong to it.
bool OutsideWindow(const PageObjectTable* table, UINT number)
{
    return number < table->WindowStart || number > table->WindowEnd;
}

// Every restart frees what lies outside the window, so there is room after.
bool ReadyForNewObject(PageObjectTable* table)
{
    // The abort flag is read after the restart, so one raised during the output counts too.
    if (table->NextNumber > PAGE_OBJECT_LAST_NUMBER) RestartPageObjects(table);
    return !table->Device->AbortFlag && table->NextNumber <= PAGE_OBJECT_LAST_NUMBER;
}

// Takes ownership of an object that was built with the current NextNumber, so nothing may change
// that number in between. A null object uses up no number.
template <typename T>
T* Numbered(PageObjectTable* table, T* object)
{
    if (!object) {
        table->Device->AbortFlag = 1;
        return nullptr;
    }
    StoreObject(table, table->NextNumber, &object->Common);
    ++table->NextNumber;
    return object;
}

}  // namespace

// Any resolution but 600 gets the 300-dpi count.
WORD WindowSlots(WORD resolution) { return resolution == 600 ? WINDOW_SLOTS_600 : WINDOW_SLOTS_300; }

BOOL CreatePageObjectTable(DeviceState* device)
{
    if (!device) return FALSE;
    // GPTR zero-fills, so every item and every pattern index entry starts as none.
    auto* table = static_cast<PageObjectTable*>(GlobalAlloc(GPTR, sizeof(PageObjectTable)));
    if (!table) return FALSE;
    table->ObjectHeap = HeapCreate(0, kObjectHeapStart, 0);
    if (!table->ObjectHeap) {
        GlobalFree(table);
        return FALSE;
    }
    WORD size = WindowSlots(device->Resolution);
    // At 600 dpi the window is 0..79 and the first new object gets 80. Number 0 therefore starts
    // inside the window, which lets 0 mean "no object" in PatternIndex.
    table->NextNumber = size;
    table->WindowStart = 0;
    table->WindowEnd = static_cast<WORD>(size - 1);
    table->Reserved = 0xFFFF;
    table->Device = device;
    table->SheetDone = 1;
    device->OverheadFactor = ReadOverheadFactor(device->PrinterHandle);
    table->Valid = 1;
    device->PageObjects = table;
    return TRUE;
}

void DestroyPageObjectTable(DeviceState* device)
{
    if (!device || !device->PageObjects) return;
    PageObjectTable* table = device->PageObjects;
    // The heap goes with every object and its data.
    HeapDestroy(table->ObjectHeap);
    GlobalFree(table);
    device->PageObjects = nullptr;
}

// Record 0 is never returned for a valid id, so 0 can mean none. The two larger ranges overlap:
// 0x8120 gives 288 - 249 = 39 and 0x8320 gives 800 - 761 = 39, so both share one record and one
// object.
WORD PatternRecordOfId(WORD id)
{
    WORD value = id & 0x7FFF;
    if (value <= 5) return static_cast<WORD>(value + 1);
    if (value >= 0x100 && value <= 0x140) return static_cast<WORD>(value - 249);
    if (value >= 0x300 && value <= 0x400) return static_cast<WORD>(value - 761);
    return 0;
}

WORD PatternNumber(PageObjectTable* table, WORD id)
{
    // Without the top bit the value is already an object number.
    if (!(id & 0x8000) || id == PATTERN_ID_WHITE || id == PATTERN_ID_BLACK || id == PATTERN_ID_NONE) return id;
    // These two come before the record lookup, which would otherwise turn them into records 7 and
    // 263.
    if (id == 0x8300) return PATTERN_ID_WHITE;
    if (id == 0x8400) return PATTERN_ID_BLACK;
    if (!table || !table->Device) return id;
    DeviceState* device = table->Device;
    // The loaded set sets the limit: with 72 records, 0x8341 gives record 72 and is returned
    // unchanged.
    WORD record = PatternRecordOfId(id);
    // An id without a record of the loaded set stays an id: the engine
    // draws it as no pattern.
    if (!record || record >= PATTERN_INDEX_ENTRIES || record >= device->HalftoneRecordCount || !device->HalftoneData)
        return id;
    WORD known = table->PatternIndex[record];
    if (known && table->Items[known]) {
        DisplayObject* object = table->Items[known];
        // A reused pattern is stamped with the current page, as if made on it.
        object->PageNumber = CurrentPage(table);
        object->SheetNumber = CurrentPage(table);
        return known;
    }
    if (!ReadyForNewObject(table)) return 0;
    // Read after ReadyForNewObject, because a restart there changes NextNumber and clears
    // PatternIndex.
    WORD number = table->NextNumber;
    // Record 39 starts at byte 39 * 134 = 5,226 of the set.
    const BYTE* bytes = device->HalftoneData + static_cast<size_t>(record) * HALFTONE_RECORD_BYTES;
    if (!Numbered(table, NewPatternObject(table->ObjectHeap, CurrentPage(table), number, bytes))) return 0;
    table->PatternIndex[record] = number;
    return number;
}

// Makes a new object on each call and leaves PatternIndex alone, so brush patterns are not shared.
PatternObject* NewBrushPattern(PageObjectTable* table, const BYTE* pattern)
{
    if (!table || !pattern || !ReadyForNewObject(table)) return nullptr;
    // Built without record bytes; the pattern and the size are filled in below. A failed
    // allocation still goes to Numbered, which raises the abort flag.
    PatternObject* object = NewPatternObject(table->ObjectHeap, CurrentPage(table), table->NextNumber, nullptr);
    if (object) {
        std::memcpy(object->Pattern, pattern, PATTERN_BYTES);
        object->Common.Size = PATTERN_HEADER_BYTES + PATTERN_BYTES;
    }
    return Numbered(table, object);
}

BitmapObject* NewTableBitmap(PageObjectTable* table, BYTE startBit, WORD width, WORD rows, WORD band)
{
    if (!table || !ReadyForNewObject(table)) return nullptr;
    return Numbered(table, NewBitmapObject(table->ObjectHeap, startBit, width, rows, band, CurrentPage(table),
                                           table->NextNumber, TRUE, nullptr));
}

// With NextNumber at 2000, a count of 46 still fits and 47 restarts. TRUE warns the caller that
// object numbers it holds may be gone.
BOOL EnsureRoom(PageObjectTable* table, WORD count)
{
    if (!table || static_cast<DWORD>(table->NextNumber) + count < PAGE_OBJECT_NUMBER_LIMIT) return FALSE;
    RestartPageObjects(table);
    return TRUE;
}

void RestartPageObjects(PageObjectTable* table)
{
    if (!table) return;
    SheetBandList* sheet = table->Device->SheetBands;
    if (sheet) {
        // Band lists name objects by number, so they are output before those objects are freed.
        for (WORD band = 0; band < sheet->BandCount; ++band)
            if (sheet->Bands[band]) FlushBand(sheet, band, FALSE);
    }
    FreeObjectsOutsideWindow(table);
    WORD size = static_cast<WORD>(table->WindowEnd - table->WindowStart + 1);
    // The window moves when it lies wholly above slots 0..size-1: 160..239 becomes 0..79, while
    // 40..119 stays and numbering goes on at 120.
    if (table->WindowStart >= size) {
        for (WORD slot = 0; slot < size; ++slot) {
            // The target slots lay outside the old window and were emptied above, so nothing is
            // overwritten. SetId then gives the placeholder the number it is now stored under.
            DisplayObject* placeholder = table->Items[table->WindowStart + slot];
            table->Items[table->WindowStart + slot] = nullptr;
            table->Items[slot] = placeholder;
            if (placeholder) placeholder->Ops->SetId(placeholder, 0, slot);
        }
        table->WindowStart = 0;
        table->WindowEnd = static_cast<WORD>(size - 1);
        // Called once the items, their ids and the window bounds agree again.
        if (sheet) RedrawBandsAfterMove(sheet);
    }
    table->NextNumber = static_cast<WORD>(table->WindowEnd + 1);
}

void FreeObjectsOutsideWindow(PageObjectTable* table)
{
    if (!table) return;
    for (UINT number = 0; number < PAGE_OBJECT_ITEMS; ++number) {
        if (!OutsideWindow(table, number) || !table->Items[number]) continue;
        FreeDisplayObject(table->Items[number]);
        table->Items[number] = nullptr;
    }
    // The index is dropped as a whole; the next use of a pattern makes its object anew.
    std::memset(table->PatternIndex, 0, sizeof(table->PatternIndex));
}

// Owns the object from here on, even when it cannot be stored: it is then freed, and the caller
// must not use it. Storing the same object again under its number does not free it.
void StoreObject(PageObjectTable* table, WORD number, DisplayObject* object)
{
    if (!table || number >= PAGE_OBJECT_ITEMS) {
        FreeDisplayObject(object);
        return;
    }
    if (table->Items[number] && table->Items[number] != object) FreeDisplayObject(table->Items[number]);
    table->Items[number] = object;
}
