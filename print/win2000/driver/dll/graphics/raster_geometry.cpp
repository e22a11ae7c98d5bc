// Placeholder until the raster geometry lands.
#include "raster_geometry.h"

BOOL FillAndFrameRectangle(DeviceState*, const RECTL*, const RECTL*, DWORD, BRUSHOBJ*, BRUSHOBJ*, WORD) { return TRUE; }
BOOL StrokePolylinesIntoBands(DeviceState*, PolylineSet*, const RECTL*, BRUSHOBJ*, WORD) { return TRUE; }
BOOL FillPolygonIntoBands(DeviceState*, PolylineSet*, const RECTL*, BRUSHOBJ*, WORD, FLONG) { return TRUE; }
BOOL ClipLineToRect(LONG*, LONG*, LONG*, LONG*, const RECTL*) { return TRUE; }
BOOL IntersectRects(RECTL*, const RECTL*, const RECTL*) { return FALSE; }
void TurnRect(const DeviceState*, RECTL*) {}
void TurnPoints(const DeviceState*, PolylineSet* set, BOOL) { set->Turned = 0; }
