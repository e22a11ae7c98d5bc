/*
 * Builds the objects a display driver receives (clip, path, brush, colour translation, font and
 * string) and implements the callbacks through which it reads them. Each record pairs a public
 * structure with private state; the engine fills it with set or setup_brush, and a callback gets
 * from the public pointer back to the record through a magic number. Enumerations keep their
 * cursor in the record, so two readers of one object disturb each other. Pointers handed to the
 * driver lead into storage owned by the records and last only until that storage is refilled. The
 * two functions at the end convert colours to and from the device's default palette.
 */
#include "ddi_objects.h"
#include <algorithm>
#include <cstring>
#include "colors.h"
#include "device_impl.h"
#include "hook_calls.h"
#include "surfaces.h"

namespace vnx2::gdi::engine {

namespace {
constexpr uint32_t kClipMagic = 0x50494C43, kPathMagic = 0x48544150, kBrushMagic = 0x53555242,
                   kXlateMagic = 0x54414C58, kFontMagic = 0x544E4F46, kStrMagic = 0x20525453;
// Upper limit of points in one path batch, including the start point of a figure.
constexpr size_t kBatchPoints = 64;

template <typename Record, typename Public>
Record* record_of(Public* p, uint32_t magic) {
    if (!p) return nullptr;
    auto* r = reinterpret_cast<Record*>(p);
    return r->magic == magic ? r : nullptr;
}
}  // namespace

// ---- CLIPOBJ ----

ClipObject::ClipObject() { magic = kClipMagic; }
ClipObject* ClipObject::from(CLIPOBJ* co) { return record_of<ClipObject>(co, kClipMagic); }

// Classifies the clip for one drawing rectangle. With a clip of (0,0)-(100,100), a drawing of
// (10,10)-(20,20) is trivial, while (90,90)-(120,120) is DC_RECT; both report the whole clip as
// bounds. False means nothing is visible; region and order then still hold the earlier clip, so
// the object must not be enumerated.
bool ClipObject::set(const raster::Region& clip, const raster::Rect& drawing, uint32_t unique) {
    co = {};
    co.iUniq = unique;
    co.iMode = TC_RECTANGLES;
    raster::Region visible = clip.intersected(drawing);
    if (visible.empty()) return false;
    if (visible.is_rect() && visible.bounds() == drawing) {
        co.iDComplexity = DC_TRIVIAL;
        co.iFComplexity = FC_RECT;
        co.rclBounds = to_rectl(clip.bounds());
        region = raster::Region(clip.bounds());
    } else if (visible.is_rect()) {
        co.iDComplexity = DC_RECT;
        co.iFComplexity = FC_RECT;
        // A rectangular clip can be reported whole. For any other shape the bounds would include
        // pixels the clip excludes, so only the visible rectangle is given.
        co.rclBounds = to_rectl(clip.is_rect() ? clip.bounds() : visible.bounds());
        region = raster::Region(to_rect(co.rclBounds));
    } else {
        co.iDComplexity = DC_COMPLEX;
        co.iFComplexity = FC_COMPLEX;
        co.rclBounds = to_rectl(visible.bounds());
        region = visible;
    }
    order = region.rects();
    next = 0;
    return true;
}

// Reports DC_COMPLEX even for a single rectangle, so that a driver has to enumerate the area; only
// iFComplexity tells the rectangle apart. Unlike set, it does not test for an empty area.
void ClipObject::set_complex(const raster::Region& area, uint32_t unique) {
    co = {};
    co.iUniq = unique;
    co.iMode = TC_RECTANGLES;
    co.iDComplexity = DC_COMPLEX;
    co.iFComplexity = area.is_rect() ? FC_RECT : FC_COMPLEX;
    co.rclBounds = to_rectl(area.bounds());
    region = area;
    order = region.rects();
    next = 0;
}

raster::Region ClipObject::area() const { return region; }

raster::Region clip_region_of(CLIPOBJ* co, const raster::Rect& whole) {
    if (!co) return raster::Region(whole);
    // For the engine's own objects the stored region is exact. A foreign CLIPOBJ offers only its
    // complexity and bounds, so a complex one is widened to its bounding rectangle.
    if (auto* c = ClipObject::from(co)) return c->region.intersected(whole);
    if (co->iDComplexity == DC_TRIVIAL) return raster::Region(whole);
    return raster::Region(to_rect(co->rclBounds)).intersected(whole);
}

extern "C" ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection,
                                             ULONG cLimit) {
    (void)bAll;
    ClipObject* c = ClipObject::from(pco);
    if (!c || iType != CT_RECTANGLES) return 0xFFFFFFFF;
    // Each start takes a fresh copy of the region's rectangles, so the sort of an earlier
    // enumeration has no effect on this one.
    c->order = c->region.rects();
    auto by_row = [&](bool down, bool right) {
        // Banded rectangles: order bands, then rectangles within a band.
        std::stable_sort(c->order.begin(), c->order.end(), [&](const raster::Rect& a, const raster::Rect& b) {
            // Rectangles of one band share their top, so comparing tops orders the bands and
            // comparing lefts orders within a band. CD_LEFTUP thus starts with the lowest band and
            // goes through it from right to left.
            if (a.top != b.top) return down ? a.top < b.top : a.top > b.top;
            return right ? a.left < b.left : a.left > b.left;
        });
    };
    switch (iDirection) {
    case CD_LEFTDOWN: by_row(true, false); break;
    case CD_RIGHTUP: by_row(false, true); break;
    case CD_LEFTUP: by_row(false, false); break;
    default: by_row(true, true); break;
    }
    c->next = 0;
    ULONG count = static_cast<ULONG>(c->order.size());
    // A count above cLimit is reported as 0xFFFFFFFF, but the enumeration is ready all the same. A
    // cLimit of 0 sets no limit.
    return cLimit != 0 && count > cLimit ? 0xFFFFFFFF : count;
}

extern "C" BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
    ClipObject* c = ClipObject::from(pco);
    if (!pul || cj < sizeof(ULONG)) return FALSE;
    auto* er = reinterpret_cast<ENUMRECTS*>(pul);
    er->c = 0;
    if (!c) return FALSE;
    // The header is 4 bytes and a RECTL 16, so a buffer of 36 bytes holds two rectangles. Five
    // rectangles then arrive as 2, 2 and 1.
    size_t capacity = cj < offsetof(ENUMRECTS, arcl) ? 0 : (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
    size_t n = std::min(capacity, c->order.size() - std::min(c->next, c->order.size()));
    for (size_t i = 0; i < n; ++i) er->arcl[i] = to_rectl(c->order[c->next + i]);
    er->c = static_cast<ULONG>(n);
    c->next += n;
    // FALSE comes together with the last rectangles, so a caller must use er->c before it acts on
    // the result.
    return c->next < c->order.size() ? TRUE : FALSE;
}

// ---- PATHOBJ ----

PathObject::PathObject() { magic = kPathMagic; }
PathObject* PathObject::from(PATHOBJ* po) { return record_of<PathObject>(po, kPathMagic); }

// Copies the path and cuts each figure into batches that are all lines or all Beziers. Without
// curves the path is flattened first, so every batch holds lines. Calling it again frees the
// points handed out by PATHOBJ_bEnum.
void PathObject::set(const raster::Path& source, bool curves, bool close) {
    path = curves ? source : (source.has_curves() ? source.flattened() : source);
    if (close) path = path.closed();
    batches.clear();
    lines.clear();
    next = next_line = next_run = 0;
    const auto& pts = path.points();
    const auto& kinds = path.kinds();
    bool integers = true;
    // Coordinates have four fraction bits, so a point is on whole pixels when the low four bits of
    // both x and y are zero.
    for (const auto& p : pts) integers = integers && (p.x & 15) == 0 && (p.y & 15) == 0;
    for (const auto& fig : path.figures()) {
        if (fig.count == 0) continue;
        size_t i = fig.first, end = fig.first + fig.count;
        bool first_batch = true;
        POINTFIX last{pts[i].x, pts[i].y};
        ++i;
        // A figure of one point still makes a batch: its begin and end.
        if (i == end) {
            batches.push_back({PD_BEGINSUBPATH | PD_ENDSUBPATH | (fig.closed ? PD_CLOSEFIGURE : 0u), {last}});
            continue;
        }
        while (i < end) {
            Batch b;
            bool bez = kinds[i] == raster::Path::BezierTo;
            // Counts the figure's start point, which is no segment of its own. The size test below
            // breaks only once the batch holds more than that, so every batch takes at least one
            // segment and the loop advances.
            size_t own = first_batch ? 1 : 0;
            if (first_batch) b.points.push_back(last);
            while (i < end && (kinds[i] == raster::Path::BezierTo) == bez) {
                // A Bezier segment is three points and is never split between batches. A first
                // Bezier batch holds at most 1 + 21 * 3 = 64 points, a later one 63. A line figure
                // of 100 points becomes batches of 64 and 36.
                size_t take = std::min<size_t>(bez ? 3 : 1, end - i);
                if (b.points.size() + take > kBatchPoints && b.points.size() > own) break;
                for (size_t k = 0; k < take; ++k) b.points.push_back({pts[i + k].x, pts[i + k].y});
                i += take;
            }
            b.flags = (first_batch ? PD_BEGINSUBPATH : 0u) | (bez ? PD_BEZIERS : 0u);
            // Only the batch that reaches the end of the figure ends it. Batches in between carry
            // neither begin nor end and continue from the last point of the one before.
            if (i >= end) b.flags |= PD_ENDSUBPATH | (fig.closed ? PD_CLOSEFIGURE : 0u);
            first_batch = false;
            batches.push_back(std::move(b));
        }
    }
    po.fl = (path.has_curves() ? PO_BEZIERS : 0) | (integers ? PO_ALL_INTEGERS : 0);
    po.cCurves = static_cast<ULONG>(pts.size());
}

extern "C" VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ* ppo) {
    if (auto* p = PathObject::from(ppo)) p->next = 0;
}

extern "C" BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
    if (!ppd) return FALSE;
    *ppd = {};
    PathObject* p = PathObject::from(ppo);
    if (!p || p->next >= p->batches.size()) return FALSE;
    auto& b = p->batches[p->next++];
    ppd->flags = b.flags;
    ppd->count = static_cast<ULONG>(b.points.size());
    // Points into the batch itself without a copy, so the driver must not keep it beyond the next
    // set of this path.
    ppd->pptfx = b.points.data();
    // As with clip rectangles, the last batch is delivered along with FALSE.
    return p->next < p->batches.size() ? TRUE : FALSE;
}

extern "C" VOID APIENTRY PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
    if (!prectfx) return;
    *prectfx = {};
    PathObject* p = PathObject::from(ppo);
    if (!p || p->path.empty()) return;
    const auto& pts = p->path.points();
    // Starts from the first point, since starting at zero would pull the origin into the bounds.
    // Control points count too; a Bezier stays within the hull of its points, so the box may be
    // larger than the curve but not smaller.
    RECTFX r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const auto& q : pts) {
        r.xLeft = std::min(r.xLeft, q.x);
        r.yTop = std::min(r.yTop, q.y);
        r.xRight = std::max(r.xRight, q.x);
        r.yBottom = std::max(r.yBottom, q.y);
    }
    *prectfx = r;
}

namespace {

// Visible runs of one cosmetic line: pixel i lies at major + s*i and minor
// rounded to nearest (halves toward the first end point); the last pixel
// is not drawn.
std::vector<RUN> visible_runs(raster::Point a, raster::Point b, const raster::Region& clip) {
    std::vector<RUN> runs;
    int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    bool x_major = adx >= ady;
    int64_t major = x_major ? adx : ady, minor = x_major ? ady : adx;
    // Both ends in one pixel: as the last pixel is not drawn, nothing is left.
    if (major == 0) return runs;
    int64_t s = (x_major ? dx : dy) < 0 ? -1 : 1, t = (x_major ? dy : dx) < 0 ? -1 : 1;
    LONG start = -1;
    for (int64_t i = 0; i < major; ++i) {
        int64_t m = minor * i / major + ((minor * i) % major > major / 2 ? 1 : 0);
        int64_t px = x_major ? a.x + s * i : a.x + t * m;
        int64_t py = x_major ? a.y + t * m : a.y + s * i;
        bool in = clip.contains({static_cast<int32_t>(px), static_cast<int32_t>(py)});
        // A start of -1 means no run is open. Runs include both ends, so five pixels with only
        // pixel 2 clipped give {0,1} and {3,4}.
        if (in && start < 0) start = static_cast<LONG>(i);
        if (!in && start >= 0) {
            runs.push_back({start, static_cast<LONG>(i - 1)});
            start = -1;
        }
    }
    if (start >= 0) runs.push_back({start, static_cast<LONG>(major - 1)});
    return runs;
}

}  // namespace

extern "C" VOID APIENTRY PATHOBJ_vEnumStartClipLines(PATHOBJ* ppo, CLIPOBJ* pco, SURFOBJ* pso, LINEATTRS* pla) {
    PathObject* p = PathObject::from(ppo);
    if (!p) return;
    p->lines.clear();
    p->next_line = p->next_run = 0;
    // Without a surface this rectangle is empty, and no line passes the clip.
    raster::Rect whole{0, 0, pso ? pso->sizlBitmap.cx : 0, pso ? pso->sizlBitmap.cy : 0};
    raster::Region clip = clip_region_of(pco, whole);
    uint32_t step = 1;
    if (auto* s = EngineSurface::from_surfobj(pso); s && s->device_impl()) step = s->device_impl()->style_step();
    (void)pla;
    raster::Path flat = p->path.has_curves() ? p->path.flattened() : p->path;
    const auto& pts = flat.points();
    for (const auto& fig : flat.figures()) {
        uint64_t position = 0;   // pixels along the figure, for the style state
        // A closed figure gets one more segment, from its last point back to the first; the modulo
        // below wraps the index for it.
        size_t n = fig.count + (fig.closed && fig.count > 1 ? 1 : 0);
        for (size_t k = 1; k < n; ++k) {
            raster::FixPoint fa = pts[fig.first + k - 1], fb = pts[fig.first + (k % fig.count)];
            // The shift by 4 drops the fraction and rounds down, for negative coordinates as well.
            // Runs are counted between these pixels, while the line itself keeps its full
            // coordinates.
            raster::Point a{fa.x >> 4, fa.y >> 4}, b{fb.x >> 4, fb.y >> 4};
            if (a == b) continue;
            PathObject::ClipLine line;
            line.a = {fa.x, fa.y};
            line.b = {fb.x, fb.y};
            // The high word counts whole style steps and the low word the remainder: at position
            // 10 with a step of 3 this is (3 << 16) | 1. The step must not be 0, as it is the
            // divisor.
            line.style_state = static_cast<LONG>(((position / step) << 16) | (position % step));
            line.runs = visible_runs(a, b, clip);
            // Advances before the visibility test, so that a fully clipped segment still moves the
            // style on and later segments keep their phase.
            position += static_cast<uint64_t>(std::max(std::abs(int64_t{b.x} - a.x), std::abs(int64_t{b.y} - a.y)));
            if (!line.runs.empty()) p->lines.push_back(std::move(line));
        }
    }
}

extern "C" BOOL APIENTRY PATHOBJ_bEnumClipLines(PATHOBJ* ppo, ULONG cb, CLIPLINE* pcl) {
    PathObject* p = PathObject::from(ppo);
    if (!pcl || cb < offsetof(CLIPLINE, arun)) return FALSE;
    pcl->c = 0;
    if (!p || p->next_line >= p->lines.size()) return FALSE;
    size_t capacity = (cb - offsetof(CLIPLINE, arun)) / sizeof(RUN);
    if (capacity == 0) return FALSE;
    auto& line = p->lines[p->next_line];
    pcl->ptfxA = line.a;
    pcl->ptfxB = line.b;
    pcl->lStyleState = line.style_state;
    // A line with more runs than fit is spread over several calls, each repeating its end points
    // and style state. Five runs with room for two arrive as 2, 2 and 1, and only then does
    // next_line move on.
    size_t n = std::min(capacity, line.runs.size() - p->next_run);
    for (size_t i = 0; i < n; ++i) pcl->arun[i] = line.runs[p->next_run + i];
    pcl->c = static_cast<ULONG>(n);
    p->next_run += n;
    if (p->next_run >= line.runs.size()) {
        ++p->next_line;
        p->next_run = 0;
    }
    return p->next_line < p->lines.size() ? TRUE : FALSE;
}

// ---- BRUSHOBJ ----

BrushObject::BrushObject() { magic = kBrushMagic; }
BrushObject* BrushObject::from(BRUSHOBJ* bo) { return record_of<BrushObject>(bo, kBrushMagic); }

// Prepares a brush for one target surface. The target is kept as a plain pointer and must outlive
// the brush's use; without a device it must also have pixels, since a solid colour is then matched
// against them.
void setup_brush(BrushObject& out, const BrushDesc& desc, const BrushColors& colors, EngineSurface& target) {
    out.desc = desc;
    out.colors = colors;
    out.target = &target;
    out.bo = {};
    DeviceImpl* device = target.device_impl();
    if (desc.style == BrushDesc::Style::Solid) {
        // The first conversion resolves a palette index into a plain colour, so neither branch
        // below needs the palette.
        COLORREF c = colorref_of_rgb(rgb_of(desc.color, colors.palette));
        out.bo.iSolidColor = device ? device_color(device, c) : pixel_of_rgb(*target.pixels(), rgb_of(c));
    } else {
        // This value tells the driver that the brush has no single colour and has to be realised.
        out.bo.iSolidColor = 0xFFFFFFFF;
    }
    out.realization = device ? device->realization(desc, colors, target) : std::make_shared<BrushRealization>();
    // A realisation that already succeeded is offered at once, without another call to the driver.
    if (out.realization->realized) out.bo.pvRbrush = out.realization->memory.data();
}

extern "C" PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
    BrushObject* b = BrushObject::from(pbo);
    if (!b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        // At least one byte is allocated, because BRUSHOBJ_pvGetRbrush takes empty memory as a
        // failure. The block is zeroed, and a second call replaces the contents of the first.
        b->realization->memory.assign(std::max<ULONG>(cj, 1), 0);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return b->realization->memory.data();
}

extern "C" PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
    BrushObject* b = BrushObject::from(pbo);
    if (!b) return pbo ? pbo->pvRbrush : nullptr;
    if (b->realization->realized) return pbo->pvRbrush = b->realization->memory.data();
    if (b->realization->tried || !b->target || !b->target->device_impl()) return nullptr;
    // Set before the driver is called, so a nested request returns null and does not recurse, and
    // a failed attempt is not repeated for this realisation.
    b->realization->tried = true;
    if (b->desc.style == BrushDesc::Style::Null) return nullptr;
    if (!realize_brush_with_driver(*b)) {
        b->realization->memory.clear();
        return nullptr;
    }
    // The driver may report success without having allocated anything; there is then no
    // realisation to return.
    if (b->realization->memory.empty()) return nullptr;
    b->realization->realized = true;
    return pbo->pvRbrush = b->realization->memory.data();
}

extern "C" ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
    BrushObject* b = BrushObject::from(pbo);
    if (!b) return pbo ? pbo->iSolidColor : 0xFFFFFFFF;
    if (b->desc.style != BrushDesc::Style::Solid) return 0xFFFFFFFF;
    return colorref_of_rgb(rgb_of(b->desc.color, b->colors.palette));
}

// ---- XLATEOBJ ----

XlateObject::XlateObject() {
    magic = kXlateMagic;
    trivial();
}
XlateObject* XlateObject::from(XLATEOBJ* xo) { return record_of<XlateObject>(xo, kXlateMagic); }

void XlateObject::trivial() {
    table.clear();
    xo = {};
    xo.flXlate = XO_TRIVIAL;
    xo.iSrcType = PAL_RGB;
    xo.iDstType = PAL_RGB;
}

void XlateObject::set_table(std::vector<ULONG> entries) {
    table = std::move(entries);
    xo = {};
    xo.flXlate = XO_TABLE;
    xo.iSrcType = PAL_INDEXED;
    xo.iDstType = PAL_RGB;
    xo.cEntries = static_cast<ULONG>(table.size());
    // pulXlate points into this object's own table, so the entries must not be resized while the
    // driver holds the XLATEOBJ.
    xo.pulXlate = table.data();
}

extern "C" ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
    if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
    // An index past the table gives 0, so a stray pixel value does not read beyond it.
    if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate) return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0;
    return iColor;
}

extern "C" ULONG* APIENTRY XLATEOBJ_piVector(XLATEOBJ* pxlo) {
    return pxlo && (pxlo->flXlate & XO_TABLE) ? pxlo->pulXlate : nullptr;
}

extern "C" ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
    (void)iPal;
    if (!pxlo || !(pxlo->flXlate & XO_TABLE)) return 0;
    // Without a buffer the call only reports how many entries there are, so that a caller can size
    // one.
    if (!pPal) return pxlo->cEntries;
    ULONG n = std::min(cPal, pxlo->cEntries);
    std::copy_n(pxlo->pulXlate, n, pPal);
    return n;
}

// ---- FONTOBJ and STROBJ ----

FontObject::FontObject() { magic = kFontMagic; }
FontObject::~FontObject() { magic = 0; }
FontObject* FontObject::from(FONTOBJ* fo) { return record_of<FontObject>(fo, kFontMagic); }

void FontObject::set(fonts::RealizedFont& f, int dpi) {
    font = &f;
    // Frees the records of the previous font, together with the bitmaps and paths already handed
    // out for them. The new font is kept as a plain pointer and must outlive its use here.
    glyphs.clear();
    fo = {};
    fo.iUniq = static_cast<ULONG>(f.unique());
    fo.iFace = 1;
    fo.cxMax = static_cast<ULONG>(std::max<LONG>(f.metrics().tmMaxCharWidth, 0));
    fo.flFontType = FO_TYPE_TRUETYPE;
    fo.iTTUniq = static_cast<ULONG_PTR>(f.unique());
    fo.iFile = static_cast<ULONG_PTR>(f.unique());
    fo.sizLogResPpi = {dpi, dpi};
}

// Returns the record of one glyph, building its bitmap or path on the first request and reusing it
// later. Both modes share one GLYPHDATA whose gdf is a union, so the latest call decides whether
// it holds bits or a path.
GlyphRecord* FontObject::glyph(HGLYPH index, ULONG mode) {
    if (!font) return nullptr;
    auto& slot = glyphs[index];
    // Each record is allocated separately, so pointers to it stay valid as more glyphs are added.
    if (!slot) slot = std::make_unique<GlyphRecord>();
    GlyphRecord& r = *slot;
    const fonts::Glyph& g = font->glyph(index);
    GLYPHDATA& d = r.data;
    d.hg = index;
    d.fxD = g.advance * FIX_ONE;
    d.fxA = g.abc_a * FIX_ONE;
    d.fxAB = (g.abc_a + static_cast<int32_t>(g.abc_b)) * FIX_ONE;
    // The ink box has y growing downwards, while these fields measure upwards from the baseline: a
    // top of -12 becomes 12 * 16 = 192 in 28.4 fixed point.
    d.fxInkTop = -g.ink.top * FIX_ONE;
    d.fxInkBottom = -g.ink.bottom * FIX_ONE;
    d.rclInk = to_rectl(g.ink);
    d.ptqD.x.QuadPart = int64_t{g.advance} << 32;
    if (mode == FO_PATHS) {
        if (!r.path) {
            r.path = std::make_unique<PathObject>();
            r.path->set(font->outline(index, {0, 0}), false, true);
        }
        d.gdf.ppo = &r.path->po;
        return &r;
    }
    if (r.bits.empty()) {
        // Blank glyphs come as one clear pixel.
        bool blank = g.width <= 0 || g.height <= 0 || g.bits.empty();
        int32_t w = blank ? 1 : g.width, h = blank ? 1 : g.height;
        size_t row = static_cast<size_t>((w + 7) / 8);
        size_t bytes = offsetof(GLYPHBITS, aj) + row * static_cast<size_t>(h);
        // The size is rounded up to units of 8 bytes. A 10 x 12 glyph has 2-byte rows, so 24 bytes
        // of bits after a 16-byte header make 40 bytes, or 5 units.
        r.bits.assign((bytes + 7) / 8, 0);
        auto* gb = reinterpret_cast<GLYPHBITS*>(r.bits.data());
        gb->ptlOrigin = {blank ? 0 : g.origin.x, blank ? 0 : g.origin.y};
        gb->sizlBitmap = {w, h};
        if (!blank) std::memcpy(gb->aj, g.bits.data(), std::min(g.bits.size(), row * static_cast<size_t>(h)));
    }
    d.gdf.pgb = reinterpret_cast<GLYPHBITS*>(r.bits.data());
    return &r;
}

extern "C" ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg,
                                             PVOID* ppvGlyph) {
    FontObject* f = FontObject::from(pfo);
    if (!f || !phg || !ppvGlyph || cGlyph == 0 || (iMode != FO_GLYPHBITS && iMode != FO_PATHS)) return 0;
    // Serves one glyph per call however many are asked for; the return value of 1 tells the caller
    // to go on with the next.
    GlyphRecord* r = f->glyph(phg[0], iMode);
    if (!r) return 0;
    *ppvGlyph = &r->data;
    return 1;
}

StrObject::StrObject() { magic = kStrMagic; }
StrObject* StrObject::from(STROBJ* so) { return record_of<StrObject>(so, kStrMagic); }

void StrObject::set(FontObject& font, std::span<const GlyphPosition> glyphs, const raster::Rect& bounds) {
    // Both arrays get their final size before the loop stores addresses into defs; growing it
    // afterwards would leave the pgdf pointers dangling.
    positions.assign(glyphs.size(), GLYPHPOS{});
    defs.assign(glyphs.size(), GLYPHDEF{});
    for (size_t i = 0; i < glyphs.size(); ++i) {
        positions[i].hg = glyphs[i].index;
        positions[i].ptl = {glyphs[i].origin.x, glyphs[i].origin.y};
        // The definition is copied, but the bitmap it points to belongs to the font object, which
        // must keep its glyphs while the string is in use. If no record is returned the definition
        // stays zeroed.
        if (GlyphRecord* r = font.glyph(glyphs[i].index, FO_GLYPHBITS)) defs[i] = r->data.gdf;
        positions[i].pgdf = &defs[i];
    }
    so = {};
    so.cGlyphs = static_cast<ULONG>(glyphs.size());
    so.flAccel = font.font && font.font->escapement() == 0 ? SO_HORIZONTAL : 0;
    so.rclBkGround = to_rectl(bounds);
    so.pgp = positions.empty() ? nullptr : positions.data();
    enumerated = false;
}

extern "C" VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro) {
    if (auto* s = StrObject::from(pstro)) s->enumerated = false;
}

extern "C" BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
    StrObject* s = StrObject::from(pstro);
    if (pc) *pc = 0;
    if (ppgpos) *ppgpos = nullptr;
    if (!s || !pc || !ppgpos || s->enumerated) return FALSE;
    // The whole string goes out in one call, so FALSE here means that nothing follows. A further
    // call yields a count of 0 until STROBJ_vEnumStart resets the flag.
    s->enumerated = true;
    *pc = static_cast<ULONG>(s->positions.size());
    *ppgpos = s->positions.empty() ? nullptr : s->positions.data();
    return FALSE;
}

// ---- device colours ----

ULONG device_color(const DeviceImpl* device, COLORREF color) {
    color &= 0xFFFFFF;
    const EnginePalette* pal = device ? find_palette(device->devinfo().hpalDefault) : nullptr;
    if (!pal) return color;
    switch (pal->mode) {
    case PAL_BGR: return swap_rb(color);
    case PAL_INDEXED: {
        std::vector<uint32_t> rgb;
        // The palette holds red in the low byte, while nearest_index expects it in bits 16 to 23,
        // so the entries and the wanted colour are both swapped.
        for (ULONG c : pal->colors) rgb.push_back(swap_rb(c & 0xFFFFFF));
        return rgb.empty() ? 0 : static_cast<ULONG>(nearest_index(rgb, swap_rb(color)));
    }
    case PAL_BITFIELDS: {
        auto put = [](uint32_t v, FLONG mask) -> ULONG {
            if (!mask) return 0;
            int shift = __builtin_ctz(mask);
            uint32_t bits = static_cast<uint32_t>(__builtin_popcount(mask));
            // Fits an 8-bit channel to the width of its mask: for 0xF800, five bits at shift 11,
            // 0xFF becomes 31 and then 0xF800. Counting the bits gives the width only if the mask
            // is one unbroken run.
            uint32_t scaled = bits >= 8 ? v << (bits - 8) : v >> (8 - bits);
            return (scaled << shift) & mask;
        };
        return put(color & 0xFF, pal->red) | put((color >> 8) & 0xFF, pal->green) |
               put((color >> 16) & 0xFF, pal->blue);
    }
    default: return color;
    }
}

// Leads back from a device value to a COLORREF for the RGB, BGR and indexed modes. An indexed
// value gives the palette entry, which may differ from the colour device_color was asked for, and
// an index past the palette gives black.
COLORREF color_of_device_index(const DeviceImpl* device, ULONG index) {
    const EnginePalette* pal = device ? find_palette(device->devinfo().hpalDefault) : nullptr;
    if (!pal || pal->mode == PAL_RGB) return index & 0xFFFFFF;
    if (pal->mode == PAL_BGR) return swap_rb(index & 0xFFFFFF);
    if (pal->mode == PAL_INDEXED) return index < pal->colors.size() ? pal->colors[index] & 0xFFFFFF : 0;
    return index & 0xFFFFFF;
}

}  // namespace vnx2::gdi::engine
