// The path hooks: engine paths and clip objects into integer polylines,
// cosmetic line styles, rectangles recognised, all handed to the raster
// geometry.
#include "path_drawing.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "drawing_hooks.h"
#include "raster_geometry.h"

namespace {

// Serves the engine's paint, stroke and fill calls by turning each path into a PolylineSet and
// choosing how the raster routines draw it. A hook finds its device, records the ROP, classifies
// the clip and, except for painting, reads the path; styled strokes are then cut into dashes,
// axis-parallel boxes go out as rectangles, and the rest goes out as lines or polygons. A hook
// that reads a path owns its set and frees it before returning. The raster routines may turn a
// set's points in place, so a set that is drawn twice needs a copy. CurrentRop and the fill-repeat
// fields persist on the device between calls.
constexpr LONG kReaderGrowth = 63;        // points and subpaths
constexpr LONG kStylePoints = 254;        // the dash splitter's start and growth
constexpr LONG kStyleSubpaths = 127;
constexpr DWORD COMPAT_NO_FILL_UNCLIPPED = 0x800;     // non-rectangular fills without clipping refused
constexpr DWORD COMPAT_NO_FILL_RECT_CLIP = 0x2000000;  // non-rectangular fills under one clip rectangle refused
constexpr DWORD COMPAT_FILL_REPEAT = 0x8000000;        // an XOR fill repeated as a copy prints black
constexpr BYTE kRepeatFirstRop = 0x5A;
constexpr BYTE kRepeatSecondRop = 0xF0;
constexpr ULONG kClipLineBufferBytes = 255;

using i64 = long long;

// The handle is checked before the cast, so a null surface or a foreign handle gives null and the
// hooks answer FALSE without touching any state.
DeviceState* DeviceOf(SURFOBJ* surface)
{
    if (!surface || !IsDeviceState(surface->dhpdev)) return nullptr;
    return reinterpret_cast<DeviceState*>(surface->dhpdev);
}

// The call's ROP value, kept as the device's current ROP.
WORD BeginDrawing(DeviceState* device, MIX mix)
{
    WORD rop = MixToRop(mix);
    device->CurrentRop = rop;
    return rop;
}

// Replaces `*array` by a block of `count` entries holding the old `used` ones.
template <typename T>
BOOL GrowPolylineArray(DeviceState* device, T** array, LONG used, LONG count)
{
    // The new block is obtained before the old one is given up. On failure `*array` still owns its
    // old block, and FreePolylineSet can release it as usual.
    auto* grown = static_cast<T*>(AllocDeviceMemory(device->Heap, sizeof(T) * static_cast<SIZE_T>(count), device));
    if (!grown) return FALSE;
    if (*array && used > 0) std::memcpy(grown, *array, sizeof(T) * static_cast<SIZE_T>(used));
    if (*array) HeapFree(device->Heap, 0, *array);
    *array = grown;
    return TRUE;
}

// The capacity is raised only after the array has grown, so a failed call leaves the set
// consistent and still freeable. A caller that gets FALSE must still free the set.
BOOL AddPoint(DeviceState* device, PolylineSet* set, POINTL p, LONG growth)
{
    if (set->PointCount >= set->PointCapacity) {
        if (!GrowPolylineArray(device, &set->Points, set->PointCount, set->PointCapacity + growth)) return FALSE;
        set->PointCapacity += growth;
    }
    set->Points[set->PointCount++] = p;
    return TRUE;
}

BOOL AddSubpath(DeviceState* device, PolylineSet* set, LONG points, LONG phase, LONG growth)
{
    // Two parallel arrays share one capacity, which changes only when both have grown. If the
    // second one fails, the first is merely larger than recorded and still belongs to the set.
    if (set->SubpathCount >= set->SubpathCapacity) {
        LONG capacity = set->SubpathCapacity + growth;
        if (!GrowPolylineArray(device, &set->SubpathPointCounts, set->SubpathCount, capacity) ||
            !GrowPolylineArray(device, &set->StylePhases, set->SubpathCount, capacity))
            return FALSE;
        set->SubpathCapacity = capacity;
    }
    set->SubpathPointCounts[set->SubpathCount] = points;
    set->StylePhases[set->SubpathCount] = phase;
    ++set->SubpathCount;
    return TRUE;
}

// Engine coordinates are 28.4 fixed point, so the shift drops the fraction and rounds toward minus
// infinity: 39 (2 7/16) becomes 2, and -1 becomes -1 rather than 0.
POINTL FromFix(const POINTFIX& p) { return {p.x >> 4, p.y >> 4}; }

// The whole path, every point rounded down to its pixel.
BOOL PathToPolylines(DeviceState* device, PATHOBJ* path, PolylineSet* set)
{
    // The engine may deliver one subpath in several batches. `first` and `subpathStart` therefore
    // live outside the loop, and a subpath is counted only when its end flag arrives.
    PATHOBJ_vEnumStart(path);
    LONG subpathStart = set->PointCount;
    POINTL first{};
    BOOL more;
    do {
        PATHDATA data{};
        more = PATHOBJ_bEnum(path, &data);
        if (!data.pptfx) data.count = 0;
        if ((data.flags & PD_BEGINSUBPATH) && data.count) first = FromFix(data.pptfx[0]);
        for (ULONG i = 0; i < data.count; ++i)
            if (!AddPoint(device, set, FromFix(data.pptfx[i]), kReaderGrowth)) return FALSE;
        // Closing adds the starting point once more, so that a stroke draws the last side. Four
        // corners with the close flag become five points, which is the shape IsRectanglePath looks
        // for.
        if ((data.flags & PD_CLOSEFIGURE) && !AddPoint(device, set, first, kReaderGrowth)) return FALSE;
        if (data.flags & PD_ENDSUBPATH) {
            if (!AddSubpath(device, set, set->PointCount - subpathStart, 0, kReaderGrowth)) return FALSE;
            subpathStart = set->PointCount;
        }
    } while (more);
    // A path that ends without closing its last subpath keeps its points.
    if (set->PointCount > subpathStart &&
        !AddSubpath(device, set, set->PointCount - subpathStart, 0, kReaderGrowth))
        return FALSE;
    // The points are in page orientation here. The raster routines turn them when this flag is set
    // and then clear it, so it must describe the points exactly.
    set->Turned = device->Turned;
    return TRUE;
}

// The length of one full style cycle in pixels. Negative elements count as zero, and the result is
// 0 when there is no style, the sum is zero or it does not fit a LONG; callers must treat 0 as
// unstyled, because they divide by this value or loop until it is used up.
LONG StyleLength(const DeviceState* device, const LINEATTRS* attrs)
{
    if (!attrs || !(attrs->fl & LA_STYLED) || !attrs->pstyle || !attrs->cstyle) return 0;
    i64 total = 0;
    for (ULONG i = 0; i < attrs->cstyle; ++i) total += std::max<i64>(0, attrs->pstyle[i].l) * device->StyleStep;
    return total > 0 && total <= 0x7FFFFFFF ? static_cast<LONG>(total) : 0;
}

// The pixel `i` steps along a line from `a` toward `b`: the minor
// coordinate rounded to nearest, halves toward `a`.
POINTL PointAlong(POINTL a, POINTL b, i64 i)
{
    // 64-bit differences keep far-apart points and the product `minor * i` from overflowing 32
    // bits.
    i64 dx = i64{b.x} - a.x, dy = i64{b.y} - a.y;
    i64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    bool xMajor = adx >= ady;
    i64 major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    if (major == 0) return a;
    i64 s = (xMajor ? dx : dy) < 0 ? -1 : 1, t = (xMajor ? dy : dx) < 0 ? -1 : 1;
    // Only a remainder above half the major length rounds up. From (0,0) to (4,2), step 1 gives
    // 2/4 with remainder 2, which is not above 2, so the pixel is (1,0); step 3 gives 6/4 = 1 with
    // remainder 2, so it is (3,1).
    i64 m = minor * i / major + ((minor * i) % major > major / 2 ? 1 : 0);
    if (xMajor) return {static_cast<LONG>(a.x + s * i), static_cast<LONG>(a.y + t * m)};
    return {static_cast<LONG>(a.x + t * m), static_cast<LONG>(a.y + s * i)};
}

// The visible runs the engine leaves of each line under a complex clip,
// each a subpath of two points with its style position.
BOOL ClipLinesToPolylines(DeviceState* device, SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip,
                          LINEATTRS* attrs, PolylineSet* set)
{
    // The byte array gives the line record room for the runs that follow its header, while the
    // record gives the bytes their alignment.
    union {
        CLIPLINE line;
        BYTE bytes[kClipLineBufferBytes];
    } buffer;
    // The header takes 24 bytes and a run 8, so 255 bytes hold (255 - 24) / 8 = 28 runs. The count
    // the engine reports is capped to this, so that no run is read past the buffer.
    const ULONG capacity = (kClipLineBufferBytes - offsetof(CLIPLINE, arun)) / sizeof(RUN);
    LONG total = StyleLength(device, attrs);
    PATHOBJ_vEnumStartClipLines(path, clip, surface, attrs);
    BOOL more;
    do {
        // Clearing the buffer first means that a batch the engine leaves unfilled has equal end
        // points and no runs, and is skipped.
        std::memset(&buffer, 0, sizeof buffer);
        more = PATHOBJ_bEnumClipLines(path, kClipLineBufferBytes, &buffer.line);
        POINTL a = FromFix(buffer.line.ptfxA), b = FromFix(buffer.line.ptfxB);
        // In a do-while loop `continue` still evaluates `more`, so skipping a line that falls
        // within one pixel does not end the enumeration.
        if (a.x == b.x && a.y == b.y) continue;
        i64 state = buffer.line.lStyleState;
        // The high word counts whole style steps and the low word the pixels within one. With a
        // step of 5, state 0x00020003 gives 2 * 5 + 3 = 13.
        i64 phaseBase = ((state >> 16) & 0xFFFF) * device->StyleStep + (state & 0xFFFF);
        ULONG runs = buffer.line.c < capacity ? buffer.line.c : capacity;
        for (ULONG r = 0; r < runs; ++r) {
            const RUN& run = buffer.line.arun[r];
            // Adding the total before the second remainder keeps the phase within 0 to total - 1.
            // With base 13, run start 4 and a cycle of 12, 17 leaves 5.
            LONG phase = total ? static_cast<LONG>(((phaseBase + run.iStart) % total + total) % total) : 0;
            if (!AddPoint(device, set, PointAlong(a, b, run.iStart), kReaderGrowth) ||
                !AddPoint(device, set, PointAlong(a, b, run.iStop), kReaderGrowth) ||
                !AddSubpath(device, set, 2, phase, kReaderGrowth))
                return FALSE;
        }
    } while (more);
    // The runs are still in the page's orientation, like every other reader's.
    set->Turned = device->Turned;
    return TRUE;
}

// Splits every subpath of `in` into its dashes (two-point subpaths of `out`).
// Each subpath starts its style afresh unless `phases` come with it.
BOOL ApplyLineStyle(DeviceState* device, const PolylineSet* in, const LINEATTRS* attrs, BOOL phases,
                    PolylineSet* out)
{
    out->Turned = in->Turned;
    LONG total = StyleLength(device, attrs);
    ULONG count = attrs->cstyle;
    auto length = [&](ULONG e) { return std::max<i64>(0, attrs->pstyle[e].l) * device->StyleStep; };
    auto dash = [&](POINTL a, POINTL b) {
        return AddPoint(device, out, a, kStylePoints) && AddPoint(device, out, b, kStylePoints) &&
               AddSubpath(device, out, 2, 0, kStyleSubpaths);
    };
    LONG at = 0;
    for (LONG sub = 0; sub < in->SubpathCount; ++sub) {
        LONG points = in->SubpathPointCounts[sub];
        // A count that is negative or larger than the points left ends the walk, so `p` is never
        // read past the set's points.
        if (points < 0 || points > in->PointCount - at) break;
        const POINTL* p = in->Points + at;
        at += points;
        // Without a usable cycle each segment goes out whole. This also keeps the loops below from
        // running on a zero count or on elements that never advance.
        if (total == 0) {
            for (LONG k = 1; k < points; ++k)
                if (!dash(p[k - 1], p[k])) return FALSE;
            continue;
        }
        // The carry is the current element's exclusive end in the coming
        // segment's positions.
        ULONG element = 0;
        bool carried = false;
        i64 carry = 0;
        if (phases && in->StylePhases) {
            i64 phase = in->StylePhases[sub], running = 0;
            // Finds the element the phase falls in. With lengths 3 and 2 and phase 4, the sums 3
            // and 5 stop at element 1, and the carry of 1 leaves one pixel of gap. A positive
            // cycle length guarantees that the loop ends.
            for (;;) {
                running += length(element);
                if (phase < running) break;
                element = (element + 1) % count;
            }
            carry = running - phase;
            carried = true;
        }
        for (LONG k = 1; k < points; ++k) {
            POINTL a = p[k - 1], b = p[k];
            i64 dx = i64{b.x} - a.x, dy = i64{b.y} - a.y;
            i64 major = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
            // A segment without length has no steps to spend on the style, so element and carry
            // pass on to the next one untouched.
            if (major == 0) continue;
            POINTL open = a;  // a dash open at the segment's start
            i64 position = 0;
            for (;;) {
                bool isDash = (element & 1) == 0;
                // A dash ends on its last pixel, a gap on the first pixel after it. With lengths 3
                // and 2 from position 0, the dash ends at 2, the gap runs from 3 and ends at 5,
                // and the next dash covers 5 to 7.
                i64 end = (carried ? carry : position + length(element)) - (isDash ? 1 : 0);
                carried = false;
                if (isDash && end < position) {  // a dash of no length
                    element = (element + 1) % count;
                    continue;
                }
                // The element reaches past this segment. The rest is measured from `b`, which is
                // position 0 of the next segment: with a major length of 6, a dash ending at 7
                // carries 7 + 1 - 6 = 2 and so ends there at position 1. An open dash is drawn up
                // to the corner now and resumes from it.
                if (end > major) {
                    carry = end + (isDash ? 1 : 0) - major;
                    carried = true;
                    if (isDash && !dash(open, b)) return FALSE;
                    break;
                }
                POINTL q = PointAlong(a, b, end);
                if (isDash) {
                    if (!dash(open, q)) return FALSE;
                    // The next element starts one pixel after a dash, but exactly at the end of a
                    // gap, since a gap's end already is the first pixel of what follows.
                    position = end + 1;
                } else {
                    open = q;
                    position = end;
                }
                element = (element + 1) % count;
            }
        }
    }
    return TRUE;
}

// A closed five-point path along the axes: its rectangle, smaller corner first.
BOOL IsRectanglePath(const PolylineSet* set, RECTL* rect)
{
    // Five points in a single subpath are required. A figure that repeats its first corner and
    // also carries the close flag has six and goes out as an ordinary path.
    if (set->SubpathCount != 1 || set->PointCount != 5 || set->SubpathPointCounts[0] != 5) return FALSE;
    const POINTL* p = set->Points;
    if (p[4].x != p[0].x || p[4].y != p[0].y) return FALSE;
    // The sides must alternate between the axes, starting with either one. Boxes without width or
    // height pass too.
    bool horizontalFirst = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    bool verticalFirst = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    if (!horizontalFirst && !verticalFirst) return FALSE;
    POINTL a = p[0], c = p[2];
    // Picks the diagonal that runs from the smaller to the larger corner. For (10,0), (0,0),
    // (0,5), (10,5) the test is false against true, so p[1] and p[3] are taken and the result is
    // {0, 0, 10, 5}. A fill treats the right and bottom values as exclusive, a frame as inclusive.
    if ((p[0].x < p[2].x) != (p[0].y < p[2].y)) {
        a = p[1];
        c = p[3];
    }
    *rect = {std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
    return TRUE;
}

BOOL ReadWholePath(DeviceState* device, PATHOBJ* path, PolylineSet* set)
{
    // The curve count is only a first guess at the size, since AddPoint grows the array as needed.
    // The cap keeps the sum with the growth step within a LONG.
    LONG curves = path ? static_cast<LONG>(std::min<ULONG>(path->cCurves, 0x10000000)) : 0;
    if (!AllocPolylineSet(device, set, curves + kReaderGrowth, kReaderGrowth)) return FALSE;
    // A null path gives an empty, allocated set that the caller must still free. On failure the
    // set has already been freed here.
    if (!path) return TRUE;
    if (!PathToPolylines(device, path, set)) {
        FreePolylineSet(device, set);
        return FALSE;
    }
    return TRUE;
}

// A copy of the points and counts for a fill that turns them in place.
BOOL CopyPolylineSet(DeviceState* device, const PolylineSet* from, PolylineSet* to)
{
    // The capacities are passed instead of the counts because AllocPolylineSet refuses sizes below
    // 1. The style phases are not copied, as the polygon fill does not read them.
    if (!AllocPolylineSet(device, to, from->PointCapacity, from->SubpathCapacity)) return FALSE;
    std::memcpy(to->Points, from->Points, sizeof(POINTL) * static_cast<SIZE_T>(from->PointCount));
    std::memcpy(to->SubpathPointCounts, from->SubpathPointCounts,
                sizeof(LONG) * static_cast<SIZE_T>(from->SubpathCount));
    to->PointCount = from->PointCount;
    to->SubpathCount = from->SubpathCount;
    to->Turned = from->Turned;
    return TRUE;
}

// The dashes of `set` stroked with `pen`.
BOOL StrokeStyled(DeviceState* device, const PolylineSet* set, const RECTL* clip, BRUSHOBJ* pen, LINEATTRS* attrs,
                  BOOL phases, WORD rop)
{
    // The dashes live in a set of their own, freed whether or not cutting or stroking succeeds.
    // `phases` may be true only when the clip-line reader filled the set, since the other reader
    // stores zeros.
    PolylineSet dashes;
    if (!AllocPolylineSet(device, &dashes, kStylePoints, kStyleSubpaths)) return FALSE;
    BOOL ok = ApplyLineStyle(device, set, attrs, phases, &dashes) &&
              StrokePolylinesIntoBands(device, &dashes, clip, pen, rop);
    FreePolylineSet(device, &dashes);
    return ok;
}

bool Styled(const LINEATTRS* attrs) { return attrs && (attrs->fl & LA_STYLED); }

}  // namespace

BOOL AllocPolylineSet(DeviceState* device, PolylineSet* set, LONG points, LONG subpaths)
{
    if (!set) return FALSE;
    *set = {};
    // The set is cleared before this check, so it can be passed to FreePolylineSet even after a
    // refusal.
    if (!IsDeviceState(device) || points < 1 || subpaths < 1) return FALSE;
    set->Points = static_cast<POINTL*>(
        AllocDeviceMemory(device->Heap, sizeof(POINTL) * static_cast<SIZE_T>(points), device));
    set->SubpathPointCounts =
        static_cast<LONG*>(AllocDeviceMemory(device->Heap, sizeof(LONG) * static_cast<SIZE_T>(subpaths), device));
    set->StylePhases =
        static_cast<LONG*>(AllocDeviceMemory(device->Heap, sizeof(LONG) * static_cast<SIZE_T>(subpaths), device));
    set->PointCapacity = points;
    set->SubpathCapacity = subpaths;
    // If one of the three blocks is missing, the ones that were obtained are released again, and
    // the caller sees an empty set.
    if (!set->Points || !set->SubpathPointCounts || !set->StylePhases) {
        FreePolylineSet(device, set);
        return FALSE;
    }
    return TRUE;
}

// Clearing the set afterwards makes a second call on it harmless.
void FreePolylineSet(DeviceState* device, PolylineSet* set)
{
    if (!set) return;
    if (IsDeviceState(device)) {
        for (void* block : {static_cast<void*>(set->Points), static_cast<void*>(set->SubpathPointCounts),
                            static_cast<void*>(set->StylePhases)})
            if (block) HeapFree(device->Heap, 0, block);
    }
    *set = {};
}

WORD MixToRop(MIX mix)
{
    static constexpr BYTE kRop3OfR2[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                           0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
    // R2 codes run 1..16; 16 (white) lands on entry 0.
    BYTE foreground = kRop3OfR2[mix & 0x0F];
    BYTE background = kRop3OfR2[(mix >> 8) & 0x0F];
    return static_cast<WORD>(background << 8 | foreground);
}

// `bounds` may be null and is written for a single rectangle only, so callers must look at the
// returned kind before using it.
BYTE GetClipKind(CLIPOBJ* clip, RECTL* bounds)
{
    if (!clip) return CLIP_KIND_TRIVIAL;
    switch (clip->iDComplexity) {
    case DC_TRIVIAL: return CLIP_KIND_TRIVIAL;
    case DC_RECT:
        if (bounds) *bounds = clip->rclBounds;
        return CLIP_KIND_RECT;
    case DC_COMPLEX: return CLIP_KIND_COMPLEX;
    default: return CLIP_KIND_OTHER;
    }
}

BOOL APIENTRY DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX mix)
{
    DeviceState* device = DeviceOf(pso);
    if (!device) return FALSE;
    WORD rop = BeginDrawing(device, mix);
    RECTL bounds{};
    BYTE kind = GetClipKind(pco, &bounds);
    if (kind == CLIP_KIND_RECT) return FillAndFrameRectangle(device, &bounds, nullptr, RECT_FILL, nullptr, pbo, rop);
    if (!pco) return TRUE;
    if (kind == CLIP_KIND_OTHER) return FALSE;
    // Reached with a clip object that is trivial or complex. The engine lists its rectangles, and
    // the first one that cannot be filled ends the call with FALSE.
    return ForEachClipRect(pco, [&](const RECTL& r) {
        return FillAndFrameRectangle(device, &r, nullptr, RECT_FILL, nullptr, pbo, rop);
    });
}

BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo, POINTL*,
                            LINEATTRS* plineattrs, MIX mix)
{
    DeviceState* device = DeviceOf(pso);
    if (!device) return FALSE;
    WORD rop = BeginDrawing(device, mix);
    RECTL bounds{};
    BYTE kind = GetClipKind(pco, &bounds);
    PolylineSet set;
    LONG curves = ppo ? static_cast<LONG>(std::min<ULONG>(ppo->cCurves, 0x10000000)) : 0;
    if (!AllocPolylineSet(device, &set, curves + kReaderGrowth, kReaderGrowth)) return FALSE;
    // Under a complex clip the engine cuts the lines itself, so no clip rectangle is passed on
    // later. Only this reader supplies style phases, without which each run would restart the dash
    // pattern.
    BOOL fromClipLines = kind == CLIP_KIND_COMPLEX;
    BOOL read = !ppo || (fromClipLines ? ClipLinesToPolylines(device, pso, ppo, pco, plineattrs, &set)
                                       : PathToPolylines(device, ppo, &set));
    if (!read) {
        FreePolylineSet(device, &set);
        return FALSE;
    }
    BOOL ok = TRUE;
    // A path with no points, or one clipped away completely, succeeds without drawing.
    if (set.PointCount > 0) {
        const RECTL* clip = kind == CLIP_KIND_RECT ? &bounds : nullptr;
        RECTL rect;
        // The style is tested before the rectangle because a rectangle's frame is drawn solid and
        // would lose its dashes. Clip-line sets hold two points per subpath and never match the
        // five-point rectangle.
        if (Styled(plineattrs))
            ok = StrokeStyled(device, &set, clip, pbo, plineattrs, fromClipLines, rop);
        else if (IsRectanglePath(&set, &rect))
            ok = FillAndFrameRectangle(device, &rect, clip, RECT_FRAME, pbo, nullptr, rop);
        else
            ok = StrokePolylinesIntoBands(device, &set, clip, pbo, rop);
    }
    FreePolylineSet(device, &set);
    return ok;
}

BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX mix,
                          FLONG flOptions)
{
    DeviceState* device = DeviceOf(pso);
    if (!device) return FALSE;
    WORD rop = BeginDrawing(device, mix);
    RECTL bounds{};
    BYTE kind = GetClipKind(pco, &bounds);
    // FALSE tells the engine that the driver did not do this fill. It comes before the repeat
    // fields are touched, so a refused clip neither detects nor records a repeat.
    if (kind == CLIP_KIND_COMPLEX || kind == CLIP_KIND_OTHER) return FALSE;
    BYTE foreground = LOBYTE(rop);
    device->FillRepeat = 0;
    if ((device->CompatFlags & COMPAT_FILL_REPEAT) && pco) {
        // The comparison must come before this fill's values are stored. A fill with 0x5A followed
        // by one with 0xF0 under the same clip id sets the flag, and FillPolygonIntoBands then
        // uses the black pattern instead of the brush.
        device->FillRepeat = pco->iUniq == device->LastClipId && device->LastForegroundRop == kRepeatFirstRop &&
                             foreground == kRepeatSecondRop;
        device->LastForegroundRop = foreground;
        device->LastClipId = pco->iUniq;
    }
    PolylineSet set;
    if (!ReadWholePath(device, ppo, &set)) {
        device->FillRepeat = 0;
        return FALSE;
    }
    BOOL ok = TRUE;
    const RECTL* clip = kind == CLIP_KIND_RECT ? &bounds : nullptr;
    RECTL rect;
    if (set.PointCount == 0) {
        ok = TRUE;
    } else if (IsRectanglePath(&set, &rect)) {
        ok = FillAndFrameRectangle(device, &rect, clip, RECT_FILL, nullptr, pbo, rop);
    } else if (((device->CompatFlags & COMPAT_NO_FILL_RECT_CLIP) && kind == CLIP_KIND_RECT) ||
               ((device->CompatFlags & COMPAT_NO_FILL_UNCLIPPED) && kind == CLIP_KIND_TRIVIAL)) {
        ok = FALSE;
    } else {
        ok = FillPolygonIntoBands(device, &set, clip, pbo, rop, flOptions);
    }
    FreePolylineSet(device, &set);
    // The repeat applies to the fill that found it, not to later ones.
    device->FillRepeat = 0;
    return ok;
}

BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pboStroke,
                                   LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL*, MIX mixFill,
                                   FLONG flOptions)
{
    DeviceState* device = DeviceOf(pso);
    if (!device) return FALSE;
    // One MIX serves both the fill and the stroke.
    WORD rop = BeginDrawing(device, mixFill);
    RECTL bounds{};
    BYTE kind = GetClipKind(pco, &bounds);
    if (kind == CLIP_KIND_COMPLEX || kind == CLIP_KIND_OTHER) return FALSE;
    PolylineSet set;
    if (!ReadWholePath(device, ppo, &set)) return FALSE;
    if (set.PointCount == 0) {
        FreePolylineSet(device, &set);
        return TRUE;
    }
    const RECTL* clip = kind == CLIP_KIND_RECT ? &bounds : nullptr;
    RECTL rect;
    BOOL isRect = IsRectanglePath(&set, &rect);
    BOOL styled = Styled(plineattrs);
    BOOL ok;
    // Only a solid outline can share one call with the fill, which draws the interior first and
    // the frame over it. A styled rectangle is filled here and its outline dashed separately.
    if (isRect && !styled) {
        ok = FillAndFrameRectangle(device, &rect, clip, RECT_FILL | RECT_FRAME, pboStroke, pboFill, rop);
    } else {
        if (isRect) {
            ok = FillAndFrameRectangle(device, &rect, clip, RECT_FILL, nullptr, pboFill, rop);
        } else {
            // The fill turns its points in place; the stroke needs them as read.
            PolylineSet copy;
            ok = CopyPolylineSet(device, &set, &copy);
            if (ok) ok = FillPolygonIntoBands(device, &copy, clip, pboFill, rop, flOptions);
            // Freeing is valid even when the copy failed, since the set is then empty.
            FreePolylineSet(device, &copy);
        }
        // The outline is drawn after the fill so that it stays on top, and it is left out when the
        // fill fails.
        if (ok)
            ok = styled ? StrokeStyled(device, &set, clip, pboStroke, plineattrs, FALSE, rop)
                        : StrokePolylinesIntoBands(device, &set, clip, pboStroke, rop);
    }
    FreePolylineSet(device, &set);
    return ok;
}
