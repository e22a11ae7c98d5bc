// The capability records a device state reports to the graphics engine when
// it is enabled: GDIINFO (sizes, resolutions, halftoning) and DEVINFO
// (graphics capabilities, the default palette).
#pragma once

#include <windows.h>
#include <winddi.h>

#include "device_state.h"

constexpr ULONG DEVICE_TEXT_CAPS = 0x19F7;
constexpr FLONG DEVICE_GRAPHICS_CAPS = GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_HORIZSTRIKE | GCAPS_OPAQUERECT;
constexpr ULONG DEVICE_DITHER_FORMAT = BMF_24BPP;
constexpr DWORD COMPAT_DONT_JOURNAL = 0x200;   // never journal
constexpr DWORD COMPAT_ALLOW_JOURNAL = 0x20;   // journal even when told not to

// The device's GDIINFO, copied up to `bytes` (at most the record's size).
void FillGdiInfo(const DeviceState* device, ULONG bytes, ULONG* caps);

// The graphics capabilities of the device state's settings.
FLONG DeviceGraphicsCaps(const DeviceState* device);

// The device's DEVINFO with a new RGB palette (replacing and deleting an
// earlier one), copied up to `bytes`. FALSE when the palette cannot be made.
BOOL FillDevInfo(DeviceState* device, ULONG bytes, DEVINFO* info);

// The hook table handed to the engine by DrvEnableDriver, in its order.
constexpr ULONG DRIVER_HOOK_COUNT = 22;
constexpr ULONG DRIVER_ENABLE_DATA_MIN_BYTES = sizeof(DRVENABLEDATA);
const DRVFN* DriverHooks();

// The drawing calls the device surface takes (0x24FB): the driver keeps
// its own band lists.
constexpr FLONG DEVICE_SURFACE_HOOKS = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH |
                                       HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_COPYBITS | HOOK_STRETCHBLTROP;
static_assert(DEVICE_SURFACE_HOOKS == 0x24FB, "the surface hooks");
