/*
 * Settings are built up in layers inside one DeviceState: the printer's stored devmode, the
 * application's devmode merged over it, then the custom papers and the printer data, after which
 * the result is held to range again. The paper table is loaded from that finished devmode, and
 * both are turned into dot geometry, scales and copied fields. The halftone data comes last
 * because its request uses the resolution and halftone mode set in that step. Handing over an open
 * document belongs after configuration, which clears the flags and page count and sets the
 * resolution that the hand-over compares.
 */
#include "configure_device.h"

#include <winspool.h>

#include <algorithm>
#include <vector>

#include "halftone_file.h"
#include "page_objects.h"
#include "printer_data.h"
#include "settings_helpers.h"

namespace {

// Percent of document paper A (rows) drawn onto sheet paper B (columns).
constexpr BYTE kFixedScale[FIXED_PAPER_COUNT][FIXED_PAPER_COUNT] = {
    {100, 97, 82, 84, 48, 46, 73, 43, 31},         // Letter
    {93, 100, 85, 86, 50, 47, 75, 44, 32},         // A4
    {109, 116, 100, 101, 58, 55, 88, 52, 38},      // B5
    {104, 111, 96, 100, 57, 54, 85, 51, 37},       // Executive
    {128, 136, 117, 122, 100, 94, 104, 85, 55},    // DL
    {116, 124, 106, 110, 90, 100, 94, 78, 50},     // #10
    {123, 131, 112, 114, 66, 62, 100, 58, 42},     // C5
    {149, 159, 136, 142, 112, 106, 121, 100, 64},  // Monarch
    {200, 200, 200, 200, 154, 145, 187, 137, 100}, // card
};

// Sizes of the fixed papers in 0.1 mm, in table row order.
constexpr SHORT kFixedSize[FIXED_PAPER_COUNT][2] = {
    {2159, 2794}, {2100, 2970}, {1820, 2570}, {1842, 2667}, {1100, 2200},
    {1048, 2413}, {1620, 2290}, {984, 1905},  {762, 1270},
};

constexpr INT kMinFitScale = 10;
constexpr INT kMaxFitScale = 200;

// The printable extents of a custom paper in 0.1 mm.
void CustomExtent(const CustomPaper& entry, LONG* width, LONG* height)
{
    LONG w = entry.Right - entry.Left, h = entry.Bottom - entry.Top;
    // The ratio 254/1000 turns thousandths of an inch into 0.1 mm, so an extent of 8500 becomes
    // 2159.
    if (entry.Unit != CUSTOM_PAPER_UNIT_TENTH_MM) {
        w = ScaleByRatio(w, 254, 1000);
        h = ScaleByRatio(h, 254, 1000);
    }
    *width = w;
    *height = h;
}

}  // namespace

INT FitToPageScale(const DriverDevmode* devmode, INT a, INT b)
{
    // Equal rows leave here as well, so the diagonal of the fixed table is not read.
    if (!devmode || a < 0 || b < 0 || a >= PAPER_ROW_COUNT || b >= PAPER_ROW_COUNT || a == b)
        return 100;
    LONG result = 100;
    const CustomPaper* papers = devmode->Private.CustomPapers;
    if (a < FIXED_PAPER_COUNT && b < FIXED_PAPER_COUNT) {
        // The row is the document and the column the sheet, so the order matters: Letter on A4
        // gives 97, A4 on Letter gives 93.
        result = kFixedScale[a][b];
    } else if (b < FIXED_PAPER_COUNT) {
        LONG w, h;
        CustomExtent(papers[a - FIXED_PAPER_COUNT], &w, &h);
        // The document's extents are the divisors below, so an empty or reversed rectangle has to
        // leave first.
        if (w <= 0 || h <= 0)
            return 100;
        // The fixed sheet loses 100 units (10 mm) in each direction, and the smaller ratio wins so
        // that both directions fit. A 1000 x 1500 document on A4 gives 2000 * 100 / 1000 = 200 and
        // 2870 * 100 / 1500 = 191, so the result is 191.
        result = std::min((kFixedSize[b][0] - 100) * 100 / w, (kFixedSize[b][1] - 100) * 100 / h);
    } else if (a < FIXED_PAPER_COUNT) {
        LONG w, h;
        CustomExtent(papers[b - FIXED_PAPER_COUNT], &w, &h);
        // Here the fixed document is the divisor, again less 10 mm, while the custom sheet's
        // extents count in full.
        result = std::min(w * 100 / (kFixedSize[a][0] - 100), h * 100 / (kFixedSize[a][1] - 100));
    } else {
        LONG wa, ha, wb, hb;
        CustomExtent(papers[a - FIXED_PAPER_COUNT], &wa, &ha);
        CustomExtent(papers[b - FIXED_PAPER_COUNT], &wb, &hb);
        if (wa <= 0 || ha <= 0)
            return 100;
        result = std::min(wb * 100 / wa, hb * 100 / ha);
    }
    return static_cast<INT>(std::clamp<LONG>(result, kMinFitScale, kMaxFitScale));
}

// The row is changed in place and its Unit is replaced, so each row may be converted only once: a
// second call would scale the printable extents and offsets by r/300 again.
void ConvertPaperRow(PaperRow* row, LONG r, BOOL landscape)
{
    if (landscape) {
        std::swap(row->Width, row->Length);
        std::swap(row->PrintableWidth, row->PrintableLength);
        std::swap(row->LeftOffset, row->TopOffset);
    }
    // The paper size is counted in the row's own unit, the printable extents and offsets below in
    // 300 dpi dots. Unit is the divisor here and must keep its old value until the last line.
    row->Width = static_cast<SHORT>(ScaleByRatio(row->Width, r, row->Unit));
    row->Length = static_cast<SHORT>(ScaleByRatio(row->Length, r, row->Unit));
    // The extent is stored less one: 2400 dots at 300 dpi become 4800 at 600 dpi and are kept as
    // 4799. GetSheetRaster adds the one back for the row width.
    row->PrintableWidth = static_cast<SHORT>(ScaleByRatio(row->PrintableWidth, r, 300) - 1);
    row->PrintableLength = static_cast<SHORT>(ScaleByRatio(row->PrintableLength, r, 300) - 1);
    row->LeftOffset = static_cast<SHORT>(ScaleByRatio(row->LeftOffset, r, 300));
    row->TopOffset = static_cast<SHORT>(ScaleByRatio(row->TopOffset, r, 300));
    row->Unit = static_cast<SHORT>(r);
}

// Reads the scale from one of two devmode fields, chooses the document and sheet rows, converts
// copies of them to dots, and then derives everything that depends on resolution and orientation.
// The devmode is also written: the scale, and depending on the paper found, OutputPaperIndex and
// PaperCopy.
void ApplyDeviceSettings(DeviceState* device, const PaperSizeTable* table)
{
    DriverDevmode& dm = device->Devmode;
    DEVMODEW& pub = dm.Public;
    PrivateDevmode& prv = dm.Private;
    device->CompatFlags = prv.AppCompatFlags;
    bool honourDmScale = (device->CompatFlags & APPCOMPAT_HONOUR_DMSCALE) != 0;
    LONG scale = honourDmScale ? pub.dmScale : prv.ScalePercent;
    SHORT nup = (prv.NupMode >= 1 && prv.NupMode <= 4) ? prv.NupMode : 0;
    // A scale set by hand survives only when pages per sheet is off; otherwise it is worked out
    // from the two papers.
    bool recomputeScale = nup != 0 || prv.ManualScale == 0;

    INT paperId = pub.dmPaperSize & 0x7FFF;
    INT g = FindPaperRow(table, paperId);
    INT sheet;
    if (g >= 0) {
        if (prv.FitToPage == 1) {
            // An output index outside the table falls back to the document's row, for which
            // FitToPageScale returns 100.
            sheet = (prv.OutputPaperIndex >= 0 && prv.OutputPaperIndex < PAPER_ROW_COUNT) ? prv.OutputPaperIndex : g;
            if (recomputeScale)
                scale = FitToPageScale(&dm, g, sheet);
        } else {
            // Without fit-to-page the sheet is the document paper, and the devmode is made to say
            // so.
            prv.OutputPaperIndex = static_cast<SHORT>(g);
            sheet = g;
            if (recomputeScale)
                scale = 100;
        }
        prv.PaperCopy = static_cast<SHORT>(paperId);
    } else {
        // An unknown paper uses the table's default row for both papers and keeps the scale read
        // from the devmode.
        g = sheet = std::clamp<INT>(table->DefaultRow, 0, PAPER_ROW_COUNT - 1);
    }

    BOOL landscape = pub.dmOrientation == DMORIENT_LANDSCAPE;
    LONG r = pub.dmPrintQuality;
    // Copies are converted because the table is const and both may come from the same row.
    PaperRow document = table->Rows[g], sheetRow = table->Rows[sheet];
    ConvertPaperRow(&document, r, landscape);
    ConvertPaperRow(&sheetRow, r, landscape);

    INT factor = PagesPerSheetFactor(nup, landscape, document.PrintableWidth, document.PrintableLength,
                                     document.LeftOffset, document.TopOffset);
    // The pages-per-sheet factor reduces the page scale: 97 with a factor of 50 gives 4850 / 100 =
    // 48. At 600 dpi the logical resolution is then 48 * 600 / 100 = 288.
    device->SheetScale = static_cast<SHORT>(nup != 0 ? scale * factor / 100 : scale);
    device->LogicalDpi = device->SheetScale * r / 100;
    // The scale goes back to the field it was read from, without the factor, so that applying the
    // settings again does not reduce it twice.
    if (honourDmScale)
        pub.dmScale = static_cast<SHORT>(scale);
    else
        prv.ScalePercent = static_cast<SHORT>(scale);

    device->MediaType = prv.MediaType;
    device->Collate = pub.dmCollate;
    device->Model = static_cast<WORD>(prv.Model);
    device->Landscape = landscape ? 1 : 0;
    device->DocumentPaper = document;
    device->SheetPaper = sheetRow;
    device->Resolution = static_cast<WORD>(r);
    device->Copies = pub.dmCopies;
    device->Duplex = static_cast<WORD>(pub.dmDuplex);
    device->DefaultSource = pub.dmDefaultSource;
    // The second and third custom papers take entries 1 and 2; every other sheet, fixed papers
    // included, takes the name of entry 0.
    INT nameIndex = sheetRow.PaperId == DMPAPER_CUSTOM_2 ? 1 : sheetRow.PaperId == DMPAPER_CUSTOM_3 ? 2 : 0;
    CopyWideStringN(device->PaperName, prv.CustomPapers[nameIndex].Name, 32);

    // ConvertPaperRow has already swapped a landscape row, so choosing the other extent undoes the
    // swap: TurnLength is the sheet's portrait length in either orientation.
    device->TurnLength = landscape ? sheetRow.PrintableWidth : sheetRow.PrintableLength;
    device->TurnWidth = landscape ? sheetRow.PrintableLength : sheetRow.PrintableWidth;

    device->NupMode = nup;
    device->PagesPerSheet = PagesPerSheetOfMode(nup);
    device->NupOrder = nup ? static_cast<WORD>(prv.NupOrder[nup - 1]) : 0;
    // Modes 1 and 3 (2 and 8 pages) turn the sheet against the page. The subtraction relies on
    // Landscape being exactly 0 or 1.
    device->Turned = (nup == 1 || nup == 3) ? 1 - device->Landscape : device->Landscape;

    device->BandHeight = r == 600 ? BAND_HEIGHT_600 : BAND_HEIGHT_300;
    device->HalftoneMode = static_cast<WORD>(prv.HalftoneMode);

    // A brightness of 50 gives 50 * 2 * 256 / 200 = 128. Multiplying first keeps the precision of
    // the integer division.
    device->BrightnessOffset = static_cast<SHORT>(prv.Brightness * 2 * 256 / 200);
    device->Contrast = prv.Contrast;
    device->ImageRefinement = prv.ImageRefinement;
    device->TonerSave = prv.TonerSave;
    device->DriverHalftone = prv.DriverHalftone;
    device->TonerDensity = prv.TonerDensity;
    device->StyleStep = r / 25;
    device->Bidi = prv.Bidi;
    device->FillRepeat = 0;
    device->LastForegroundRop = 0xF0;
    device->LastClipId = 0;
    device->NoEmfSpooling = prv.NoEmfSpooling;
    device->EnginePageFlag = prv.EnginePageFlag;
    device->PrintOnMismatch = prv.PrintOnMismatch;
    device->OverlayMode = prv.OverlayMode;
}

namespace {

// The printer's stored devmode merged into a default, or the default alone.
void TakePrinterDevmode(DeviceState* device, LPCWSTR deviceName)
{
    BYTE* info = QueryPrinterInfo(device->PrinterHandle, 2);
    const DEVMODEW* stored = info ? reinterpret_cast<const PRINTER_INFO_2W*>(info)->pDevMode : nullptr;
    // The public part and the driver's private part together; with no stored devmode the size is 0
    // and the pointer null.
    size_t storedBytes = stored ? size_t{stored->dmSize} + stored->dmDriverExtra : 0;
    // The stored devmode belongs to the printer info block, so the block is freed only after this
    // call.
    TakeStoredDevmode(device->ModuleHandle, &device->Devmode, stored, storedBytes, deviceName, IsMetricLocale());
    if (info)
        HeapFree(GetProcessHeap(), 0, info);
}

// The application's devmode resolved and merged on a copy: the caller's
// record is never written.
void MergeApplicationDevmode(DeviceState* device, const DEVMODEW* appDevmode)
{
    if (appDevmode) {
        size_t bytes = size_t{appDevmode->dmSize} + appDevmode->dmDriverExtra;
        // The buffer is zero-filled and at least a full DEVMODEW long, so a shorter record from
        // the caller reads as zeros in the fields it lacks.
        std::vector<BYTE> copy(std::max(bytes, sizeof(DEVMODEW)));
        memcpy(copy.data(), appDevmode, bytes);
        auto* input = reinterpret_cast<DEVMODEW*>(copy.data());
        FixPrintQuality(input);
        MergeDevmode(device->ModuleHandle, &device->Devmode, input, FALSE);
    }
    // Runs without an application devmode too, because the stored one can also carry a quality
    // code instead of a resolution.
    FixPrintQuality(&device->Devmode.Public);
}

}  // namespace

BOOL ConfigureDevice(DeviceState* device, const DEVMODEW* appDevmode, LPCWSTR deviceName, CRITICAL_SECTION* lock)
{
    if (!device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    device->Signature = device->Signature2 = DEVICE_STATE_SIGNATURE;
    device->Flags = 0;
    TakePrinterDevmode(device, deviceName);
    MergeApplicationDevmode(device, appDevmode);

    HANDLE printer = device->PrinterHandle;
    FillCustomPapers(printer, device->Devmode.Private.CustomPapers, CUSTOM_PAPER_COUNT,
                     IsMetricDefaultPaper(device->ModuleHandle));
    device->PageCount = 0;
    ReadDriverPrinterData(printer, &device->Devmode);
    device->OverheadFactor = ReadOverheadFactor(printer);
    // The stored devmode and the printer data reach the geometry too: hold
    // every field once more, and resolve the quality codes again.
    HoldDevmodeToRange(device->ModuleHandle, &device->Devmode);
    FixPrintQuality(&device->Devmode.Public);

    PaperSizeTable table;
    // The paper rows are loaded from the devmode, so this has to follow the custom papers and the
    // range check.
    if (!LoadPaperRows(device->ModuleHandle, &table, &device->Devmode))
        return FALSE;
    // Must come before the halftone request, which reads Resolution and HalftoneMode from the
    // device.
    ApplyDeviceSettings(device, &table);

    HalftoneFileRequest request{};
    request.Printer = printer;
    request.Module = device->ModuleHandle;
    request.DeviceName = device->Devmode.Public.dmDeviceName;
    request.ModelDriverName = deviceName;
    request.Resolution = device->Resolution;
    request.HalftoneMode = static_cast<SHORT>(device->HalftoneMode);
    request.Heap = device->Heap;
    request.Lock = lock;
    HalftoneTables tables{};
    if (!LoadHalftoneFile(&request, &tables))
        return FALSE;
    device->HalftoneData = tables.HalftoneData;
    device->HalftoneRecordCount = tables.PatternCount;
    memcpy(device->Matrix16Set1, tables.Matrix16Set1, sizeof device->Matrix16Set1);
    memcpy(device->Matrix16Set2, tables.Matrix16Set2, sizeof device->Matrix16Set2);
    memcpy(device->Matrix8Set1, tables.Matrix8Set1, sizeof device->Matrix8Set1);
    memcpy(device->Matrix8Set2, tables.Matrix8Set2, sizeof device->Matrix8Set2);
    return TRUE;
}

BOOL HandOverDocument(DeviceState* old, DeviceState* fresh)
{
    if (!(old->Flags & DEVICE_FLAG_DOCUMENT_OPEN))
        return TRUE;
    // The page object table and its patterns were made for the old
    // resolution: the document cannot change it half way.
    if (fresh->Resolution != old->Resolution) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    fresh->PageCount = old->PageCount;
    fresh->OverheadFactor = old->OverheadFactor;
    // The flags are added to, not replaced. ConfigureDevice sets them to 0, so a hand-over before
    // it would be lost.
    fresh->Flags |= DEVICE_FLAG_CONTINUED | (old->Flags & DEVICE_FLAG_DOCUMENT_OPEN);
    fresh->PageObjects = old->PageObjects;
    // Ownership moves: clearing the old pointer leaves one owner, and the table's back pointer
    // must follow to the new state.
    old->PageObjects = nullptr;
    if (fresh->PageObjects) fresh->PageObjects->Device = fresh;
    fresh->Output = old->Output;
    old->Output = nullptr;
    if (fresh->Copies != old->Copies && (fresh->CompatFlags & COMPAT_KEEP_COPIES_ON_RESET))
        fresh->Copies = old->Copies;
    return TRUE;
}
