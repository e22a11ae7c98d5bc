// Raster geometry into band lists: rectangle and line clipping, the quarter
// turn, the run-slice stepper, and rectangles, frames, lines and polygons
// drawn into a sheet's bands and rendered by the render engine stand-in.
#include <climits>
#include <random>
#include <vector>

#include "raster_geometry.h"
#include "raster_geometry_fixture.h"

namespace {

using geomtest::Raster;
using geomtest::Sheet;
using geomtest::SheetShape;
using Points = std::vector<POINTL>;

constexpr WORD kCopyPen = 0x0D0D;  // MixToRop of R2_COPYPEN both ways
// Used here with a null brush, it prints black, so the raster shows which pixels a call covers.
constexpr WORD kRopCopy = 0xF0F0;

// The result is the inverse of what the sheet already holds. A pixel covered twice returns to its
// earlier value, so tests use this ROP to expose double drawing that kRopCopy would hide.
constexpr WORD kRopInvert = 0x5555;

// A polyline set on the device's heap, freed with the test's scope.
class Set {
public:
    // Subpaths are laid end to end in one point array, and SubpathPointCounts tells where each one
    // stops. One spare point and one spare count are requested, so neither size is zero even for
    // an empty list. Points are given in page coordinates; pass `turned` when the device prints
    // turned, so that the drawing call turns them.
    Set(DeviceState* device, const std::vector<Points>& subpaths, bool turned = false) : device_(device)
    {
        LONG points = 1;
        for (const Points& p : subpaths) points += static_cast<LONG>(p.size());
        EXPECT_TRUE(AllocPolylineSet(device, &set, points, static_cast<LONG>(subpaths.size()) + 1));
        for (const Points& p : subpaths) {
            for (const POINTL& q : p) set.Points[set.PointCount++] = q;
            set.SubpathPointCounts[set.SubpathCount++] = static_cast<LONG>(p.size());
        }
        set.Turned = turned ? 1 : 0;
    }
    // The set goes back through the device it came from, so that device must still exist. Declare
    // a Set after its Sheet: locals are destroyed in reverse order.
    ~Set() { FreePolylineSet(device_, &set); }
    PolylineSet* get() { return &set; }
    PolylineSet set{};

private:
    DeviceState* device_;
};

// The vector's bytes start at zero, so the raster starts white.
Raster Blank(LONG width, LONG rows) { return {width, rows, std::vector<BYTE>(static_cast<size_t>(width) * rows)}; }
// Points outside the raster are dropped. Callers rely on this when a shifted page runs over the
// sheet's edge.
void Put(Raster& r, LONG x, LONG y)
{
    if (x >= 0 && y >= 0 && x < r.width && y < r.rows) r.pixels[static_cast<size_t>(y) * r.width + x] = 1;
}

// ---- rectangle intersection and line clipping ----

TEST(RasterGeometry, IntersectRectsGivesTheOverlapOrNone)
{
    // Right and bottom are exclusive, so rectangles that only touch do not overlap: a ends at
    // column 9, and a rectangle starting at 10 shares nothing with it. The whole-plane case has a
    // width of 2^32 - 1, which a signed 32-bit subtraction cannot hold.
    struct Case {
        const char* name;
        RECTL b;
        BOOL overlap;
        RECTL result;
    } cases[] = {
        {"inside", {2, 3, 5, 6}, TRUE, {2, 3, 5, 6}},
        {"across the left edge", {-5, 2, 5, 8}, TRUE, {0, 2, 5, 8}},
        {"across the bottom right", {5, 5, 20, 20}, TRUE, {5, 5, 10, 10}},
        {"containing", {-1, -1, 11, 11}, TRUE, {0, 0, 10, 10}},
        {"the whole 32-bit plane", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, TRUE, {0, 0, 10, 10}},
        {"touching the right edge", {10, 0, 20, 10}, FALSE, {}},
        {"touching the left edge", {-5, 0, 0, 10}, FALSE, {}},
        {"touching the bottom", {0, 10, 10, 20}, FALSE, {}},
        {"above", {0, -9, 10, -1}, FALSE, {}},
    };
    const RECTL a{0, 0, 10, 10};
    for (const Case& c : cases) {
        // The 99s match no expected result, so a field left unwritten shows up as a failure.
        RECTL out{99, 99, 99, 99};
        EXPECT_EQ(IntersectRects(&out, &a, &c.b), c.overlap) << c.name;
        // The result pointer is optional: with null the call only answers whether the two overlap.
        EXPECT_EQ(IntersectRects(nullptr, &a, &c.b), c.overlap) << c.name;
        if (c.overlap) {
            EXPECT_EQ(out.left, c.result.left) << c.name;
            EXPECT_EQ(out.top, c.result.top) << c.name;
            EXPECT_EQ(out.right, c.result.right) << c.name;
            EXPECT_EQ(out.bottom, c.result.bottom) << c.name;
        }
    }
}

// The return value is TRUE when nothing of the line is left. Otherwise the end points are changed
// in place. Unlike the rectangles above, the limits are inclusive: (99, 49) is still inside {0, 0,
// 99, 49}.
TEST(RasterGeometry, ClipLineToRectKeepsTheVisiblePart)
{
    // The corner case fixes the order of the cuts. Cutting at the bottom first gives x = 200 * 49
    // / 101 = 97, already inside. Cutting at the right first would give y = 101 * 99 / 200 = 49
    // and leave the end at (99, 49) instead of (97, 49).
    struct Case {
        const char* name;
        LONG x0, y0, x1, y1;
        BOOL rejected;
        LONG rx0, ry0, rx1, ry1;
    } cases[] = {
        {"inside stays", 10, 10, 90, 40, FALSE, 10, 10, 90, 40},
        {"on the edges stays", 0, 0, 99, 49, FALSE, 0, 0, 99, 49},
        {"left of the rectangle", -10, 0, -1, 40, TRUE, 0, 0, 0, 0},
        {"below the rectangle", 0, 50, 99, 60, TRUE, 0, 0, 0, 0},
        {"horizontal across", -20, 5, 120, 5, FALSE, 0, 5, 99, 5},
        // Leaving through the corner: the bottom edge first, then the right.
        {"out through the corner", 0, 0, 200, 101, FALSE, 0, 0, 97, 49},
        // Products of far coordinates need 64 bits.
        {"from millions of pixels away", -3000000, -2000000, 5000, 3000, FALSE, 499, 0, 4999, 2999},
    };
    for (const Case& c : cases) {
        // The far line crosses row 0 only at x = 499, so it misses the small rectangle altogether.
        // The larger one lets it enter at the top and leave at the right. Finding that 499 takes
        // the product 3005000 * 2000000, about 6 * 10^12.
        RECTL rect = std::string(c.name) == "from millions of pixels away" ? RECTL{0, 0, 4999, 6999}
                                                                            : RECTL{0, 0, 99, 49};
        LONG x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
        ASSERT_EQ(ClipLineToRect(&x0, &y0, &x1, &y1, &rect), c.rejected) << c.name;
        if (c.rejected) continue;
        EXPECT_EQ(x0, c.rx0) << c.name;
        EXPECT_EQ(y0, c.ry0) << c.name;
        EXPECT_EQ(x1, c.rx1) << c.name;
        EXPECT_EQ(y1, c.ry1) << c.name;
    }
}

TEST(RasterGeometry, TheQuarterTurnMapsPixelXToRowEMinusOneMinusX)
{
    // A turned sheet swaps the page's sides: its rows are the page width, so E is 100 here, and
    // its columns are the page height.
    Sheet sheet({.width = 64, .rows = 100, .pageWidth = 100, .pageHeight = 64, .turned = true});
    RECTL r{10, 20, 30, 40};
    TurnRect(sheet.device, &r);
    // The page's y range becomes the columns, 20 to 40. The x range 10 to 30 becomes rows E - 30 =
    // 70 to E - 10 = 90. No 1 is subtracted, because the exclusive right edge turns into the
    // inclusive top.
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 70);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 90);
    Set line(sheet.device, {{{10, 20}}}, true);
    // With FALSE a point names a pixel, so x = 10 goes to row 100 - 1 - 10 = 89.
    TurnPoints(sheet.device, line.get(), FALSE);
    EXPECT_EQ(line.set.Points[0].x, 20);
    EXPECT_EQ(line.set.Points[0].y, 89);
    // The turn clears the flag, so the set no longer counts as waiting to be turned.
    EXPECT_EQ(line.set.Turned, 0u);
    Set polygon(sheet.device, {{{10, 20}}}, true);
    // With TRUE a point is a corner of an outline and goes to E - x = 90, one row further down. A
    // fill leaves out its last row, so page columns 10 to 24 must become the row range 76 to 90
    // with 90 excluded, which again ends on row 89.
    TurnPoints(sheet.device, polygon.get(), TRUE);
    EXPECT_EQ(polygon.set.Points[0].y, 90);
}

// ---- the line stepper ----

TEST(RasterGeometry, TheLineStepperSetsUpRunsFromTheLeftEnd)
{
    // For (0,0)-(10,3), 10 / 3 gives whole runs of 3 with 1 left over. The runs are 2, 4, 3 and 2
    // pixels, 11 in total; the error term decides which full run gets the extra pixel. Swapping
    // the end points must give the same state, so a line has the same pixels in either direction.
    // Horizontal, vertical and exactly diagonal lines are a single initial run.
    struct Case {
        const char* name;
        LONG x0, y0, x1, y1;
        SHORT startX, startY, initial, final, fullRuns, whole, adjustUp, adjustDown, error;
        BYTE directions;
    } cases[] = {
        {"x-major m = 3", 0, 0, 10, 3, 0, 0, 2, 2, 2, 3, 2, -4, 0, 0x96},
        {"drawn from its right end", 10, 3, 0, 0, 0, 0, 2, 2, 2, 3, 2, -4, 0, 0x96},
        {"horizontal", 4, 7, 14, 7, 4, 7, 11, 0, 0, 0, 0, 0, 0, 0x96},
        {"vertical upward", 5, 9, 5, 2, 5, 9, 8, 0, 0, 0, 0, 0, 0, 0x49},
        {"exact diagonal", 0, 0, 6, 6, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0xA4},
    };
    for (const Case& c : cases) {
        LineStepperState s;
        SetUpLineStepper(&s, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(s.StartX, c.startX) << c.name;
        EXPECT_EQ(s.StartY, c.startY) << c.name;
        EXPECT_EQ(s.InitialRun, c.initial) << c.name;
        EXPECT_EQ(s.FinalRun, c.final) << c.name;
        EXPECT_EQ(s.FullRuns, c.fullRuns) << c.name;
        EXPECT_EQ(s.WholeStep, c.whole) << c.name;
        // Without full runs there is nothing for the error term to steer, so these three fields
        // are not compared.
        if (c.fullRuns) {
            EXPECT_EQ(s.AdjustUp, c.adjustUp) << c.name;
            EXPECT_EQ(s.AdjustDown, c.adjustDown) << c.name;
            EXPECT_EQ(s.ErrorTerm, c.error) << c.name;
        }
        EXPECT_EQ(s.Directions, c.directions) << c.name;
    }
}

// `snap` receives the part of the line inside the band, and `live` is moved on to where the next
// band must start. The return value is TRUE while some of the line is still to come.
TEST(RasterGeometry, ALineLeavingTheBandBetweenRunsGoesOnWithTheNextRun)
{
    LineStepperState live, snap;
    SetUpLineStepper(&live, 0, 0, 10, 3);
    // Band rows are inclusive. Rows 0 and 1 take the initial run, x 0 to 1, and the first full
    // run, which has four pixels, x 2 to 5. That is why the part ends at (5, 1) and the rest
    // starts at (6, 2).
    ASSERT_TRUE(StepLineThroughBand(&live, &snap, 0, 1));
    EXPECT_EQ(snap.InitialRun, 2);
    EXPECT_EQ(snap.FullRuns, 1);
    // The final run lies on row 3, so this part must not draw it. It stays in `live`.
    EXPECT_EQ(snap.FinalRun, 0);
    EXPECT_EQ(snap.EndX, 5);
    EXPECT_EQ(snap.EndY, 1);
    EXPECT_EQ(live.StartX, 6);
    EXPECT_EQ(live.StartY, 2);
    // The short first run is already drawn. Leaving it set would draw it again at the top of the
    // next band.
    EXPECT_EQ(live.InitialRun, 0);
    EXPECT_EQ(live.FullRuns, 1);
    EXPECT_EQ(live.FinalRun, 2);
    // The long run took the error from 0 to -4 by AdjustDown. Carrying it over makes the next run
    // 3 pixels, as in the uncut line; starting again from 0 would make it 4 and shift the end.
    EXPECT_EQ(live.ErrorTerm, -4);
    EXPECT_FALSE(StepLineThroughBand(&live, &snap, 2, 3));
}

// A line between integer end points is one pixel per step along its major
// axis, both ends included, each on the pixel nearest the exact line (a
// half may go either way).
bool IsNearestPixelLine(const Raster& r, LONG x0, LONG y0, LONG x1, LONG y1)
{
    long long dx = x1 - x0, dy = y1 - y0, adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    bool xMajor = adx >= ady;
    long long major = xMajor ? adx : ady;
    // This count works together with the search below. If there are major + 1 black pixels and
    // each major step finds one near the line, there is no room for strays or doubled steps.
    if (r.ink() != major + 1) return false;
    for (long long i = 0; i <= major; ++i) {
        long long along = xMajor ? x0 + (dx < 0 ? -i : i) : y0 + (dy < 0 ? -i : i);
        bool found = false;
        for (LONG across = 0; across < (xMajor ? r.rows : r.width) && !found; ++across) {
            // Both sides are scaled by 2 * major to avoid fractions. For (0,0)-(10,3) at i = 5 the
            // exact row is 1.5 and exact2 is 30. Row 1 gives 20 - 30 = -10 and row 2 gives 40 - 30
            // = 10; both are within major = 10, so either way of rounding the half passes.
            if (!(xMajor ? r.at(static_cast<LONG>(along), across) : r.at(across, static_cast<LONG>(along)))) continue;
            // |across - exact| <= 1/2, in integers.
            long long exact2 = xMajor ? 2 * y0 * major + 2 * i * dy : 2 * x0 * major + 2 * i * dx;
            long long off = 2 * across * major - exact2;
            found = (off < 0 ? -off : off) <= major || major == 0;
        }
        if (!found) return false;
    }
    return true;
}

// Each call uses a fresh sheet, because rendering ends the band lists. A null clip leaves the page
// as the only limit.
Raster Stroke(const SheetShape& shape, const std::vector<Points>& subpaths, const RECTL* clip = nullptr,
              WORD rop = kRopCopy)
{
    Sheet sheet(shape);
    Set set(sheet.device, subpaths);
    EXPECT_TRUE(StrokePolylinesIntoBands(sheet.device, set.get(), clip, nullptr, rop));
    return sheet.render();
}

// A line cut into run slices band by band draws exactly the pixels of the
// same line drawn whole, for any band height and slot offset, and those are
// the nearest pixels of the exact line.
TEST(RasterGeometry, ALineCutIntoBandsDrawsThePixelsOfTheWholeLine)
{
    // The fixed seed repeats the same lines on every run with the same standard library, so a
    // reported failure can be run again.
    std::mt19937 random(1234);
    const LONG w = 160, h = 200;
    for (int n = 0; n < 400; ++n) {
        std::uniform_int_distribution<LONG> x(0, w - 1), y(0, h - 1);
        LONG x0 = x(random), y0 = y(random), x1 = x(random), y1 = y(random);
        // At a slope of one half, every second pixel falls exactly between two rows. A band cut
        // that loses the rounding state shows there first.
        switch (n % 5) {  // the cases that go wrong first
        case 1: x1 = x0 + std::abs(y1 - y0); break;      // exact diagonal
        case 2: x1 = x0 + 2 * std::abs(y1 - y0); break;  // major = 2 x minor, either way up
        case 3:                                          // dy < 0 with major = 2 x minor
            // Clearing the lowest bit makes the length even, so that half of it is exact: a
            // distance of 7 becomes 6, and the line rises 3.
            x1 = x0 + (std::abs(x1 - x0) & ~1);
            y1 = y0 - (x1 - x0) / 2;
            break;
        default: break;
        }
        // The adjusted end may have left the page. Such a line would be clipped, and the
        // nearest-pixel check expects both given ends to be drawn.
        if (x1 < 0 || x1 >= w || y1 < 0 || y1 >= h) continue;
        // Heights run from 3 to 39 rows, so the cuts fall at many different places in the runs.
        WORD band = static_cast<WORD>(3 + n % 37);
        SHORT slotY = static_cast<SHORT>((n % 3) * 7);
        // A band as high as the sheet leaves the line uncut. The sheet grows by slotY so that the
        // shifted page still fits completely.
        Raster whole = Stroke({.width = w, .rows = h + slotY, .bandHeight = static_cast<WORD>(h + slotY),
                               .pageWidth = w, .pageHeight = h, .slotY = slotY},
                              {{{x0, y0}, {x1, y1}}});
        Raster banded = Stroke({.width = w, .rows = h + slotY, .bandHeight = band, .pageWidth = w, .pageHeight = h,
                                .slotY = slotY},
                               {{{x0, y0}, {x1, y1}}});
        ASSERT_EQ(banded, whole) << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ") bands of " << band;
        // The check works in page coordinates, which match the sheet's only when there is no slot
        // offset.
        if (slotY == 0) {
            ASSERT_TRUE(IsNearestPixelLine(whole, x0, y0, x1, y1))
                << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
        }
    }
}

TEST(RasterGeometry, StrokesAreClippedToThePageAndTheClipRectangle)
{
    // The page is smaller than the sheet, so a line that stops at column 39 was cut by the page
    // and not by the raster's edge.
    SheetShape shape{.width = 64, .rows = 64, .bandHeight = 16, .pageWidth = 40, .pageHeight = 30};
    // The clip rectangle has exclusive right and bottom edges, so 20 leaves column 19 as the last
    // one. ClipLineToRect takes inclusive limits, so the two forms must not be mixed.
    RECTL clip{5, 5, 20, 64};
    struct Case {
        const char* name;
        Points line;
        const RECTL* clip;
        LONG firstX, lastX, row, ink;
    } cases[] = {
        {"past the page's right edge", {{-10, 3}, {100, 3}}, nullptr, 0, 39, 3, 40},
        {"within the clip rectangle", {{0, 8}, {63, 8}}, &clip, 5, 19, 8, 15},
        {"below the page", {{0, 30}, {30, 30}}, nullptr, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Raster r = Stroke(shape, {c.line}, c.clip);
        EXPECT_EQ(r.ink(), c.ink) << c.name;
        if (!c.ink) continue;
        // Asking for column -1 is allowed: Raster::at answers false outside the raster.
        EXPECT_TRUE(r.at(c.firstX, c.row) && !r.at(c.firstX - 1, c.row)) << c.name;
        EXPECT_TRUE(r.at(c.lastX, c.row) && !r.at(c.lastX + 1, c.row)) << c.name;
    }
}

// ---- rectangles and frames ----

TEST(RasterGeometry, ARectangleIsOneCommandPerBandAndOneRowIsASpan)
{
    // Bands are 16 rows high. Rows 10 to 49 split into 10-15, 16-31, 32-47 and 48-49, one command
    // in each band.
    struct Case {
        const char* name;
        RECTL rect;
        int rects[4];
        int spans;
    } cases[] = {
        {"rows 10-49 over four bands", {5, 10, 40, 50}, {1, 1, 1, 1}, 0},
        {"one band", {0, 16, 64, 32}, {0, 1, 0, 0}, 0},
        {"one row", {3, 20, 9, 21}, {0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        Sheet sheet;
        ASSERT_TRUE(FillAndFrameRectangle(sheet.device, &c.rect, nullptr, RECT_FILL, nullptr, nullptr, kRopCopy));
        int spans = 0;
        for (WORD b = 0; b < 4; ++b) {
            // Either operand size counts as a rectangle. The commands are counted before render(),
            // which ends the lists.
            EXPECT_EQ(sheet.count(b, OP_RECT8) + sheet.count(b, OP_RECT16), c.rects[b]) << c.name << " band " << b;
            spans += sheet.count(b, OP_SPAN) + sheet.count(b, OP_SPAN_BY);
        }
        EXPECT_EQ(spans, c.spans) << c.name;
        Raster r = sheet.render();
        Raster expected = Blank(64, 64);
        for (LONG y = c.rect.top; y < c.rect.bottom; ++y)
            for (LONG x = c.rect.left; x < c.rect.right; ++x) Put(expected, x, y);
        EXPECT_EQ(r, expected) << c.name;
    }
}

// ROPs without a pattern fill without a brush: DSTINVERT inverts.
TEST(RasterGeometry, AFillWithoutABrushStillAppliesItsRop)
{
    Sheet sheet;
    RECTL black{0, 0, 20, 20}, invert{10, 10, 30, 30};
    ASSERT_TRUE(FillAndFrameRectangle(sheet.device, &black, nullptr, RECT_FILL, nullptr, nullptr, kRopCopy));
    ASSERT_TRUE(FillAndFrameRectangle(sheet.device, &invert, nullptr, RECT_FILL, nullptr, nullptr, kRopInvert));
    Raster r = sheet.render();
    EXPECT_TRUE(r.at(5, 5));
    EXPECT_FALSE(r.at(15, 15));
    EXPECT_TRUE(r.at(25, 25));
    // The first square has 400 pixels. The 10 x 10 overlap turns white, and the other 300 pixels
    // of the second square turn black.
    EXPECT_EQ(r.ink(), 400 - 100 + 300);
}

// A frame's right and bottom edges are inclusive, unlike those of a fill: {10, 10, 19, 15} is 10
// columns by 6 rows. Its ink is two full rows of 10 and two sides of 4, the corners belonging to
// the rows.
TEST(RasterGeometry, AFrameDrawsItsBorderPixelsOnce)
{
    struct Case {
        const char* name;
        RECTL frame;
        WORD rop;
        LONG ink;
    } cases[] = {
        {"a 10 x 6 frame", {10, 10, 19, 15}, kRopCopy, 2 * 10 + 2 * 4},
        {"inverting: corners are not drawn twice", {10, 10, 19, 15}, kRopInvert, 2 * 10 + 2 * 4},
        {"across the band boundary", {2, 12, 8, 40}, kRopCopy, 2 * 7 + 2 * 27},
        // A one-pixel-wide Rectangle outline prints as its line.
        {"one pixel wide", {30, 5, 30, 20}, kRopCopy, 16},
        {"one pixel high", {3, 50, 40, 50}, kRopInvert, 38},
        {"one pixel", {7, 7, 7, 7}, kRopInvert, 1},
    };
    for (const Case& c : cases) {
        Sheet sheet;
        ASSERT_TRUE(FillAndFrameRectangle(sheet.device, &c.frame, nullptr, RECT_FRAME, nullptr, nullptr, c.rop));
        Raster r = sheet.render();
        // Together with the border checks below, the exact count shows that nothing else is black.
        // For the one-pixel-high inverting frame, drawing both top and bottom would cancel out and
        // leave 0 instead of 38.
        EXPECT_EQ(r.ink(), c.ink) << c.name << "\n" << r.picture();
        for (LONG x = c.frame.left; x <= c.frame.right; ++x)
            EXPECT_TRUE(r.at(x, c.frame.top) && r.at(x, c.frame.bottom)) << c.name << " x " << x;
        for (LONG y = c.frame.top; y <= c.frame.bottom; ++y)
            EXPECT_TRUE(r.at(c.frame.left, y) && r.at(c.frame.right, y)) << c.name << " y " << y;
    }
}

TEST(RasterGeometry, AFilledAndFramedRectangleLeavesNoGap)
{
    Sheet sheet;
    RECTL rect{4, 4, 12, 9};
    ASSERT_TRUE(
        FillAndFrameRectangle(sheet.device, &rect, nullptr, RECT_FILL | RECT_FRAME, nullptr, nullptr, kRopCopy));
    // The fill covers columns 4 to 11 and rows 4 to 8, and the frame's inclusive edges add column
    // 12 and row 9. Together they make 9 x 6 pixels.
    EXPECT_EQ(sheet.render().ink(), 9 * 6);
}

TEST(RasterGeometry, NothingIsDrawnWithoutAnOpenSheetOrAfterAFailure)
{
    Sheet sheet;
    RECTL rect{0, 0, 10, 10};
    sheet.device->AbortFlag = 1;
    EXPECT_FALSE(FillAndFrameRectangle(sheet.device, &rect, nullptr, RECT_FILL, nullptr, nullptr, kRopCopy));
    // Building a set is expected to work even with the abort flag up; only the drawing calls
    // refuse.
    Set set(sheet.device, {{{0, 0}, {5, 5}}});
    EXPECT_FALSE(StrokePolylinesIntoBands(sheet.device, set.get(), nullptr, nullptr, kRopCopy));
    EXPECT_FALSE(FillPolygonIntoBands(sheet.device, set.get(), nullptr, nullptr, kRopCopy, FP_ALTERNATEMODE));
    sheet.device->AbortFlag = 0;
    RECTL outside{100, 100, 120, 120};
    // A rectangle wholly off the page is a success with nothing to draw, not a failure.
    EXPECT_TRUE(FillAndFrameRectangle(sheet.device, &outside, nullptr, RECT_FILL, nullptr, nullptr, kRopCopy));
    // A band has no list until something is drawn into it. Null lists therefore show that neither
    // the refused calls nor the clipped one left any commands behind.
    for (WORD b = 0; b < sheet.bands(); ++b) EXPECT_EQ(sheet.list(b), nullptr);
}

// ---- polygons ----

// The scan conversion as the edge stepper describes it, step by step: each
// segment walked in growing y from its upper end, x collected on a row and
// then stepped; spans between pairs of counting edges, right end and last
// row left out.
Raster ReferenceFill(LONG width, LONG rows, const std::vector<Points>& subpaths, bool winding, RECTL clip)
{
    struct Edge {
        LONG top, bottom, x, step, error, inc1, inc2, dir;
        bool yMajor;
    };
    std::vector<Edge> edges;
    LONG ymin = INT_MAX, ymax = INT_MIN;
    for (const Points& p : subpaths) {
        for (size_t k = 0; k < p.size(); ++k) {
            // The modulo joins the last point back to the first, so every subpath is closed
            // whether or not it repeats its start.
            POINTL a = p[k], b = p[(k + 1) % p.size()];
            ymin = std::min(ymin, a.y);
            ymax = std::max(ymax, a.y);
            // Horizontal segments cross no row and would only add false counts. Their y has
            // already gone into ymin and ymax.
            if (a.y == b.y) continue;
            bool down = a.y < b.y;
            // Edges are walked downwards whatever their drawn direction. That direction survives
            // in `dir`, which the winding rule needs.
            POINTL u = down ? a : b, l = down ? b : a;
            LONG dx = l.x - u.x, dy = l.y - u.y, adx = std::abs(dx);
            bool yMajor = dy >= adx;
            LONG major = std::max(dy, adx), minor = std::min(dy, adx);
            // On y-major edges the bias sends halves to the right for both slopes. With dx = 2, dy
            // = 4 the error starts at 1 and the columns are 0, 1, 1, 2. With dx = -2 it starts at
            // 0 and they are 0, 0, -1, -1. Without the bias the two slopes would round
            // differently.
            LONG bias = (dx >= 0 || !yMajor) ? 1 : 0;
            minor *= 2;
            edges.push_back({u.y, l.y, u.x, dx < 0 ? -1 : 1, bias + minor - major, minor, minor - 2 * major,
                             down ? 1 : -1, yMajor});
        }
    }
    Raster r = Blank(width, rows);
    // The walk begins at the polygon's top even when that is above the clip, because each edge's x
    // and error depend on all the rows before.
    for (LONG y = ymin; y < std::min(ymax, clip.bottom); ++y) {
        std::vector<std::pair<LONG, LONG>> xs;
        for (Edge& e : edges) {
            // The bottom row is excluded, so where one edge ends and the next goes on, the shared
            // vertex is counted once.
            if (y < e.top || y >= e.bottom) continue;
            xs.push_back({e.x, e.dir});
            if (e.yMajor) {
                if (e.error <= 0) {
                    e.error += e.inc1;
                } else {
                    e.x += e.step;
                    e.error += e.inc2;
                }
            } else {
                e.x += e.step;
                e.error += e.inc2;
                while (e.error <= 0) {
                    e.x += e.step;
                    e.error += e.inc1;
                }
            }
        }
        // Pairs sort by x first and then by direction, so edges at the same x have a fixed order.
        std::stable_sort(xs.begin(), xs.end());
        std::vector<LONG> kept;
        int count = 0;
        for (auto [x, dir] : xs) {
            int before = count;
            count += dir;
            // Alternate keeps every crossing. Winding keeps those where the count leaves zero or
            // returns to it: a nested square drawn the same way counts -1, -2, -1, 0, so only the
            // outer two crossings stay and the inside is one span.
            if (!winding || before == 0 || count == 0) kept.push_back(x);
        }
        // This skip has to come after the stepping above; otherwise the edges would enter the clip
        // with stale positions.
        if (y < clip.top) continue;
        for (size_t i = 0; i + 1 < kept.size(); i += 2)
            for (LONG x = std::max(kept[i], clip.left); x < std::min(kept[i + 1], clip.right); ++x) Put(r, x, y);
    }
    return r;
}

Raster Fill(const SheetShape& shape, const std::vector<Points>& subpaths, FLONG mode, const RECTL* clip = nullptr)
{
    Sheet sheet(shape);
    Set set(sheet.device, subpaths);
    EXPECT_TRUE(FillPolygonIntoBands(sheet.device, set.get(), clip, nullptr, kRopCopy, mode));
    return sheet.render();
}

TEST(RasterGeometry, PolygonsFillAsTheEdgeStepperWalksThem)
{
    std::mt19937 random(99);
    // Bands of 13 rows do not divide 96, so the last band is a short one of 5 rows.
    const SheetShape shape{.width = 96, .rows = 96, .bandHeight = 13, .pageWidth = 90, .pageHeight = 90};
    RECTL clip{7, 5, 80, 70};
    for (int n = 0; n < 300; ++n) {
        // Vertices range beyond the page on all four sides, so clipping is tested along with the
        // fill.
        std::uniform_int_distribution<LONG> c(-20, 110), count(3, 9);
        std::vector<Points> polygon(1 + n % 2);
        for (Points& p : polygon) {
            LONG k = count(random);
            for (LONG i = 0; i < k; ++i) p.push_back({c(random), c(random)});
        }
        bool winding = n % 3 == 0;
        const RECTL* withClip = n % 4 == 0 ? &clip : nullptr;
        // The reference must be limited to the page as well as to the clip, since the page always
        // bounds the drawing.
        RECTL page{0, 0, 90, 90}, expectedClip = page;
        if (withClip) IntersectRects(&expectedClip, &page, withClip);
        Raster got = Fill(shape, polygon, winding ? FP_WINDINGMODE : FP_ALTERNATEMODE, withClip);
        ASSERT_EQ(got, ReferenceFill(96, 96, polygon, winding, expectedClip)) << "polygon " << n;
    }
}

TEST(RasterGeometry, PolygonFillRules)
{
    const Points square1{{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    const Points square2{{20, 10}, {30, 10}, {30, 20}, {20, 20}};  // shares an edge, same turn
    const Points inner{{13, 13}, {17, 13}, {17, 17}, {13, 17}};     // same turn as square1
    const Points bowTie{{0, 0}, {20, 20}, {20, 0}, {0, 20}};
    // An ink of -1 means the total is not checked.
    struct Case {
        const char* name;
        std::vector<Points> polygon;
        FLONG mode;
        std::vector<POINTL> filled, empty;
        LONG ink;
    } cases[] = {
        {"a square leaves its last row and right column", {square1}, FP_ALTERNATEMODE, {{10, 10}, {19, 19}},
         {{20, 15}, {15, 20}}, 100},
        {"adjacent squares both fill under winding", {square1, square2}, FP_WINDINGMODE, {{15, 15}, {25, 15}},
         {{30, 15}}, 200},
        {"adjacent squares both fill under alternate", {square1, square2}, FP_ALTERNATEMODE, {{15, 15}, {25, 15}},
         {}, 200},
        {"a nested square is a hole under alternate", {square1, inner}, FP_ALTERNATEMODE, {{11, 11}}, {{15, 15}},
         100 - 16},
        {"a doubly wound square fills once under winding", {square1, inner}, FP_WINDINGMODE, {{11, 11}, {15, 15}},
         {}, 100},
        {"a bow-tie fills both lobes", {bowTie}, FP_ALTERNATEMODE, {{3, 10}, {17, 10}}, {{10, 3}}, -1},
    };
    for (const Case& c : cases) {
        Raster r = Fill({}, c.polygon, c.mode);
        for (POINTL p : c.filled) EXPECT_TRUE(r.at(p.x, p.y)) << c.name << " at " << p.x << "," << p.y;
        for (POINTL p : c.empty) EXPECT_FALSE(r.at(p.x, p.y)) << c.name << " at " << p.x << "," << p.y;
        if (c.ink >= 0) {
            EXPECT_EQ(r.ink(), c.ink) << c.name << "\n" << r.picture();
        }
    }
    // On row 5 the bow-tie's crossings at 0, 5, 15 and 20 count -1, 0, 1, 0. The lobes wind in
    // opposite directions and never add up, so both rules must give the same raster.
    EXPECT_EQ(Fill({}, {bowTie}, FP_WINDINGMODE), Fill({}, {bowTie}, FP_ALTERNATEMODE));
}

TEST(RasterGeometry, APolygonWithVerticesFarOffThePageStillFills)
{
    // The top edge is 4 * 10^9 wide and the sides about 2 * 10^9, which no longer fits 32 bits
    // once doubled. ReferenceFill works in LONG, so single pixels are checked instead.
    Raster r = Fill({}, {{{-2000000000, -1000000}, {2000000000, -1000000}, {30, 40}}}, FP_ALTERNATEMODE);
    // Row 39 is the last filled row, since the tip's row 40 is left out. One row above the tip the
    // sides are already about 2000 columns away.
    EXPECT_TRUE(r.at(30, 39));
    EXPECT_TRUE(r.at(0, 0));
    EXPECT_FALSE(r.at(30, 41));
}

// ---- turned pages and page slots ----

// What a turned page prints is the unturned page's raster given a quarter
// turn: page pixel (x, y) lands on sheet row E - 1 - x, column y.
TEST(RasterGeometry, ATurnedPageIsTheUnturnedRasterTurned)
{
    const LONG pw = 40, ph = 56;
    SheetShape flat{.width = pw, .rows = ph, .bandHeight = 11, .pageWidth = pw, .pageHeight = ph};
    // Width and rows are swapped against the flat sheet, while the page keeps its size. The
    // different band heights make the cuts fall elsewhere in the two drawings.
    SheetShape turned{.width = ph, .rows = pw, .bandHeight = 7, .pageWidth = pw, .pageHeight = ph, .turned = true};
    // One routine draws both sheets from the same page coordinates. Rectangles need no mark, but
    // each point set must be flagged as turned to match its device.
    auto draw = [](Sheet& sheet) {
        RECTL fill{3, 5, 17, 30}, frame{20, 2, 35, 50}, clip{0, 0, 38, 54};
        EXPECT_TRUE(FillAndFrameRectangle(sheet.device, &fill, &clip, RECT_FILL, nullptr, nullptr, kRopCopy));
        EXPECT_TRUE(FillAndFrameRectangle(sheet.device, &frame, &clip, RECT_FRAME, nullptr, nullptr, kRopInvert));
        // Odd major lengths: no pixel of these lines rounds a half.
        Set lines(sheet.device, {{{1, 1}, {36, 20}, {3, 53}, {30, 40}}}, sheet.device->Turned != 0);
        EXPECT_TRUE(StrokePolylinesIntoBands(sheet.device, lines.get(), &clip, nullptr, kRopInvert));
        // Scan conversion rounds sloped edges by rows: an axis-aligned outline
        // is what turns exactly.
        Set polygon(sheet.device, {{{5, 35}, {25, 35}, {25, 42}, {12, 42}, {12, 55}, {5, 55}}},
                    sheet.device->Turned != 0);
        EXPECT_TRUE(FillPolygonIntoBands(sheet.device, polygon.get(), nullptr, nullptr, kRopInvert, FP_ALTERNATEMODE));
    };
    Sheet a(flat), b(turned);
    draw(a);
    draw(b);
    Raster ra = a.render(), rb = b.render();
    Raster rotated = Blank(ph, pw);
    for (LONG y = 0; y < ph; ++y)
        for (LONG x = 0; x < pw; ++x)
            if (ra.at(x, y)) Put(rotated, y, pw - 1 - x);
    // Two empty rasters would also compare equal, so the flat page must have drawn something.
    EXPECT_GT(ra.ink(), 0);
    EXPECT_EQ(rb, rotated) << "flat\n" << ra.picture() << "turned\n" << rb.picture();
}

// A page placed higher on the sheet (negative slot y) prints shifted, cut at
// the sheet's top, with every band boundary in the right place.
TEST(RasterGeometry, APageSlotWithANegativeYOffsetPrintsShifted)
{
    // An offset of 20 is no multiple of the 16-row band, so page rows change bands at new places:
    // page row 36 becomes the first row of band 1.
    const SHORT slotY = -20;
    SheetShape plain{.width = 64, .rows = 96, .bandHeight = 16, .pageWidth = 64, .pageHeight = 96};
    SheetShape slot = plain;
    slot.slotY = slotY;
    slot.slotX = 3;
    auto draw = [](Sheet& sheet) {
        // The fill lands on rows -10 to 29 and the frame's top on row -5, so both are cut at the
        // sheet's top. With slotX = 3 the frame's right edge lands on column 63, the last one, so
        // nothing is lost at the side.
        RECTL fill{5, 10, 30, 50}, frame{34, 15, 60, 70};
        EXPECT_TRUE(FillAndFrameRectangle(sheet.device, &fill, nullptr, RECT_FILL, nullptr, nullptr, kRopCopy));
        EXPECT_TRUE(FillAndFrameRectangle(sheet.device, &frame, nullptr, RECT_FRAME, nullptr, nullptr, kRopCopy));
        // Below the sheet's top: a line cut there would start from other pixels.
        Set lines(sheet.device, {{{10, 25}, {50, 90}, {60, 21}}, {{10, 60}, {10, 95}}});
        EXPECT_TRUE(StrokePolylinesIntoBands(sheet.device, lines.get(), nullptr, nullptr, kRopInvert));
        Set polygon(sheet.device, {{{2, 30}, {40, 45}, {20, 80}}});
        EXPECT_TRUE(FillPolygonIntoBands(sheet.device, polygon.get(), nullptr, nullptr, kRopInvert, FP_WINDINGMODE));
    };
    Sheet a(plain), b(slot);
    draw(a);
    draw(b);
    Raster ra = a.render(), rb = b.render();
    // Page rows 0 to 19 land above the sheet, where Put drops them. The sheet's last 20 rows stay
    // white.
    Raster shifted = Blank(64, 96);
    for (LONG y = 0; y < 96; ++y)
        for (LONG x = 0; x < 64; ++x)
            if (ra.at(x, y)) Put(shifted, x + 3, y + slotY);
    EXPECT_EQ(rb, shifted) << "plain\n" << ra.picture() << "slot\n" << rb.picture();
}

}  // namespace
