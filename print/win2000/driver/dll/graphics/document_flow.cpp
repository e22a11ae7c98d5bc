// Documents, pages and sheets of the job stream.
#include "document_flow.h"

#include <cstring>

#include "band_lists.h"
#include "page_objects.h"
#include "render_binding.h"

namespace {

// Slot flags by pages per sheet, orientation and order, place 1 first.
constexpr WORD kTwoUp[2][2] = {{0x0, 0x1}, {0x1, 0x0}};
// Indexed by orientation (1 for landscape), order and place from 0. The low bits are SLOT_ADD_Y
// and SLOT_ADD_X, choosing which half-sheet offsets apply: portrait order 0 gives its second place
// 0x2, so that place moves in x only.
constexpr WORD kFourUp[2][4][4] = {
    {{0x0, 0x2, 0x1, 0x3}, {0x2, 0x0, 0x3, 0x1}, {0x0, 0x1, 0x2, 0x3}, {0x2, 0x3, 0x0, 0x1}},
    {{0x0, 0x1, 0x2, 0x3}, {0x1, 0x0, 0x3, 0x2}, {0x0, 0x2, 0x1, 0x3}, {0x1, 0x3, 0x0, 0x2}},
};
// On top of the two add bits, 0x20, 0x40 and 0x80 name row 1, 2 or 3, which RowStep turns into a
// multiplier. 0x43 is row 2 with both offsets added.
constexpr WORD kEightUp[2][4][8] = {
    {{0x0, 0x21, 0x41, 0x81, 0x2, 0x23, 0x43, 0x83},
     {0x81, 0x41, 0x21, 0x0, 0x83, 0x43, 0x23, 0x2},
     {0x0, 0x2, 0x21, 0x23, 0x41, 0x43, 0x81, 0x83},
     {0x81, 0x83, 0x41, 0x43, 0x21, 0x23, 0x0, 0x2}},
    {{0x0, 0x2, 0x21, 0x23, 0x41, 0x43, 0x81, 0x83},
     {0x2, 0x0, 0x23, 0x21, 0x43, 0x41, 0x83, 0x81},
     {0x0, 0x21, 0x41, 0x81, 0x2, 0x23, 0x43, 0x83},
     {0x2, 0x23, 0x43, 0x83, 0x0, 0x21, 0x41, 0x81}},
};
// 0x200 and 0x400 name column 1 or 2 in the same way, for ColumnStep. 0x423 is column 2, row 1,
// with both offsets added.
constexpr WORD kNineUp[2][4][9] = {
    {{0x0, 0x202, 0x402, 0x21, 0x223, 0x423, 0x41, 0x243, 0x443},
     {0x402, 0x202, 0x0, 0x423, 0x223, 0x21, 0x443, 0x243, 0x41},
     {0x0, 0x21, 0x41, 0x202, 0x223, 0x243, 0x402, 0x423, 0x443},
     {0x402, 0x423, 0x443, 0x202, 0x223, 0x243, 0x0, 0x21, 0x41}},
    {{0x0, 0x21, 0x41, 0x202, 0x223, 0x243, 0x402, 0x423, 0x443},
     {0x41, 0x21, 0x0, 0x243, 0x223, 0x202, 0x443, 0x423, 0x402},
     {0x0, 0x202, 0x402, 0x21, 0x223, 0x423, 0x41, 0x243, 0x443},
     {0x41, 0x243, 0x443, 0x21, 0x223, 0x423, 0x0, 0x202, 0x402}},
};

// The job lies inside the output context, so this pointer must not be kept past
// DestroyOutputContext. It is null when there is no context.
JobOutput* JobOf(const DeviceState* device) { return device->Output ? &device->Output->Job : nullptr; }

// Rows: quarters for 8 up, thirds for 9 up.
LONG RowStep(WORD flags)
{
    return (flags & 0x80) ? 3 : (flags & 0x40) ? 2 : (flags & 0x20) ? 1 : 0;
}
LONG ColumnStep(WORD flags) { return (flags & 0x400) ? 2 : (flags & 0x200) ? 1 : 0; }

// The sheet's page records after its band data: the end-of-page mark comes
// with the page end. Written for every sheet whose page records were
// written, so that the stream stays whole even when the sheet could not be
// rendered; its trailer then says aborted.
void WriteSheetEnd(DeviceState* device)
{
    WritePageEnd(JobOf(device));
    WritePageTrailer(JobOf(device), device->AbortFlag != 0);
}

// Renders the open sheet (unless the document already failed), frees its
// band lists and ends its records. FALSE when the rendering failed.
BOOL OutputSheet(DeviceState* device)
{
    // Stays TRUE when nothing is rendered, so a sheet skipped because of AbortFlag does not report
    // the failure again.
    BOOL rendered = TRUE;
    PageObjectTable* table = device->PageObjects;
    if (table && table->Valid && !device->AbortFlag && device->SheetBands)
        rendered = RenderSheet(device->SheetBands);
    // Has to be set before WriteSheetEnd, whose trailer reads it. While it stays set, further
    // sheets skip RenderSheet but still get their end records.
    if (!rendered) device->AbortFlag = 1;
    FreeSheetBandList(device);
    WriteSheetEnd(device);
    return rendered;
}

// Puts the counters back to the state of no sheet being collected. SheetDone is 1 there, which
// makes FinishCollectingSheet return without output.
void ForgetSheetCounts(PageObjectTable* table)
{
    if (!table) return;
    table->SheetPageCount = 0;
    table->SheetPending = 0;
    table->SheetDone = 1;
}

}  // namespace

JobStartValues JobStartValuesOf(const DeviceState* device)
{
    JobStartValues values{};
    values.Copies = device->Copies;
    values.Collate = static_cast<SHORT>(device->Collate);
    values.Duplex = static_cast<SHORT>(device->Duplex);
    values.EnginePageFlag = device->EnginePageFlag != 0;
    values.PrintOnMismatch = device->PrintOnMismatch != 0;
    values.OverlayMode = device->OverlayMode != 0;
    // Records only whether several pages share a sheet, not which mode is in use.
    values.Nup = device->NupMode != 0;
    return values;
}

PageInfoValues PageInfoValuesOf(const DeviceState* device)
{
    PageInfoValues values{};
    values.PaperSize = device->SheetPaper.PaperId;
    values.PaperName = device->PaperName;
    values.DefaultSource = static_cast<SHORT>(device->DefaultSource);
    return values;
}

PageSetupValues PageSetupValuesOf(const DeviceState* device)
{
    const PaperRow& sheet = device->SheetPaper;
    PageSetupValues values{};
    values.Width = sheet.Width;
    values.Length = sheet.Length;
    values.PrintableWidth = sheet.PrintableWidth;
    values.PrintableLength = sheet.PrintableLength;
    values.LeftOffset = sheet.LeftOffset;
    values.TopOffset = sheet.TopOffset;
    // Width and length are passed as SheetPaper holds them, without swapping for landscape; the
    // orientation travels as its own value.
    values.Landscape = device->Landscape != 0;
    values.Resolution = device->Resolution;
    values.TonerDensity = device->TonerDensity;
    values.MediaType = device->MediaType;
    values.ImageRefinement = device->ImageRefinement;
    values.TonerSave = static_cast<SHORT>(device->TonerSave != 0);
    return values;
}

// k is the place on the sheet, counted from 1. An unlisted page count, order or place gives 0,
// which means no offset. For example, 4 pages, order 0, portrait, place 3 gives 0x1, a move in y
// only.
WORD SheetSlotFlags(WORD pages, WORD order, BOOL landscape, WORD k)
{
    if (k < 1 || k > pages) return 0;
    int turn = landscape ? 1 : 0;
    switch (pages) {
    case 2: return order < 2 ? kTwoUp[order][k - 1] : 0;
    case 4: return order < 4 ? kFourUp[turn][order][k - 1] : 0;
    case 8: return order < 4 ? kEightUp[turn][order][k - 1] : 0;
    case 9: return order < 4 ? kNineUp[turn][order][k - 1] : 0;
    default: return 0;
    }
}

// Works out the current page's place from SheetPageCount, so callers count the page first. The
// result goes to the sheet and to each band list it already has; without a sheet nothing happens.
void SetSheetSlot(DeviceState* device)
{
    SheetBandList* sheet = device->SheetBands;
    if (!sheet) return;
    const LONG w = device->SheetPaper.PrintableWidth, lp = device->SheetPaper.PrintableLength;
    const LONG l = device->SheetPaper.LeftOffset, t = device->SheetPaper.TopOffset;
    const BOOL landscape = device->Landscape != 0;
    const WORD pages = device->PagesPerSheet ? device->PagesPerSheet : 1;
    const WORD count = device->PageObjects ? device->PageObjects->SheetPageCount : 1;
    // Places wrap at the sheet's capacity: with 4 pages a sheet, count 4 is place 4 and count 5 is
    // place 1. A count of 0, as when NupMode is 0 and pages are not counted, is taken as place 1.
    const WORD k = static_cast<WORD>(count == 0 ? 1 : (count - 1) % pages + 1);
    WORD flags = 0;
    LONG x = 0, y = 0;
    switch (device->NupMode) {
    case 1:
        flags = SheetSlotFlags(2, device->NupOrder, landscape, k);
        x = (landscape ? lp : w) / 2;
        // The two-up flags hold SLOT_ADD_Y at most, so y is the offset that matters here. With lp
        // 6400 and t 100, portrait gives -(3200 + 100) = -3300.
        y = landscape ? w / 2 + l : -(lp / 2 + t);
        break;
    case 2:
        flags = SheetSlotFlags(4, device->NupOrder, landscape, k);
        x = landscape ? lp / 2 + t : w / 2 + l;
        y = landscape ? -(w / 2 + l) : lp / 2 + t;
        break;
    case 3:
        flags = SheetSlotFlags(8, device->NupOrder, landscape, k);
        x = landscape ? lp / 2 + t : w / 2 + l;
        // The flags must be known first, since they supply the row. Division comes before the
        // multiplication, so each row is the same whole number of dots: length 6402 and row 2 give
        // 1600 * 2 = 3200.
        y = (landscape ? w : lp) / 4 * RowStep(flags);
        if (!landscape) y = -y;
        break;
    case 4:
        flags = SheetSlotFlags(9, device->NupOrder, landscape, k);
        x = (landscape ? lp : w) / 3 * ColumnStep(flags);
        y = (landscape ? w : lp) / 3 * RowStep(flags);
        // The sign is the reverse of the eight-up case: here landscape rows go negative and
        // portrait rows stay positive.
        if (landscape) y = -y;
        break;
    default:
        break;
    }
    sheet->SlotFlags = flags;
    // Slots are 16-bit, so the offsets must lie within -32768..32767.
    sheet->SlotX = static_cast<SHORT>(x);
    sheet->SlotY = static_cast<SHORT>(y);
    // Lists made for an earlier page of the sheet draw the new page at its
    // own slot: the emitters add the list's offsets.
    for (WORD band = 0; band < sheet->BandCount; ++band) {
        BandDisplayList* list = sheet->Bands[band];
        if (!list) continue;
        list->SlotFlags = flags;
        list->SlotX = sheet->SlotX;
        list->SlotY = sheet->SlotY;
    }
}

// A continued document keeps its output, objects and counts and returns at once. Otherwise
// everything is built anew, and the job start record is written last, after the steps that can
// fail.
BOOL StartDocument(DeviceState* device, LPCWSTR documentName, PFN_WRITE_PRINTER writePrinter)
{
    device->Flags |= DEVICE_FLAG_DOCUMENT_OPEN;
    if (device->Flags & DEVICE_FLAG_CONTINUED) return TRUE;
    // A document the engine never ended gives way to this one.
    ReleaseDocument(device);
    // Set again because ReleaseDocument has just cleared it.
    device->Flags |= DEVICE_FLAG_DOCUMENT_OPEN;
    device->PageCount = 0;
    device->Flags &= ~(DEVICE_FLAG_PAGE_OPEN | DEVICE_FLAG_FIRST_START_PAGE);
    device->Output = CreateOutputContext(device->PrinterHandle, writePrinter);
    if (!device->Output) return FALSE;

    size_t chars = 0;
    while (documentName && documentName[chars]) ++chars;
    auto* name = static_cast<LPWSTR>(AllocDeviceMemory(device->Heap, (chars + 1) * sizeof(WCHAR), device));
    if (!name) {
        ReleaseDocument(device);
        return FALSE;
    }
    if (chars) memcpy(name, documentName, chars * sizeof(WCHAR));
    // The old name is freed only once its replacement exists, so a failed allocation above never
    // leaves DocumentName pointing at a block freed here.
    if (device->DocumentName) HeapFree(device->Heap, 0, device->DocumentName);
    device->DocumentName = name;

    if (!CreatePageObjectTable(device)) {
        ReleaseDocument(device);
        return FALSE;
    }
    ForgetSheetCounts(device->PageObjects);
    device->PagesPerSheet = PagesPerSheetOfMode(device->NupMode);
    JobStartValues values = JobStartValuesOf(device);
    WriteJobStart(JobOf(device), &values);
    return TRUE;
}

BOOL StartDocumentPage(DeviceState* device)
{
    // In overlay mode 1, the start call after one that opened a page is swallowed: it clears the
    // flag and neither opens nor counts a page. If the earlier page has already been sent,
    // SendDocumentPage counts the new one instead.
    if (device->OverlayMode == 1 && (device->Flags & DEVICE_FLAG_FIRST_START_PAGE)) {
        device->Flags &= ~DEVICE_FLAG_FIRST_START_PAGE;
        return TRUE;
    }
    if (device->Flags & DEVICE_FLAG_PAGE_OPEN) return TRUE;
    device->Flags |= DEVICE_FLAG_PAGE_OPEN | DEVICE_FLAG_FIRST_START_PAGE;

    PageObjectTable* table = device->PageObjects;
    const WORD pages = device->PagesPerSheet ? device->PagesPerSheet : 1;
    if (device->NupMode != 0 && table) {
        ++table->SheetPageCount;
        // With 4 pages a sheet, counts 2 to 4 join the open sheet and only need a new slot, while
        // 1 and 5 start another. Without an open sheet, a later place starts one too.
        if ((table->SheetPageCount - 1) % pages != 0 && device->SheetBands) {
            SetSheetSlot(device);
            return TRUE;
        }
    }
    // Counted before the band lists are made, because they take PageCount as their page number.
    // Pages that joined an open sheet returned above and are not counted here.
    ++device->PageCount;
    // Comes before the page records, so a failure here leaves no started page in the stream.
    if (!CreateSheetBandList(device)) return FALSE;
    SetSheetSlot(device);
    // From the first new sheet on, the document is no longer a continuation, and another
    // StartDocument would replace it.
    device->Flags &= ~DEVICE_FLAG_CONTINUED;
    PageInfoValues info = PageInfoValuesOf(device);
    PageSetupValues setup = PageSetupValuesOf(device);
    WritePageInfo(JobOf(device), &info);
    WritePageSetup(JobOf(device), &setup);
    WritePageStart(JobOf(device));
    return TRUE;
}

BOOL SendDocumentPage(DeviceState* device)
{
    PageObjectTable* table = device->PageObjects;
    // The page was not opened by StartDocumentPage, as after a swallowed overlay start, so it is
    // counted and given its slot here.
    if (!(device->Flags & DEVICE_FLAG_PAGE_OPEN)) {
        ++device->PageCount;
        if (device->NupMode != 0 && table) {
            ++table->SheetPageCount;
            if (device->SheetBands) SetSheetSlot(device);
        }
    }
    device->Flags &= ~DEVICE_FLAG_PAGE_OPEN;
    const WORD pages = device->PagesPerSheet ? device->PagesPerSheet : 1;
    if (device->NupMode != 0 && table) {
        table->SheetPending = 1;
        // A sheet that is not full stays open and reports success unrendered: with 4 pages a
        // sheet, count 3 returns here and count 4 goes on to output. SheetDone 0 lets
        // FinishCollectingSheet end it early.
        if (table->SheetPageCount % pages != 0) {
            table->SheetDone = 0;
            return TRUE;
        }
    }
    if (table) table->SheetDone = 1;
    // Only a sheet whose page records were written is ended in the stream.
    if (!device->SheetBands) {
        if (table) table->SheetPending = 0, table->SheetPageCount = 0;
        return TRUE;
    }
    BOOL rendered = OutputSheet(device);
    if (table) table->SheetPending = 0, table->SheetPageCount = 0;
    // A job that lost data says so at the page that found it out.
    return rendered && !(device->Output && JobOutputFailed(&device->Output->Job));
}

// Outputs a partly filled sheet, such as 3 pages of 4. It acts only after SendDocumentPage has
// left SheetDone at 0, so a sheet whose first page was never sent is left for EndDocument.
BOOL FinishCollectingSheet(DeviceState* device)
{
    PageObjectTable* table = device->PageObjects;
    if (!table || table->SheetDone || !device->SheetBands) return TRUE;
    BOOL rendered = OutputSheet(device);
    ForgetSheetCounts(table);
    return rendered;
}

BOOL EndDocument(DeviceState* device)
{
    // A sheet still collecting pages, or one whose last page never ended.
    BOOL ok = device->SheetBands ? OutputSheet(device) : TRUE;
    ForgetSheetCounts(device->PageObjects);
    DestroyPageObjectTable(device);
    WriteJobEnd(JobOf(device));
    // Checked after the job end record, so a failure in writing that counts too, and before the
    // context holding the state is destroyed.
    if (device->Output && JobOutputFailed(&device->Output->Job)) ok = FALSE;
    DestroyOutputContext(device);
    device->Flags &= ~(DEVICE_FLAG_DOCUMENT_OPEN | DEVICE_FLAG_CONTINUED | DEVICE_FLAG_PAGE_OPEN);
    return ok;
}

// Drops the document without ending its sheet or job in the stream, unlike EndDocument.
// StartDocument also uses it to undo a start that failed halfway.
void ReleaseDocument(DeviceState* device)
{
    FreeSheetBandList(device);
    DestroyPageObjectTable(device);
    if (device->Output) {
        // Nothing staged may reach a job that is not this document's.
        device->Output->Job.Staging.Fill = 0;
        device->Output->Job.OutputFailed = TRUE;
        DestroyOutputContext(device);
    }
    device->Flags &= ~(DEVICE_FLAG_DOCUMENT_OPEN | DEVICE_FLAG_CONTINUED | DEVICE_FLAG_PAGE_OPEN |
                       DEVICE_FLAG_FIRST_START_PAGE);
}

void ContinueDocument(const DeviceState* old, DeviceState* fresh)
{
    if (!(fresh->Flags & DEVICE_FLAG_CONTINUED)) return;
    // Only a change of copies or collation writes a new job start record. Other differences, such
    // as duplex, do not trigger one, though the record carries them when it is written.
    if (fresh->Copies == old->Copies && fresh->Collate == old->Collate) return;
    JobStartValues values = JobStartValuesOf(fresh);
    WriteJobStart(JobOf(fresh), &values);
}

ULONG DriverEscape(DeviceState* device, ULONG escape, ULONG inputBytes, const void* input, ULONG outputBytes,
                   void* output)
{
    const bool copyCountSupported = !(device->CompatFlags & COMPAT_NO_SETCOPYCOUNT);
    switch (escape) {
    case ESCAPE_QUERYESCSUPPORT: {
        if (!input || inputBytes < sizeof(DWORD)) return 0;
        DWORD asked;
        // Copied bytewise because the caller's buffer need not be aligned for a DWORD.
        memcpy(&asked, input, sizeof asked);
        if (asked == ESCAPE_QUERYESCSUPPORT || asked == ESCAPE_GETTECHNOLOGY) return 1;
        return asked == ESCAPE_SETCOPYCOUNT && copyCountSupported ? 1 : 0;
    }
    case ESCAPE_SETCOPYCOUNT:
        if (!copyCountSupported) return 0;
        if (input && inputBytes >= sizeof(WORD)) {
            WORD copies;
            memcpy(&copies, input, sizeof copies);  // the low 16 bits
            device->Copies = static_cast<SHORT>(copies);
        }
        // Runs after the input is stored, so it returns the new count. Without input the call just
        // reads the current one.
        if (output && outputBytes >= sizeof(WORD)) {
            WORD copies = static_cast<WORD>(device->Copies);
            memcpy(output, &copies, sizeof copies);
        }
        return 1;
    case ESCAPE_GETTECHNOLOGY:
        // Five bytes are needed: four characters and the terminating zero.
        if (output && outputBytes > 4) {
            memcpy(output, "VNTX", 5);
            return 1;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<ULONG>(-1);
    default:
        return 0;
    }
}
