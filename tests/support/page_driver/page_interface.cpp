// VNX2TPUI.DLL: the interface side of the page test driver: document
// properties (a default devmode, merged with the caller's; the sheets are in
// page_sheets.cpp), device capabilities, and a log of the document events. Printer data can
// make it start the page from inside the page-start event, draw there, or
// fail an event.
#include "page_driver.h"
#include "page_sheets.h"

#include <winddiui.h>

#include <string>

using namespace vnx2::page_driver;

namespace {

// Answers the spooler's and GDI's questions about the printer and records document events by name.
// Settings are built in two steps, a complete default devmode and then the caller's values that
// pass a check, so the result is usable even with partial or odd input. The capability answers use
// the same paper table and limits as that merge, and the two have to be changed together. Event
// handling reads printer data at each call, which lets a test switch behaviour without reloading
// the DLL.
const char* event_name(int event)
{
    switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE: return "CREATEDCPRE";
    case DOCUMENTEVENT_CREATEDCPOST: return "CREATEDCPOST";
    case DOCUMENTEVENT_RESETDCPRE: return "RESETDCPRE";
    case DOCUMENTEVENT_RESETDCPOST: return "RESETDCPOST";
    case DOCUMENTEVENT_STARTDOCPRE: return "STARTDOCPRE";
    case DOCUMENTEVENT_STARTPAGE: return "STARTPAGE";
    case DOCUMENTEVENT_ENDPAGE: return "ENDPAGE";
    case DOCUMENTEVENT_ENDDOCPRE: return "ENDDOCPRE";
    case DOCUMENTEVENT_ABORTDOC: return "ABORTDOC";
    case DOCUMENTEVENT_DELETEDC: return "DELETEDC";
    case DOCUMENTEVENT_ESCAPE: return "ESCAPE";
    case DOCUMENTEVENT_ENDDOCPOST: return "ENDDOCPOST";
    case DOCUMENTEVENT_STARTDOCPOST: return "STARTDOCPOST";
    case DOCUMENTEVENT_QUERYFILTER: return "QUERYFILTER";
    default: return "UNKNOWN";
    }
}

DWORD printer_dword(HANDLE printer, const char16_t* name)
{
    // GetPrinterDataW takes a non-const name, so it gets a writable copy.
    std::u16string value = name;
    DWORD type = 0, data = 0, needed = 0;
    // A missing value reads as 0, which the callers treat as switched off.
    if (GetPrinterDataW(printer, value.data(), &type, reinterpret_cast<LPBYTE>(&data), sizeof data, &needed) !=
        ERROR_SUCCESS)
        return 0;
    return data;
}

void default_devmode(DEVMODEW& dm, PrivateDevmode& extra, LPCWSTR printer_name)
{
    std::memset(&dm, 0, sizeof dm);
    // Stops one short of the array, so the zeroed last element ends a long name. A null name
    // leaves the field empty.
    for (int i = 0; printer_name && printer_name[i] && i < CCHDEVICENAME - 1; ++i)
        dm.dmDeviceName[i] = printer_name[i];
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmDriverVersion = kDriverVersion;
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmDriverExtra = sizeof(PrivateDevmode);
    // The same set of fields as the DC_FIELDS answer; a field added to one belongs in the other.
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION | DM_NUP |
                  DM_FORMNAME;
    dm.dmOrientation = DMORIENT_PORTRAIT;
    dm.dmPaperSize = DMPAPER_A4;
    dm.dmCopies = 1;
    dm.dmPrintQuality = 300;
    dm.dmYResolution = 300;
    dm.dmNup = 1;
    std::u16string form = u"A4";
    for (size_t i = 0; i < form.size(); ++i)
        dm.dmFormName[i] = form[i];
    // The signature is how merge_devmode later recognises this private part as its own.
    extra = PrivateDevmode{kSignature, 0};
}

// The caller's public fields, where dmFields has them and the value is one
// this printer has; the private part when it is ours.
void merge_devmode(DEVMODEW& dm, PrivateDevmode& extra, const DEVMODEW& in)
{
    // The fields read without a further size check lie before dmFormName, so a shorter structure
    // is ignored as a whole and the defaults stand.
    if (in.dmSize < offsetof(DEVMODEW, dmFormName))
        return;
    if ((in.dmFields & DM_ORIENTATION) &&
        (in.dmOrientation == DMORIENT_PORTRAIT || in.dmOrientation == DMORIENT_LANDSCAPE))
        dm.dmOrientation = in.dmOrientation;
    if (in.dmFields & DM_PAPERSIZE)
        for (const Paper& p : kPapers)
            if (p.id == in.dmPaperSize) {
                dm.dmPaperSize = p.id;
                // The form name follows the paper id. Clearing it first keeps it terminated and
                // leaves nothing of the old name behind.
                std::memset(dm.dmFormName, 0, sizeof dm.dmFormName);
                for (int i = 0; p.name[i]; ++i)
                    dm.dmFormName[i] = p.name[i];
            }
    // A request for 150 copies becomes 99, while 0 or a negative count keeps the default of 1.
    if ((in.dmFields & DM_COPIES) && in.dmCopies >= 1)
        dm.dmCopies = in.dmCopies > 99 ? 99 : in.dmCopies;
    if (in.dmFields & DM_PRINTQUALITY) {
        short q = in.dmPrintQuality;
        // The named qualities map to the two real resolutions. A number the printer lacks, such as
        // 1200, keeps 300.
        if (q == DMRES_HIGH || q == 600)
            dm.dmPrintQuality = 600;
        else if (q == 300 || q == DMRES_MEDIUM || q == DMRES_LOW || q == DMRES_DRAFT)
            dm.dmPrintQuality = 300;
        // Both axes share one resolution, so the vertical value is derived and the caller's is not
        // read.
        dm.dmYResolution = dm.dmPrintQuality;
    }
    // dmNup lies just before dmDisplayFrequency, so this size check proves the caller's structure
    // contains it.
    if (in.dmSize >= offsetof(DEVMODEW, dmDisplayFrequency) && (in.dmFields & DM_NUP)) {
        DWORD n = in.dmNup;
        if (n == 1 || n == 2 || n == 4 || n == 8 || n == 9)
            dm.dmNup = n;
    }
    // The private part begins at the caller's dmSize, which can differ from this build's
    // sizeof(DEVMODEW). It is copied out because that position need not be aligned.
    if (in.dmDriverExtra >= sizeof(PrivateDevmode)) {
        PrivateDevmode theirs;
        std::memcpy(&theirs, reinterpret_cast<const BYTE*>(&in) + in.dmSize, sizeof theirs);
        // Private data from another driver fails this test, and the default private part is kept.
        if (theirs.signature == kSignature)
            extra = theirs;
    }
}

DWORD copy_items(PVOID out, const void* items, size_t item_size, size_t count)
{
    // With no buffer just the count is returned, so a caller can ask first, allocate, and call
    // again.
    if (out)
        std::memcpy(out, items, item_size * count);
    return static_cast<DWORD>(count);
}

}  // namespace

// Fills both parts completely before merging, so callers may pass uninitialised structures. The
// input devmode is used just when the mode asks for it and the pointer is set.
void vnx2::page_driver::document_settings(const DOCUMENTPROPERTYHEADER& header, DEVMODEW& dm,
                                          PrivateDevmode& extra)
{
    default_devmode(dm, extra, header.pszPrinterName);
    if ((header.fMode & DM_IN_BUFFER) && header.pdmIn)
        merge_devmode(dm, extra, *header.pdmIn);
}

// Works in two ways: with a property sheet structure it hands over to document_sheet, and without
// one it reads or fills devmodes and shows no window.
extern "C" LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam)
{
    if (pPSUIInfo)
        return document_sheet(pPSUIInfo, lParam);
    auto* header = reinterpret_cast<PDOCUMENTPROPERTYHEADER>(lParam);
    if (!header || header->cbSize < sizeof(DOCUMENTPROPERTYHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERR_CPSUI_GETLASTERROR;
    }
    // A size query: the caller learns how many bytes to allocate for the public and private parts
    // together.
    if (header->fMode == 0 || !header->pdmOut) {
        header->cbOut = kDevmodeSize;
        return kDevmodeSize;
    }
    DEVMODEW dm;
    PrivateDevmode extra;
    document_settings(*header, dm, extra);
    if (header->fMode & DM_OUT_BUFFER) {
        // Checked before the first copy, so a buffer that is too small is left untouched.
        if (header->cbOut < kDevmodeSize) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return ERR_CPSUI_GETLASTERROR;
        }
        std::memcpy(header->pdmOut, &dm, sizeof dm);
        // Placed directly after the public part, where dmSize points and merge_devmode looks for
        // it.
        std::memcpy(reinterpret_cast<BYTE*>(header->pdmOut) + sizeof dm, &extra, sizeof extra);
    }
    return CPSUI_OK;
}

extern "C" LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam)
{
    return device_sheet(pPSUIInfo, lParam);
}

// Answers from fixed tables whatever device or devmode is passed. List queries go through
// copy_items; the others return their value directly.
extern "C" DWORD WINAPI DrvDeviceCapabilities(HANDLE, PWSTR, WORD iDevCap, PVOID pvOutput, PDEVMODEW)
{
    constexpr size_t kPaperCount = sizeof kPapers / sizeof kPapers[0];
    switch (iDevCap) {
    case DC_FIELDS:
        return DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION | DM_NUP | DM_FORMNAME;
    case DC_PAPERS: {
        WORD ids[kPaperCount];
        for (size_t i = 0; i < kPaperCount; ++i)
            ids[i] = static_cast<WORD>(kPapers[i].id);
        return copy_items(pvOutput, ids, sizeof ids[0], kPaperCount);
    }
    case DC_PAPERNAMES: {
        // DC_PAPERNAMES expects fixed slots of 64 characters. The zero fill terminates each name.
        WCHAR names[kPaperCount][64] = {};
        for (size_t i = 0; i < kPaperCount; ++i)
            for (int c = 0; kPapers[i].name[c]; ++c)
                names[i][c] = kPapers[i].name[c];
        return copy_items(pvOutput, names, sizeof names[0], kPaperCount);
    }
    case DC_PAPERSIZE: {
        POINT sizes[kPaperCount];
        for (size_t i = 0; i < kPaperCount; ++i)
            sizes[i] = POINT{kPapers[i].width_tenth_mm, kPapers[i].height_tenth_mm};
        return copy_items(pvOutput, sizes, sizeof sizes[0], kPaperCount);
    }
    case DC_ENUMRESOLUTIONS: {
        // One item is a pair of horizontal and vertical dpi, so the count is 2, not 4.
        LONG dpi[2][2] = {{300, 300}, {600, 600}};
        return copy_items(pvOutput, dpi, sizeof dpi[0], 2);
    }
    case DC_BINS: {
        WORD bin = DMBIN_AUTO;
        return copy_items(pvOutput, &bin, sizeof bin, 1);
    }
    case DC_NUP: {
        DWORD nup[] = {1, 2, 4, 8, 9};
        return copy_items(pvOutput, nup, sizeof nup[0], 5);
    }
    case DC_COPIES:
        // Matches the limit that merge_devmode and the SETCOPYCOUNT escape apply.
        return 99;
    case DC_ORIENTATION:
        // Landscape is the portrait page turned by 90 degrees.
        return 90;
    case DC_SIZE:
        return sizeof(DEVMODEW);
    case DC_EXTRA:
        return sizeof(PrivateDevmode);
    case DC_DRIVER:
        return kDriverVersion;
    case DC_VERSION:
        return DM_SPECVERSION;
    case DC_DUPLEX:
    case DC_COLLATE:
    case DC_COLORDEVICE:
        return 0;
    default:
        // This is -1 as a DWORD, the failure value, which differs from the 0 for features the
        // printer lacks.
        return 0xFFFFFFFFu;
    }
}

extern "C" int WINAPI DrvDocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG, PVOID pvIn, ULONG, PVOID pvOut)
{
    std::string line = event_name(iEsc);
    if (iEsc == DOCUMENTEVENT_CREATEDCPRE && pvIn)
        line += static_cast<DOCEVENT_CREATEDCPRE*>(pvIn)->bIC ? " ic" : " dc";
    if (iEsc == DOCUMENTEVENT_ESCAPE && pvIn)
        line += " " + std::to_string(static_cast<DOCEVENT_ESCAPE*>(pvIn)->iEscape);
    // Written before the failure check, so an event that is made to fail still appears in the log.
    log_line(line);
    if (printer_dword(hPrinter, kFailEvent) == static_cast<DWORD>(iEsc))
        return DOCUMENTEVENT_FAILURE;
    switch (iEsc) {
    case DOCUMENTEVENT_CREATEDCPRE:
    case DOCUMENTEVENT_RESETDCPRE:
        if (pvOut)
            *static_cast<PDEVMODEW*>(pvOut) = nullptr;  // the devmode stays GDI's
        return DOCUMENTEVENT_SUCCESS;
    case DOCUMENTEVENT_STARTPAGE:
        if (printer_dword(hPrinter, kNestedStartPage) == 1) {
            // Starts the page while GDI is still inside its own page start. The graphics DLL
            // doesn't whiten a page that is already open, so what is drawn here survives a second
            // start.
            if (StartPage(hdc) <= 0)
                return DOCUMENTEVENT_FAILURE;
            // Drawing is tried just after a successful nested start. The box covers pixels 50 to
            // 149 on both axes.
            if (printer_dword(hPrinter, kDrawAtStartPage) == 1)
                PatBlt(hdc, 50, 50, 100, 100, BLACKNESS);
        }
        return DOCUMENTEVENT_SUCCESS;
    default:
        return DOCUMENTEVENT_SUCCESS;
    }
}
