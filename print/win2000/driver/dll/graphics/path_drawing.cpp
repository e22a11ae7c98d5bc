// Placeholder until the path drawing lands: accepted without output.
#include "path_drawing.h"

#include "drawing_hooks.h"

BOOL AllocPolylineSet(DeviceState*, PolylineSet* set, LONG, LONG)
{
    *set = {};
    return FALSE;
}
void FreePolylineSet(DeviceState*, PolylineSet* set) { *set = {}; }
WORD MixToRop(MIX) { return 0xF0F0; }
BYTE GetClipKind(CLIPOBJ*, RECTL*) { return CLIP_KIND_TRIVIAL; }

BOOL APIENTRY DrvPaint(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX) { return TRUE; }
BOOL APIENTRY DrvStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX)
{
    return TRUE;
}
BOOL APIENTRY DrvFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) { return TRUE; }
BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*,
                                   POINTL*, MIX, FLONG)
{
    return TRUE;
}
