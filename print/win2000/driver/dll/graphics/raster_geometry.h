// Device-pixel geometry into band display-list commands: rectangles filled
// and framed, one-pixel polylines cut into run slices per band, polygons
// scan-converted into spans, clipped to the page, a clip rectangle and each
// band, and turned a quarter turn when the page lies across the sheet.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "device_state.h"
#include "display_list.h"
#include "path_drawing.h"

// What FillAndFrameRectangle draws: the fill does not depend on a brush
// being given (ROPs without a pattern fill too).
constexpr DWORD RECT_FILL = 0x1;
constexpr DWORD RECT_FRAME = 0x2;

// A rectangle (exclusive right and bottom for the fill, the frame's own
// corner pixels for the frame) filled with `fill` and/or framed with `pen`
// under the ROP value `rop`, clipped to the page and `clip` (optional).
// A frame one pixel wide or high is drawn as its line. FALSE when the
// device failed, has no open sheet, or the fill brush cannot be realised.
BOOL FillAndFrameRectangle(DeviceState* device, const RECTL* rect, const RECTL* clip, DWORD parts, BRUSHOBJ* pen,
                           BRUSHOBJ* fill, WORD rop);
// Every segment of every subpath as a one-pixel line, both end points drawn.
BOOL StrokePolylinesIntoBands(DeviceState* device, PolylineSet* set, const RECTL* clip, BRUSHOBJ* pen, WORD rop);
// The subpaths (each closed) filled under FP_WINDINGMODE (2) or the
// alternate rule; the last row and each span's right end are not filled.
BOOL FillPolygonIntoBands(DeviceState* device, PolylineSet* set, const RECTL* clip, BRUSHOBJ* fill, WORD rop,
                          FLONG mode);

// Cohen-Sutherland against an inclusive rectangle in 64-bit arithmetic:
// TRUE when nothing is left, FALSE with the visible part written back.
BOOL ClipLineToRect(LONG* x0, LONG* y0, LONG* x1, LONG* y1, const RECTL* rect);
// FALSE when the exclusive rectangles do not overlap; else the
// intersection into `out` (which may be null).
BOOL IntersectRects(RECTL* out, const RECTL* a, const RECTL* b);
// A quarter turn onto the sheet: {l, t, r, b} -> {t, E - r, b, E - l}.
void TurnRect(const DeviceState* device, RECTL* rect);
// Points of lines (x, y) -> (y, E - 1 - x), of polygons (y, E - x); the
// set's Turned flag is cleared.
void TurnPoints(const DeviceState* device, PolylineSet* set, BOOL polygon);

// The run-slice form of the line between two sheet points, stepped from
// its left end (16-bit coordinates).
void SetUpLineStepper(LineStepperState* state, LONG x0, LONG y0, LONG x1, LONG y1);
// Takes the part of the live line that lies in sheet rows top..bottom into
// `snapshot` and moves the live state to the first pixel below (or above)
// them. TRUE when the line goes on past the band, FALSE when `snapshot`
// holds all the rest of it.
BOOL StepLineThroughBand(LineStepperState* live, LineStepperState* snapshot, LONG top, LONG bottom);
