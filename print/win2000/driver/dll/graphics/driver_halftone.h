// The driver's own halftoning of colour and gray sources into one-bit rows
// of the band lists: stretching, gray with the devmode's brightness and
// contrast, error diffusion or the halftone file's threshold matrices.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "device_state.h"

// Halftones `sourceRect` of `source` into `target` under the clip object.
BOOL DriverHalftoneBlt(DeviceState* device, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL* target,
                       const RECTL* sourceRect, WORD id, BYTE rop);
