/*
 * Reports a configured DeviceState to the graphics engine as GDIINFO and DEVINFO. The geometry,
 * scale and resolution must already be set, since they are only read here. Each record is built
 * whole in a local and then copied up to the caller's byte count, so a caller with a shorter
 * structure gets its leading fields. The graphics capabilities are worked out apart from the
 * DEVINFO that carries them.
 */
#include "device_caps.h"

#include <algorithm>

#include "printer_data.h"
#include "settings_helpers.h"

void FillGdiInfo(const DeviceState* device, ULONG bytes, ULONG* caps)
{
    if (!device || !caps)
        return;
    // The engine draws on the document paper, not the sheet. Physical sizes stay unscaled while
    // dot counts take SheetScale: 4800 dots at 600 dpi are 203200 micrometres, and at a scale of
    // 50 they are reported as 2400 dots.
    const PaperRow& paper = device->DocumentPaper;
    LONG e = device->SheetScale, r = device->Resolution;
    GDIINFO info{};
    info.ulVersion = 0x400;
    info.ulTechnology = DT_RASPRINTER;
    // Negative sizes are micrometres.
    info.ulHorzSize = static_cast<ULONG>(-ScaleByRatio(paper.PrintableWidth, 100 * 254, r));
    info.ulVertSize = static_cast<ULONG>(-ScaleByRatio(paper.PrintableLength, 100 * 254, r));
    info.ulHorzRes = static_cast<ULONG>(ScaleByRatio(paper.PrintableWidth, e, 100));
    info.ulVertRes = static_cast<ULONG>(ScaleByRatio(paper.PrintableLength, e, 100));
    info.cBitsPixel = 1;
    info.cPlanes = 1;
    info.ulNumColors = 2;
    info.flRaster = 0;
    info.ulLogPixelsX = info.ulLogPixelsY = static_cast<ULONG>(device->LogicalDpi);
    info.flTextCaps = DEVICE_TEXT_CAPS;
    info.ulAspectX = info.ulAspectY = static_cast<ULONG>(r);
    // The diagonal is the resolution times the square root of two: 600 gives 848.
    info.ulAspectXY = static_cast<ULONG>(r * 1414 / 1000);
    info.xStyleStep = info.yStyleStep = 1;
    info.denStyleStep = device->StyleStep;
    info.ptlPhysOffset.x = ScaleByRatio(paper.LeftOffset, e, 100);
    info.ptlPhysOffset.y = ScaleByRatio(paper.TopOffset, e, 100);
    info.szlPhysSize.cx = ScaleByRatio(paper.Width, e, 100);
    info.szlPhysSize.cy = ScaleByRatio(paper.Length, e, 100);
    info.ulNumPalReg = 0;
    DevHtInfo ht{};
    if (ReadDevHTInfo(device->PrinterHandle, &ht)) {
        info.ulDevicePelsDPI = static_cast<ULONG>(ScaleByRatio(static_cast<LONG>(ht.DevPelsDPI), e, 100));
    } else {
        // Without stored halftone data the built-in record for the resolution is used, and its
        // pattern size is replaced by one chosen for that resolution.
        GetBuiltinDevHTInfo(static_cast<DWORD>(r), &ht);
        ht.HTPatternSize = GetHalftonePatternSize(static_cast<DWORD>(r), static_cast<DWORD>(r));
        info.ulDevicePelsDPI = 0;
    }
    info.ciDevice = ht.ColorInfo;
    info.ulHTPatternSize = ht.HTPatternSize > MAX_HT_PATTERN_SIZE ? FALLBACK_HT_PATTERN_SIZE : ht.HTPatternSize;
    info.ulPrimaryOrder = 0;
    info.ulHTOutputFormat = HT_FORMAT_1BPP;
    info.flHTFlags = HT_FLAG_HAS_BLACK_DYE;
    memcpy(caps, &info, std::min<size_t>(bytes, sizeof info));
}

FLONG DeviceGraphicsCaps(const DeviceState* device)
{
    FLONG caps = DEVICE_GRAPHICS_CAPS;
    if (device->DriverHalftone)
        caps |= GCAPS_HALFTONE;
    if (device->NoEmfSpooling == 1 || (device->CompatFlags & COMPAT_DONT_JOURNAL))
        caps |= GCAPS_DONTJOURNAL;
    // Tested last, so allowing the journal wins over both reasons against it.
    if (device->CompatFlags & COMPAT_ALLOW_JOURNAL)
        caps &= ~static_cast<FLONG>(GCAPS_DONTJOURNAL);
    return caps;
}

BOOL FillDevInfo(DeviceState* device, ULONG bytes, DEVINFO* info)
{
    if (!device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The new palette is made before the old one is deleted, so a failure leaves the device with
    // its earlier palette.
    HPALETTE palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    if (!palette)
        return FALSE;
    if (device->Palette)
        EngDeletePalette(device->Palette);
    device->Palette = palette;
    DEVINFO record{};
    record.flGraphicsCaps = DeviceGraphicsCaps(device);
    record.cFonts = 0;
    record.iDitherFormat = DEVICE_DITHER_FORMAT;
    record.cxDither = record.cyDither = 0;
    record.hpalDefault = palette;
    // A null record skips only the copy; the device's palette has been replaced all the same.
    if (info)
        memcpy(info, &record, std::min<size_t>(bytes, sizeof record));
    return TRUE;
}
