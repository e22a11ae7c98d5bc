// Placeholder until the driver halftoning lands.
#include "driver_halftone.h"

BOOL DriverHalftoneBlt(DeviceState*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, const RECTL*, const RECTL*, WORD, BYTE)
{
    return FALSE;
}
