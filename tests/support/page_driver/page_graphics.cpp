// VNX2TPD.DLL: the graphics side of the page test driver. The page is an
// engine bitmap associated with no hooks, so the engine draws everything;
// each sent page goes to the job as a binary PBM image (1 = black), once
// per copy.
#include "page_driver.h"

#include <winddi.h>
#include <winspool.h>

#include <string>
#include <vector>

using namespace vnx2::page_driver;

namespace {

// Implements the driver functions that the engine reaches through the table DrvEnableDriver
// returns. A PDev is the shared state: enable_pdev creates it from the devmode, its pointer comes
// back as the handle in later calls, and disable_pdev frees it. complete_pdev must store the
// engine's handle before enable_surface can associate the page bitmap with the device. For each
// page, start_page whitens the bitmap, the engine draws on it, and send_page converts it and
// writes it to the printer. Entry points log their name before checking arguments, so refused
// calls show up in the log too.
struct PDev {
    HANDLE printer = nullptr;
    HDEV hdev = nullptr;
    HPALETTE palette = nullptr;
    HSURF surface = nullptr;
    SIZEL size{};
    int dpi = 300;
    int copies = 1;
    bool page_open = false;
};

void log(const char* what) { log_line(what); }

// Yields null for a missing surface as well as for one without a device, and callers turn that
// into a failure.
PDev* pdev_of(SURFOBJ* pso) { return pso ? reinterpret_cast<PDev*>(pso->dhpdev) : nullptr; }

DHPDEV APIENTRY enable_pdev(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                            DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver)
{
    log("DrvEnablePDEV");
    auto* pdev = new PDev;
    pdev->printer = hDriver;
    short paper = DMPAPER_A4, orientation = DMORIENT_PORTRAIT;
    if (pdm) {
        // A devmode field counts just when its dmFields bit is set; otherwise the default above
        // stands.
        if (pdm->dmFields & DM_PAPERSIZE)
            paper = pdm->dmPaperSize;
        if (pdm->dmFields & DM_ORIENTATION)
            orientation = pdm->dmOrientation;
        // Any other quality leaves the device at 300 dpi.
        if ((pdm->dmFields & DM_PRINTQUALITY) && (pdm->dmPrintQuality == 600 || pdm->dmPrintQuality == DMRES_HIGH))
            pdev->dpi = 600;
        if ((pdm->dmFields & DM_COPIES) && pdm->dmCopies > 0)
            pdev->copies = pdm->dmCopies;
    }
    // An unknown paper id gives A4.
    const Paper& p = paper_of(paper);
    // Multiplying before dividing keeps the integer result exact: A4 at 300 dpi is 4960 * 300 /
    // 600 = 2480 by 3508 pixels.
    LONG w = p.width_600 * pdev->dpi / 600, h = p.height_600 * pdev->dpi / 600;
    int wmm = p.width_tenth_mm / 10, hmm = p.height_tenth_mm / 10;
    // Pixels and millimetres are swapped together, so the reported resolution stays consistent
    // with the page size.
    if (orientation == DMORIENT_LANDSCAPE)
        std::swap(w, h), std::swap(wmm, hmm);
    pdev->size = SIZEL{w, h};

    GDIINFO info{};
    info.ulVersion = GDI_DRIVER_VERSION;
    info.ulTechnology = DT_RASPRINTER;
    info.ulHorzSize = static_cast<ULONG>(wmm);
    info.ulVertSize = static_cast<ULONG>(hmm);
    info.ulHorzRes = static_cast<ULONG>(w);
    info.ulVertRes = static_cast<ULONG>(h);
    info.cBitsPixel = 1;
    info.cPlanes = 1;
    info.ulNumColors = 2;
    info.ulLogPixelsX = info.ulLogPixelsY = static_cast<ULONG>(pdev->dpi);
    info.ulAspectX = info.ulAspectY = static_cast<ULONG>(pdev->dpi);
    // The diagonal of a square pixel, dpi times the root of two in integers: 848 at 600 dpi and
    // 424 at 300.
    info.ulAspectXY = static_cast<ULONG>(pdev->dpi * 1414 / 1000);
    info.xStyleStep = info.yStyleStep = 1;
    // Gives 6 at 300 dpi and 12 at 600, so a dash in a styled line has the same length on paper at
    // both resolutions.
    info.denStyleStep = pdev->dpi / 50;
    info.szlPhysSize = pdev->size;
    info.ulDevicePelsDPI = static_cast<ULONG>(pdev->dpi);
    info.ulHTOutputFormat = HT_FORMAT_1BPP;
    info.flHTFlags = HT_FLAG_HAS_BLACK_DYE;
    // The caller's buffer may be smaller than this structure, so no more than its stated size is
    // copied.
    std::memcpy(pdevcaps, &info, std::min<size_t>(cjCaps, sizeof info));

    // Index 0 is black and 1 is white. The 0xFF fill in start_page and the inversion in page_image
    // both depend on this order.
    ULONG colors[2] = {0x000000, 0xFFFFFF};
    pdev->palette = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
    DEVINFO devinfo{};
    devinfo.flGraphicsCaps = GCAPS_HALFTONE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL;
    devinfo.iDitherFormat = BMF_1BPP;
    devinfo.hpalDefault = pdev->palette;
    std::memcpy(pdi, &devinfo, std::min<size_t>(cjDevInfo, sizeof devinfo));
    return reinterpret_cast<DHPDEV>(pdev);
}

VOID APIENTRY complete_pdev(DHPDEV dhpdev, HDEV hdev)
{
    log("DrvCompletePDEV");
    reinterpret_cast<PDev*>(dhpdev)->hdev = hdev;
}

VOID APIENTRY disable_pdev(DHPDEV dhpdev)
{
    log("DrvDisablePDEV");
    auto* pdev = reinterpret_cast<PDev*>(dhpdev);
    if (pdev->palette)
        EngDeletePalette(pdev->palette);
    delete pdev;
}

HSURF APIENTRY enable_surface(DHPDEV dhpdev)
{
    log("DrvEnableSurface");
    auto* pdev = reinterpret_cast<PDev*>(dhpdev);
    // Rows are padded to four bytes: 5100 pixels take (5131 / 32) * 4 = 640 bytes.
    LONG stride = ((pdev->size.cx + 31) / 32) * 4;
    HBITMAP bitmap = EngCreateBitmap(pdev->size, stride, BMF_1BPP, BMF_TOPDOWN, nullptr);
    if (!bitmap)
        return nullptr;
    pdev->surface = reinterpret_cast<HSURF>(bitmap);
    // The association is also what lets pdev_of find the PDev from a surface. If it fails, the
    // bitmap is deleted here and null reports the failure.
    if (!EngAssociateSurface(pdev->surface, pdev->hdev, 0)) {
        EngDeleteSurface(pdev->surface);
        pdev->surface = nullptr;
    }
    return pdev->surface;
}

VOID APIENTRY disable_surface(DHPDEV dhpdev)
{
    log("DrvDisableSurface");
    auto* pdev = reinterpret_cast<PDev*>(dhpdev);
    if (pdev->surface)
        EngDeleteSurface(pdev->surface);
    // Cleared so that a second call has nothing left to delete.
    pdev->surface = nullptr;
}

BOOL APIENTRY reset_pdev(DHPDEV old_pdev, DHPDEV new_pdev)
{
    log("DrvResetPDEV");
    auto* from = reinterpret_cast<PDev*>(old_pdev);
    auto* to = reinterpret_cast<PDev*>(new_pdev);
    // Just the open-page flag moves across; size, resolution and copies come from the new device's
    // own devmode.
    to->page_open = from->page_open;
    return TRUE;
}

VOID APIENTRY disable_driver() { log("DrvDisableDriver"); }

BOOL APIENTRY start_doc(SURFOBJ* pso, LPWSTR, DWORD job)
{
    log(("DrvStartDoc " + std::to_string(job)).c_str());
    PDev* pdev = pdev_of(pso);
    if (!pdev) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pdev->page_open = false;
    return TRUE;
}

BOOL APIENTRY start_page(SURFOBJ* pso)
{
    log("DrvStartPage");
    PDev* pdev = pdev_of(pso);
    if (!pdev) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A second start of an open page keeps what was drawn on it.
    if (pdev->page_open)
        return TRUE;
    pdev->page_open = true;
    SURFOBJ* page = EngLockSurface(pdev->surface);
    if (!page)
        return FALSE;
    // Set bits are white. Rows are stepped by lDelta, which is negative for a bottom-up bitmap,
    // hence abs for the byte count.
    for (LONG y = 0; y < page->sizlBitmap.cy; ++y)
        std::memset(static_cast<BYTE*>(page->pvScan0) + static_cast<ptrdiff_t>(y) * page->lDelta, 0xFF,
                    static_cast<size_t>(std::abs(page->lDelta)));
    EngUnlockSurface(page);
    return TRUE;
}

// The page as a binary PBM: rows of whole bytes, 1 = black (the bitmap's
// index 0).
std::vector<BYTE> page_image(SURFOBJ* page)
{
    LONG w = page->sizlBitmap.cx, h = page->sizlBitmap.cy;
    std::string header = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    // Leaves out the bitmap's row padding, which PBM doesn't have: 5100 pixels give 638 bytes, not
    // 640.
    size_t row_bytes = static_cast<size_t>((w + 7) / 8);
    std::vector<BYTE> image(header.begin(), header.end());
    image.reserve(header.size() + row_bytes * static_cast<size_t>(h));
    // Keeps the used high bits of a row's last byte. A width of 5100 leaves 4 pixels there, so the
    // mask is 0xF0; a multiple of 8 gives a shift of 0 and keeps the full byte.
    BYTE last_mask = static_cast<BYTE>(0xFF << ((8 - w % 8) % 8));
    for (LONG y = 0; y < h; ++y) {
        const BYTE* row = static_cast<const BYTE*>(page->pvScan0) + static_cast<ptrdiff_t>(y) * page->lDelta;
        for (size_t i = 0; i < row_bytes; ++i) {
            BYTE b = static_cast<BYTE>(~row[i]);
            if (i + 1 == row_bytes)
                b &= last_mask;
            image.push_back(b);
        }
    }
    return image;
}

BOOL APIENTRY send_page(SURFOBJ* pso)
{
    log("DrvSendPage");
    PDev* pdev = pdev_of(pso);
    if (!pdev) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Closing the page makes the next start_page whiten the bitmap again.
    pdev->page_open = false;
    SURFOBJ* page = EngLockSurface(pdev->surface);
    if (!page)
        return FALSE;
    // The image is a copy, so the surface can be unlocked before the writes to the spooler.
    std::vector<BYTE> image = page_image(page);
    EngUnlockSurface(page);
    for (int copy = 0; copy < pdev->copies; ++copy) {
        DWORD written = 0;
        // A short write counts as a failure, and the remaining copies are not sent.
        if (!WritePrinter(pdev->printer, image.data(), static_cast<DWORD>(image.size()), &written) ||
            written != image.size())
            return FALSE;
    }
    return TRUE;
}

BOOL APIENTRY end_doc(SURFOBJ*, FLONG fl)
{
    // An abort changes just the log line; pages were already written by send_page, so nothing is
    // pending here.
    log(fl & ED_ABORTDOC ? "DrvEndDoc abort" : "DrvEndDoc");
    return TRUE;
}

ULONG APIENTRY escape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut)
{
    log(("DrvEscape " + std::to_string(iEsc)).c_str());
    PDev* pdev = pdev_of(pso);
    if (!pdev)
        return 0;
    switch (iEsc) {
    case QUERYESCSUPPORT: {
        DWORD asked = 0;
        // The length is checked before the read, so a short or missing buffer is answered as
        // unsupported.
        if (!pvIn || cjIn < sizeof asked)
            return 0;
        std::memcpy(&asked, pvIn, sizeof asked);
        return asked == SETCOPYCOUNT || asked == QUERYESCSUPPORT ? 1 : 0;
    }
    case SETCOPYCOUNT: {
        int copies = 0;
        if (pvIn && cjIn >= sizeof copies) {
            std::memcpy(&copies, pvIn, sizeof copies);
            // Clamps to 1 to 99: 0 becomes 1 and 150 becomes 99. Without usable input the count
            // stays as it was.
            pdev->copies = copies < 1 ? 1 : copies > 99 ? 99 : copies;
        }
        // Reports the count now in force, which may differ from the one requested.
        if (pvOut && cjOut >= sizeof(int))
            std::memcpy(pvOut, &pdev->copies, sizeof(int));
        return 1;
    }
    default:
        return 0;
    }
}

}  // namespace

extern "C" BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded)
{
    log("DrvEnableDriver");
    // Static because the engine goes on using the table through pdrvfn after this function
    // returns.
    static DRVFN functions[] = {
        {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(enable_pdev)},
        {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(complete_pdev)},
        {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(disable_pdev)},
        {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(enable_surface)},
        {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(disable_surface)},
        {INDEX_DrvResetPDEV, reinterpret_cast<PFN>(reset_pdev)},
        {INDEX_DrvDisableDriver, reinterpret_cast<PFN>(disable_driver)},
        {INDEX_DrvStartDoc, reinterpret_cast<PFN>(start_doc)},
        {INDEX_DrvStartPage, reinterpret_cast<PFN>(start_page)},
        {INDEX_DrvSendPage, reinterpret_cast<PFN>(send_page)},
        {INDEX_DrvEndDoc, reinterpret_cast<PFN>(end_doc)},
        {INDEX_DrvEscape, reinterpret_cast<PFN>(escape)},
    };
    if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || !pded || cj < sizeof(DRVENABLEDATA))
        return FALSE;
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT5_01;
    pded->c = sizeof functions / sizeof functions[0];
    pded->pdrvfn = functions;
    return TRUE;
}
