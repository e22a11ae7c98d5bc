// Engine paths into integer polylines, cosmetic line styles, and the
// helpers every drawing hook shares: the ROP value of a MIX and the kinds
// and rectangles of a clip object.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "device_state.h"

// Points of one path in device pixels, every subpath after the other; the
// arrays live on the device heap.
struct PolylineSet {
    LONG PointCount;
    LONG SubpathCount;
    POINTL* Points;
    LONG* SubpathPointCounts;
    LONG* StylePhases;  // per subpath, filled by the clip-line reader when styled
    DWORD Turned;       // still in the logical page's orientation
    LONG PointCapacity;
    LONG SubpathCapacity;
};

// Room for `points` and `subpaths`; FALSE (the device marked failed) when
// the memory is not there. FreePolylineSet frees the arrays of any set.
BOOL AllocPolylineSet(DeviceState* device, PolylineSet* set, LONG points, LONG subpaths);
void FreePolylineSet(DeviceState* device, PolylineSet* set);

// The ROP value of a MIX: background ROP3 in the high byte, foreground in
// the low byte.
WORD MixToRop(MIX mix);

constexpr BYTE CLIP_KIND_TRIVIAL = 0;  // also no clip object
constexpr BYTE CLIP_KIND_RECT = 1;
constexpr BYTE CLIP_KIND_COMPLEX = 3;
constexpr BYTE CLIP_KIND_OTHER = 255;

// The kind of a clip object; DC_RECT copies its bounds to `bounds`.
BYTE GetClipKind(CLIPOBJ* clip, RECTL* bounds);

// Calls `visit(const RECTL&)` for every rectangle of the clip object, taken
// top down in batches of fifteen; FALSE at the first visit that fails.
template <typename Visit>
BOOL ForEachClipRect(CLIPOBJ* clip, Visit&& visit)
{
    struct {
        ULONG c;
        RECTL arcl[15];
    } batch;
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    BOOL more;
    do {
        batch.c = 0;
        more = CLIPOBJ_bEnum(clip, sizeof(batch), reinterpret_cast<ULONG*>(&batch));
        for (ULONG i = 0; i < batch.c && i < 15; ++i)
            if (!visit(batch.arcl[i])) return FALSE;
    } while (more);
    return TRUE;
}
