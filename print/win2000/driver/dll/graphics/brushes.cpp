// Placeholder until the brush realisation lands.
#include "brushes.h"

#include "drawing_hooks.h"

WORD RealizeBrushId(DeviceState*, BRUSHOBJ*) { return PATTERN_ID_BLACK; }
BOOL SolidGrayId(DeviceState*, ULONG, SolidGray*) { return FALSE; }
WORD PenBrushId(DeviceState*, BRUSHOBJ*) { return PATTERN_ID_BLACK; }
SHORT MulDivRound(SHORT, SHORT, SHORT) { return 0; }
BYTE ColorComponent(ULONG, int) { return 0; }
LONG BrightnessValue(const DeviceState*) { return 128; }
LONG ApplyContrast(LONG v, LONG, LONG, LONG) { return v; }

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) { return TRUE; }
