// Rectangles, one-pixel lines and polygons into the band lists of the open
// sheet.
#include "raster_geometry.h"

#include <algorithm>
#include <cstdint>

#include "band_lists.h"
#include "line_slices.h"
#include "brushes.h"

namespace {

// The bytes one drawing command may add to a list, with its ROP, pattern
// and fill-mode settings (the list's own margin comes on top).
constexpr DWORD kCommandBytes = 40;
constexpr BYTE kLineFillMode = 0;
constexpr LONG kFarOff = 0x10000000;  // beyond any page in 28.4 device space

using i64 = long long;

// The open sheet and where the current page lies on it.
struct Sheet {
    DeviceState* device;
    SheetBandList* bands;
    LONG slotX;  // added to page x by the emitters
    LONG slotY;  // added to page y by the emitters
    LONG rows;
    LONG bandHeight;
    WORD bandCount;
};

BOOL OpenSheet(DeviceState* device, Sheet* sheet)
{
    if (!IsDeviceState(device) || device->AbortFlag || !device->SheetBands) return FALSE;
    SheetBandList* s = device->SheetBands;
    if (!s->BandHeight || !s->BandCount || !s->Bands) return FALSE;
    sheet->device = device;
    sheet->bands = s;
    sheet->slotX = (s->SlotFlags & SLOT_ADD_X) ? s->SlotX : 0;
    sheet->slotY = (s->SlotFlags & SLOT_ADD_Y) ? s->SlotY : 0;
    sheet->rows = s->Rows;
    sheet->bandHeight = s->BandHeight;
    sheet->bandCount = s->BandCount;
    return TRUE;
}

// Band of a sheet row (slot offset already added).
LONG BandOfSheetRow(const Sheet& sheet, LONG row) { return row / sheet.bandHeight; }

// Page rows top..bottom (inclusive) of band `band`: its sheet rows less the
// slot's y offset, since the geometry is still in page coordinates.
void BandPageRows(const Sheet& sheet, LONG band, LONG* top, LONG* bottom)
{
    LONG first = band * sheet.bandHeight;
    LONG last = std::min(first + sheet.bandHeight, sheet.rows) - 1;
    *top = first - sheet.slotY;
    *bottom = last - sheet.slotY;
}

// Band of a page row, clamped to the sheet's bands.
LONG BandOfPageRow(const Sheet& sheet, i64 y)
{
    i64 row = y + sheet.slotY;
    if (row < 0) return 0;
    i64 band = row / sheet.bandHeight;
    return band >= sheet.bandCount ? sheet.bandCount - 1 : static_cast<LONG>(band);
}

// The band's list with room for one more command and its settings, or NULL
// (the band is then skipped).
BandDisplayList* ListFor(const Sheet& sheet, LONG band, BYTE rop, WORD id, BOOL lineMode)
{
    if (band < 0 || band >= sheet.bandCount) return nullptr;
    BandDisplayList* list = BandListWithRoom(sheet.bands, static_cast<WORD>(band), kCommandBytes);
    if (!list) return nullptr;
    if (!SetRopAndPattern(list, rop, id)) return nullptr;
    if (lineMode && !SetFillMode(list, kLineFillMode)) return nullptr;
    return list;
}

RECTL PageRect(const DeviceState* device)
{
    return {0, 0, device->DocumentPaper.PrintableWidth, device->DocumentPaper.PrintableLength};
}

// The page, limited by the optional clip; FALSE when nothing is left.
BOOL WorkingClip(const DeviceState* device, const RECTL* clip, RECTL* work)
{
    RECTL page = PageRect(device);
    if (!clip) {
        *work = page;
        return page.left < page.right && page.top < page.bottom;
    }
    return IntersectRects(work, &page, clip) && work->left < work->right && work->top < work->bottom;
}

// A filled rectangle (page coordinates, exclusive, already clipped and
// turned) as one rectangle command per band, or one span when one row high.
void FillRectIntoBands(const Sheet& sheet, const RECTL& r, BYTE rop, WORD id)
{
    if (r.bottom - r.top == 1) {
        LONG row = r.top + sheet.slotY;
        if (row < 0 || row >= sheet.rows) return;
        if (BandDisplayList* list = ListFor(sheet, BandOfSheetRow(sheet, row), rop, id, FALSE))
            EmitSpan(list, r.top, r.left, r.right);
        return;
    }
    LONG first = BandOfPageRow(sheet, r.top), last = BandOfPageRow(sheet, i64{r.bottom} - 1);
    for (LONG band = first; band <= last; ++band) {
        LONG top, bottom;
        BandPageRows(sheet, band, &top, &bottom);
        LONG t = std::max(r.top, top), b = std::min<i64>(r.bottom, i64{bottom} + 1);
        if (t >= b) continue;
        if (BandDisplayList* list = ListFor(sheet, band, rop, id, FALSE)) EmitRect(list, t, r.left, b, r.right);
    }
}

// One line clipped to `clip` (inclusive) and appended to `list`.
void EmitClippedLine(BandDisplayList* list, LONG x0, LONG y0, LONG x1, LONG y1, const RECTL& clip)
{
    if (!ClipLineToRect(&x0, &y0, &x1, &y1, &clip)) EmitLine(list, x0, y0, x1, y1);
}

// A frame (inclusive corners, turned already) within the working clip
// (exclusive). Each pixel is drawn once, so that inverting pens leave no
// holes at the corners, and a frame one pixel wide or high is its line.
void FrameIntoBands(const Sheet& sheet, const RECTL& f, const RECTL& work, BYTE rop, WORD id)
{
    LONG from = std::max(f.top, work.top), to = std::min(work.bottom - 1, f.bottom);
    if (from > to) return;
    LONG first = BandOfPageRow(sheet, from), last = BandOfPageRow(sheet, to);
    for (LONG band = first; band <= last; ++band) {
        LONG top, bottom;
        BandPageRows(sheet, band, &top, &bottom);
        RECTL clip{work.left, std::max(work.top, top), work.right - 1, std::min(work.bottom - 1, bottom)};
        if (clip.top > clip.bottom || clip.left > clip.right) continue;
        BandDisplayList* list = ListFor(sheet, band, rop, id, TRUE);
        if (!list) continue;
        EmitClippedLine(list, f.left, f.top, f.right, f.top, clip);
        if (f.bottom != f.top) EmitClippedLine(list, f.left, f.bottom, f.right, f.bottom, clip);
        if (f.bottom - f.top >= 2) {
            EmitClippedLine(list, f.left, f.top + 1, f.left, f.bottom - 1, clip);
            if (f.right != f.left) EmitClippedLine(list, f.right, f.top + 1, f.right, f.bottom - 1, clip);
        }
    }
}

i64 FloorDiv(i64 a, i64 b)
{
    i64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

SHORT Short(LONG v) { return static_cast<SHORT>(v); }

}  // namespace

BOOL IntersectRects(RECTL* out, const RECTL* a, const RECTL* b)
{
    if (!a || !b) return FALSE;
    // 64-bit, so that rectangles at the ends of the 32-bit range compare right.
    i64 al = a->left, at = a->top, ar = a->right, ab = a->bottom;
    i64 bl = b->left, bt = b->top, br = b->right, bb = b->bottom;
    if ((bl < al && br - 1 < al) || (bt < at && bb - 1 < at) || (ar - 1 < bl && ar - 1 < br - 1) ||
        (ab - 1 < bt && ab - 1 < bb - 1))
        return FALSE;
    RECTL r;
    r.left = (bl < al || ar < bl) ? a->left : b->left;
    r.top = (bt < at || ab < bt) ? a->top : b->top;
    r.right = (al <= br && br <= ar) ? b->right : a->right;
    r.bottom = (at <= bb && bb <= ab) ? b->bottom : a->bottom;
    if (out) *out = r;
    return TRUE;
}

BOOL ClipLineToRect(LONG* px0, LONG* py0, LONG* px1, LONG* py1, const RECTL* rect)
{
    if (!px0 || !py0 || !px1 || !py1 || !rect) return TRUE;
    constexpr int kTop = 1, kRight = 2, kBottom = 4, kLeft = 8;
    i64 x0 = *px0, y0 = *py0, x1 = *px1, y1 = *py1;
    auto code = [rect](i64 x, i64 y) {
        int c = y > rect->bottom ? kBottom : y < rect->top ? kTop : 0;
        return c | (x > rect->right ? kRight : x < rect->left ? kLeft : 0);
    };
    int c0 = code(x0, y0), c1 = code(x1, y1);
    for (;;) {
        if (!(c0 | c1)) break;
        if (c0 & c1) return TRUE;
        int c = c0 ? c0 : c1;
        i64 x, y;
        // Products of two 32-bit differences need 64 bits.
        if (c & kBottom) {
            y = rect->bottom;
            x = x0 + (y - y0) * (x1 - x0) / (y1 - y0);
        } else if (c & kTop) {
            y = rect->top;
            x = x0 + (y - y0) * (x1 - x0) / (y1 - y0);
        } else if (c & kRight) {
            x = rect->right;
            y = y0 + (x - x0) * (y1 - y0) / (x1 - x0);
        } else {
            x = rect->left;
            y = y0 + (x - x0) * (y1 - y0) / (x1 - x0);
        }
        if (c == c0) {
            x0 = x;
            y0 = y;
            c0 = code(x0, y0);
        } else {
            x1 = x;
            y1 = y;
            c1 = code(x1, y1);
        }
    }
    *px0 = static_cast<LONG>(x0);
    *py0 = static_cast<LONG>(y0);
    *px1 = static_cast<LONG>(x1);
    *py1 = static_cast<LONG>(y1);
    return FALSE;
}

void TurnRect(const DeviceState* device, RECTL* rect)
{
    if (!device || !rect) return;
    LONG e = device->TurnLength;
    RECTL r = *rect;
    *rect = {r.top, e - r.right, r.bottom, e - r.left};
}

void TurnPoints(const DeviceState* device, PolylineSet* set, BOOL polygon)
{
    if (!device || !set) return;
    LONG e = device->TurnLength - (polygon ? 0 : 1);
    for (LONG i = 0; i < set->PointCount; ++i) {
        POINTL p = set->Points[i];
        set->Points[i] = {p.y, e - p.x};
    }
    set->Turned = 0;
}

BOOL FillAndFrameRectangle(DeviceState* device, const RECTL* rect, const RECTL* clip, DWORD parts, BRUSHOBJ* pen,
                           BRUSHOBJ* fill, WORD rop)
{
    Sheet sheet;
    if (!OpenSheet(device, &sheet) || !rect) return FALSE;
    RECTL work;
    if (!WorkingClip(device, clip, &work)) return TRUE;
    BOOL turned = device->Turned != 0;
    if (parts & RECT_FILL) {
        RECTL f;
        if (IntersectRects(&f, rect, &work) && f.left < f.right && f.top < f.bottom) {
            // No brush at all fills too: ROPs such as DSTINVERT need none.
            WORD id = RealizeBrushId(device, fill);
            if (id == PATTERN_ID_UNREALISABLE) return FALSE;
            if (turned) TurnRect(device, &f);
            FillRectIntoBands(sheet, f, BrushForegroundRop(fill, rop), id);
        }
    }
    if ((parts & RECT_FRAME) && rect->left <= rect->right && rect->top <= rect->bottom) {
        // Edges that far off the page stay off it, and turning cannot overflow.
        auto sane = [](LONG v) { return std::clamp<LONG>(v, -kFarOff, kFarOff); };
        RECTL f{sane(rect->left), sane(rect->top), sane(rect->right), sane(rect->bottom)}, w = work;
        if (turned) {
            TurnRect(device, &f);
            f.top -= 1;
            f.bottom -= 1;
            TurnRect(device, &w);
        }
        FrameIntoBands(sheet, f, w, LOBYTE(rop), PenBrushId(device, pen));
    }
    return TRUE;
}

void SetUpLineStepper(LineStepperState* s, LONG x0, LONG y0, LONG x1, LONG y1)
{
    if (!s) return;
    *s = {};
    const LineSlices l = ComputeLineSlices(x0, y0, x1, y1);
    s->StartX = Short(l.StartX);
    s->StartY = Short(l.StartY);
    s->EndX = Short(l.EndX);
    s->EndY = Short(l.EndY);
    s->RunStepX = Short(l.Run.x);
    s->RunStepY = Short(l.Run.y);
    s->ExtraStepX = Short(l.Extra.x);
    s->ExtraStepY = Short(l.Extra.y);
    s->InitialRun = Short(l.InitialRun);
    s->FinalRun = Short(l.FinalRun);
    s->WholeStep = Short(l.WholeStep);
    s->AdjustUp = Short(l.AdjustUp);
    s->AdjustDown = Short(l.AdjustDown);
    s->ErrorTerm = Short(l.ErrorTerm);
    s->FullRuns = Short(l.FullRuns);
    auto pack = [](SHORT v) { return static_cast<BYTE>((v + 1) & 3); };
    s->Directions = static_cast<BYTE>(pack(s->RunStepX) << 6 | pack(s->RunStepY) << 4 | pack(s->ExtraStepX) << 2 |
                                      pack(s->ExtraStepY));
}

BOOL StepLineThroughBand(LineStepperState* live, LineStepperState* snapshot, LONG top, LONG bottom)
{
    if (!live || !snapshot) return FALSE;
    *snapshot = *live;
    const LineStepperState s = *live;
    LONG x = s.StartX, y = s.StartY, lastX = x, lastY = y;
    LONG error = s.ErrorTerm;
    bool between = false;  // a run was drawn: the next one starts with the extra step
    auto inside = [&](LONG row) {
        WORD r = static_cast<WORD>(row);
        return r >= static_cast<WORD>(top) && r <= static_cast<WORD>(bottom);
    };
    // The snapshot ends at the last pixel inside; the live state goes on
    // from the pixel outside.
    auto leave = [&](LONG initial, LONG fullRuns, LONG final, LONG liveError) {
        snapshot->EndX = Short(lastX);
        snapshot->EndY = Short(lastY);
        live->StartX = Short(x);
        live->StartY = Short(y);
        live->InitialRun = Short(initial);
        live->FullRuns = Short(fullRuns);
        live->FinalRun = Short(final);
        live->ErrorTerm = Short(liveError);
        return TRUE;
    };
    auto advance = [&]() {
        lastX = x;
        lastY = y;
        x += s.RunStepX;
        y += s.RunStepY;
    };

    for (LONG i = 0; i < s.InitialRun; ++i) {
        if (!inside(y)) {
            snapshot->InitialRun = Short(i);
            snapshot->FullRuns = 0;
            snapshot->FinalRun = 0;
            return leave(s.InitialRun - i, s.FullRuns, s.FinalRun, error);
        }
        advance();
    }
    if (s.InitialRun > 0) between = true;

    for (LONG run = 0; run < s.FullRuns; ++run) {
        LONG before = error, length;
        if (error >= 0) {
            length = s.WholeStep + 1;
            error += s.AdjustDown;
        } else {
            length = s.WholeStep;
            error += s.AdjustUp;
        }
        if (length <= 0) continue;
        if (between) {
            x += s.ExtraStepX;
            y += s.ExtraStepY;
        }
        for (LONG i = 0; i < length; ++i) {
            if (!inside(y)) {
                snapshot->FullRuns = Short(run);
                if (i == 0) {
                    snapshot->FinalRun = 0;
                    return leave(0, s.FullRuns - run, s.FinalRun, before);
                }
                snapshot->FinalRun = Short(i);
                return leave(length - i, s.FullRuns - run - 1, s.FinalRun, error);
            }
            advance();
        }
        between = true;
    }

    if (s.FinalRun > 0) {
        if (between) {
            x += s.ExtraStepX;
            y += s.ExtraStepY;
        }
        for (LONG i = 0; i < s.FinalRun; ++i) {
            if (!inside(y)) {
                snapshot->FinalRun = Short(i);
                return leave(0, 0, s.FinalRun - i, error);
            }
            advance();
        }
    }
    snapshot->EndX = Short(lastX);
    snapshot->EndY = Short(lastY);
    return FALSE;
}

namespace {

// One segment (page coordinates, clipped to the page, the sheet's rows and
// the clip) into the bands it crosses.
void StrokeSegment(const Sheet& sheet, LONG x0, LONG y0, LONG x1, LONG y1, const RECTL& work, BYTE rop, WORD id)
{
    if (ClipLineToRect(&x0, &y0, &x1, &y1, &work)) return;
    LONG from = BandOfPageRow(sheet, y0), to = BandOfPageRow(sheet, y1);
    if (from == to || x0 == x1) {
        LONG dir = to >= from ? 1 : -1;
        for (LONG band = from;; band += dir) {
            LONG top, bottom;
            BandPageRows(sheet, band, &top, &bottom);
            RECTL clip{work.left, std::max(work.top, top), work.right, std::min(work.bottom, bottom)};
            if (BandDisplayList* list = ListFor(sheet, band, rop, id, TRUE))
                EmitClippedLine(list, x0, y0, x1, y1, clip);
            if (band == to) break;
        }
        return;
    }
    // Run slices: each band continues the line exactly where the last left it.
    LineStepperState live, snapshot;
    SetUpLineStepper(&live, x0 + sheet.slotX, y0 + sheet.slotY, x1 + sheet.slotX, y1 + sheet.slotY);
    LONG band = BandOfSheetRow(sheet, live.StartY), end = BandOfSheetRow(sheet, live.EndY);
    LONG dir = end >= band ? 1 : -1;
    for (; band >= 0 && band < sheet.bandCount; band += dir) {
        LONG first = band * sheet.bandHeight;
        LONG last = std::min(first + sheet.bandHeight, sheet.rows) - 1;
        BOOL more = StepLineThroughBand(&live, &snapshot, first, last);
        if (BandDisplayList* list = ListFor(sheet, band, rop, id, TRUE)) EmitSlice(list, &snapshot);
        if (!more) break;
    }
}

}  // namespace

BOOL StrokePolylinesIntoBands(DeviceState* device, PolylineSet* set, const RECTL* clip, BRUSHOBJ* pen, WORD rop)
{
    Sheet sheet;
    if (!OpenSheet(device, &sheet) || !set) return FALSE;
    RECTL work;
    if (!WorkingClip(device, clip, &work)) return TRUE;
    if (device->Turned) TurnRect(device, &work);
    // Inclusive, and within the sheet's rows, so that every pixel left has
    // a band to go to.
    work.right -= 1;
    work.bottom = std::min(work.bottom - 1, sheet.rows - 1 - sheet.slotY);
    work.top = std::max(work.top, -sheet.slotY);
    if (work.left > work.right || work.top > work.bottom) return TRUE;
    if (set->Turned) TurnPoints(device, set, FALSE);
    WORD id = PenBrushId(device, pen);
    BYTE fg = LOBYTE(rop);
    LONG at = 0;
    for (LONG sub = 0; sub < set->SubpathCount; ++sub) {
        LONG count = set->SubpathPointCounts[sub];
        if (count < 0 || count > set->PointCount - at) break;
        for (LONG k = 1; k < count; ++k) {
            const POINTL& a = set->Points[at + k - 1];
            const POINTL& b = set->Points[at + k];
            StrokeSegment(sheet, a.x, a.y, b.x, b.y, work, fg, id);
        }
        at += count;
    }
    return TRUE;
}

namespace {

// One non-horizontal polygon segment, walked in growing y from its upper
// end; active on rows [top, bottom).
struct PolygonEdge {
    i64 x0;  // x at row `top`
    i64 dx;  // signed run in walking direction
    LONG top, bottom;
    int winding;  // +1 when y grows along the path, -1 when it falls
    // Row by row, EdgeX's quotient floor((a k + b) / d) is carried on
    // (q, r) instead of divided again; k is the row it was last taken at.
    i64 a = 0, b = 0, d = 0, q = 0, r = 0, aq = 0, ar = 0;
    i64 k = -1;
    int sign = 1;
    bool stepped = false;  // small enough for 64-bit steps
};

// The x of an edge on row y, as the edge stepper reaches it: a steep edge
// rounds its x at the row half up; a shallow one takes, after its first
// row, the last pixel before the line passes the row's middle.
i64 EdgeX(const PolygonEdge& e, LONG y)
{
    i64 k = i64{y} - e.top, dy = i64{e.bottom} - e.top;
    if (k == 0) return e.x0;
    i64 adx = e.dx < 0 ? -e.dx : e.dx;
    if (dy >= adx) return e.x0 + FloorDiv(2 * e.dx * k + dy, 2 * dy);
    i64 i;
    if (adx <= INT32_MAX && k <= INT32_MAX) {
        i = (2 * adx * k + adx - 1) / (2 * dy);
    } else {
        // 128-bit: far-off vertices make 64-bit products overflow.
        i = static_cast<i64>((static_cast<__int128>(2 * adx) * k + adx - 1) / (2 * dy));
    }
    return e.x0 + (e.dx < 0 ? -i : i);
}

// Sets up the stepping of EdgeX for edges whose products stay far from
// 64-bit overflow (every edge of a page); others are divided every row.
void PrepareEdgeSteps(PolygonEdge& e)
{
    i64 dy = i64{e.bottom} - e.top, adx = e.dx < 0 ? -e.dx : e.dx;
    constexpr i64 kSmall = i64{1} << 30;
    if (adx > kSmall || dy > kSmall) return;
    if (dy >= adx) {
        e.a = 2 * e.dx;
        e.b = dy;
        e.sign = 1;
    } else {
        e.a = 2 * adx;
        e.b = adx - 1;
        e.sign = e.dx < 0 ? -1 : 1;
    }
    e.d = 2 * dy;
    e.aq = FloorDiv(e.a, e.d);
    e.ar = e.a - e.aq * e.d;
    e.stepped = true;
}

// EdgeX on the rows of one edge taken in order, one row after another.
i64 SteppedEdgeX(PolygonEdge& e, LONG y)
{
    i64 k = i64{y} - e.top;
    if (!e.stepped || k == 0) return EdgeX(e, y);
    if (e.k >= 1 && k == e.k + 1) {
        e.q += e.aq;
        e.r += e.ar;
        if (e.r >= e.d) {
            e.r -= e.d;
            ++e.q;
        }
    } else {
        i64 num = e.a * k + e.b;
        e.q = FloorDiv(num, e.d);
        e.r = num - e.q * e.d;
    }
    e.k = k;
    return e.x0 + (e.sign < 0 ? -e.q : e.q);
}

struct Crossing {
    i64 x;
    int winding;
};

// Crossings in x, equal ones in the order they came: a row has only a
// few, so an insertion sort beats a merge with its buffer.
void SortCrossings(Crossing* c, LONG n)
{
    if (n > 32) {
        std::stable_sort(c, c + n, [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
        return;
    }
    for (LONG i = 1; i < n; ++i) {
        Crossing v = c[i];
        LONG j = i;
        for (; j > 0 && v.x < c[j - 1].x; --j) c[j] = c[j - 1];
        c[j] = v;
    }
}

}  // namespace

BOOL FillPolygonIntoBands(DeviceState* device, PolylineSet* set, const RECTL* clip, BRUSHOBJ* fill, WORD rop,
                          FLONG mode)
{
    Sheet sheet;
    if (!OpenSheet(device, &sheet) || !set) return FALSE;
    RECTL work;
    if (!WorkingClip(device, clip, &work)) return TRUE;
    if (device->Turned) TurnRect(device, &work);
    work.top = std::max(work.top, -sheet.slotY);
    work.bottom = std::min(work.bottom, sheet.rows - sheet.slotY);
    if (work.top >= work.bottom || work.left >= work.right) return TRUE;
    if (set->Turned) TurnPoints(device, set, TRUE);

    // Every subpath is closed: a fill of an open figure fills it closed.
    LONG edges = 0, at = 0;
    for (LONG sub = 0; sub < set->SubpathCount; ++sub) {
        LONG count = set->SubpathPointCounts[sub];
        if (count < 0 || count > set->PointCount - at) break;
        edges += count;
        at += count;
    }
    if (edges == 0) return TRUE;
    SIZE_T bytes = static_cast<SIZE_T>(edges) * (sizeof(PolygonEdge) + 2 * sizeof(Crossing) + sizeof(LONG));
    // Every part is written before it is read: no need to clear it.
    auto* block = device->Heap ? static_cast<BYTE*>(HeapAlloc(device->Heap, 0, bytes)) : nullptr;
    if (!block) {
        device->AbortFlag = 1;
        return FALSE;
    }
    auto* edge = reinterpret_cast<PolygonEdge*>(block);
    auto* crossing = reinterpret_cast<Crossing*>(block + edges * sizeof(PolygonEdge));
    auto* active = crossing + edges;
    auto* live = reinterpret_cast<LONG*>(active + edges);  // indices of the edges on the row
    LONG n = 0;
    i64 ymin = INT64_MAX, ymax = INT64_MIN;
    at = 0;
    for (LONG sub = 0; sub < set->SubpathCount; ++sub) {
        LONG count = set->SubpathPointCounts[sub];
        if (count < 0 || count > set->PointCount - at) break;
        for (LONG k = 0; k < count; ++k) {
            const POINTL& a = set->Points[at + k];
            const POINTL& b = set->Points[at + (k + 1) % count];
            ymin = std::min<i64>(ymin, a.y);
            ymax = std::max<i64>(ymax, a.y);
            if (a.y == b.y) continue;
            bool down = a.y < b.y;
            const POINTL& u = down ? a : b;
            const POINTL& l = down ? b : a;
            PolygonEdge& e = edge[n++];
            e = PolygonEdge{};
            e.x0 = u.x;
            e.dx = i64{l.x} - u.x;
            e.top = u.y;
            e.bottom = l.y;
            e.winding = down ? 1 : -1;
            PrepareEdgeSteps(e);
        }
        at += count;
    }
    if (n > 32) {
        std::stable_sort(edge, edge + n, [](const PolygonEdge& p, const PolygonEdge& q) { return p.top < q.top; });
    } else {
        for (LONG i = 1; i < n; ++i) {  // the same order, without the merge buffer
            PolygonEdge v = edge[i];
            LONG j = i;
            for (; j > 0 && v.top < edge[j - 1].top; --j) edge[j] = edge[j - 1];
            edge[j] = v;
        }
    }

    WORD id = device->FillRepeat ? PATTERN_ID_BLACK : RealizeBrushId(device, fill);
    if (id == PATTERN_ID_UNREALISABLE) id = PATTERN_ID_BLACK;
    BYTE fg = BrushForegroundRop(fill, rop);
    bool winding = mode == FP_WINDINGMODE;
    // Rows above the clip are not stepped: every edge knows its x on any row.
    i64 first = std::max<i64>(ymin, work.top), stop = std::min<i64>(ymax, work.bottom);
    LONG next = 0, lives = 0;
    for (i64 yy = first; yy < stop; ++yy) {
        LONG y = static_cast<LONG>(yy);
        while (next < n && edge[next].top <= y) live[lives++] = next++;
        LONG c = 0, kept = 0;
        for (LONG i = 0; i < lives; ++i) {
            PolygonEdge& e = edge[live[i]];
            if (y >= e.bottom) continue;  // ended: dropped
            live[kept++] = live[i];
            crossing[c++] = {SteppedEdgeX(e, y), e.winding};
        }
        lives = kept;
        if (c < 2) continue;
        SortCrossings(crossing, c);
        kept = 0;
        if (winding) {
            int count = 0;
            for (LONG i = 0; i < c; ++i) {
                int before = count;
                count += crossing[i].winding;
                if (before == 0 || count == 0) active[kept++] = crossing[i];
            }
        } else {
            std::copy(crossing, crossing + c, active);
            kept = c;
        }
        LONG band = BandOfPageRow(sheet, y);
        for (LONG i = 0; i + 1 < kept; i += 2) {
            i64 left = std::max<i64>(active[i].x, work.left), right = std::min<i64>(active[i + 1].x, work.right);
            if (left >= right) continue;
            if (BandDisplayList* list = ListFor(sheet, band, fg, id, FALSE))
                EmitSpan(list, y, static_cast<LONG>(left), static_cast<LONG>(right));
        }
    }
    HeapFree(device->Heap, 0, block);
    return TRUE;
}
