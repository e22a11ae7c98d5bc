// Lines, closed figures and the current position on memory contexts of 1
// and 32 bits a pixel, checked pixel by pixel.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>
#include <windows.h>
#include "canvas.h"

namespace {

using vnx2::test::Canvas;
using Pixels = std::set<std::pair<int, int>>;

// Draws with GDI calls on a fresh canvas and compares the ink with pixel sets worked out by hand,
// or with a few telling points where the exact curve is left open. Most tests walk a table of
// cases, each with a name for the trace and either its arguments or a callable that draws. The
// small set builders here take inclusive ends, unlike the right and bottom edges GDI takes. The
// depth-independent cases run at 1 and 32 bpp through a parameterised fixture. The last tests
// check return values and error codes.
Pixels run(int x0, int x1, int y) {
    Pixels p;
    for (int x = x0; x <= x1; ++x) p.insert({x, y});
    return p;
}

// Both ends are included: column(3, 0, 3) is the four pixels a line from (3, 0) to (3, 4) leaves.
Pixels column(int x, int y0, int y1) {
    Pixels p;
    for (int y = y0; y <= y1; ++y) p.insert({x, y});
    return p;
}

Pixels box(int x0, int y0, int x1, int y1) {
    Pixels p;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) p.insert({x, y});
    return p;
}

// Corners lie in a row and in a column, but the set keeps one of each: frame(2, 2, 7, 5) has 6 + 6
// + 4 + 4 - 4 = 16 pixels.
Pixels frame(int x0, int y0, int x1, int y1) {
    Pixels p = run(x0, x1, y0);
    p.merge(run(x0, x1, y1));
    p.merge(column(x0, y0, y1));
    p.merge(column(x1, y0, y1));
    return p;
}

// The parameter is the bits a pixel handed to Canvas.
class Depths : public ::testing::TestWithParam<int> {};

struct LineCase {
    const char* name;
    POINT from, to;
    Pixels expected;
};

// The end point is left out in whichever direction the line runs: from (6, 2) to (1, 2) the ink is
// x = 6 down to 2. The default black pen draws it.
TEST_P(Depths, LineToDrawsFromTheCurrentPositionWithoutTheLastPixel) {
    const std::vector<LineCase> cases = {
        {"horizontal to the right", {1, 1}, {6, 1}, run(1, 5, 1)},
        {"horizontal to the left", {6, 2}, {1, 2}, run(2, 6, 2)},
        {"vertical down", {3, 0}, {3, 4}, column(3, 0, 3)},
        {"diagonal", {0, 0}, {4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"zero length draws nothing", {5, 5}, {5, 5}, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(12, 8, GetParam());
        ASSERT_TRUE(canvas.ready());
        ASSERT_TRUE(MoveToEx(canvas.dc(), c.from.x, c.from.y, nullptr));
        ASSERT_TRUE(LineTo(canvas.dc(), c.to.x, c.to.y));
        EXPECT_EQ(canvas.inked(), c.expected);
        POINT cp{};
        // MoveToEx hands back the position it replaces, so this move serves to read where LineTo
        // left it.
        ASSERT_TRUE(MoveToEx(canvas.dc(), 0, 0, &cp));
        EXPECT_EQ(cp.x, c.to.x);
        EXPECT_EQ(cp.y, c.to.y);
    }
}

struct RectangleCase {
    const char* name;
    int pen;     // stock object
    int brush;   // stock object
    Pixels expected;
};

// Rectangle(2, 2, 8, 6) covers columns 2 to 7 and rows 2 to 5, since right and bottom are
// exclusive. With a null pen the fill loses one more column and row and ends at (6, 4).
TEST_P(Depths, RectangleFramesTheInsidePixelsAndFillsWithinThem) {
    const std::vector<RectangleCase> cases = {
        {"frame on the inside pixels, hollow brush", BLACK_PEN, NULL_BRUSH, frame(2, 2, 7, 5)},
        {"frame and fill cover left..right-1, top..bottom-1", BLACK_PEN, BLACK_BRUSH, box(2, 2, 7, 5)},
        {"a null pen leaves the fill one pixel smaller", NULL_PEN, BLACK_BRUSH, box(2, 2, 6, 4)},
        {"a null pen and a null brush draw nothing", NULL_PEN, NULL_BRUSH, {}},
    };
    for (const RectangleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(12, 9, GetParam());
        ASSERT_TRUE(canvas.ready());
        // Stock objects are not owned by the test, so nothing has to be restored or deleted before
        // the canvas goes.
        SelectObject(canvas.dc(), GetStockObject(c.pen));
        SelectObject(canvas.dc(), GetStockObject(c.brush));
        ASSERT_TRUE(Rectangle(canvas.dc(), 2, 2, 8, 6));
        EXPECT_EQ(canvas.inked(), c.expected);
    }
}

// Needs 32 bpp, because red and blue could not be told apart from black and white in a two-colour
// bitmap. The box (1, 1, 7, 6) gives a frame on columns 1 to 6 and rows 1 to 5, with blue in
// columns 2 to 5 and rows 2 to 4.
TEST(Rectangle, FrameInPenColourAndInsideInBrushColour) {
    Canvas canvas(10, 8, 32);
    ASSERT_TRUE(canvas.ready());
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(canvas.dc(), pen);
    SelectObject(canvas.dc(), brush);
    ASSERT_TRUE(Rectangle(canvas.dc(), 1, 1, 7, 6));
    const std::vector<std::string> expected = {
        "........",
        ".RRRRRR.",
        ".RBBBBR.",
        ".RBBBBR.",
        ".RBBBBR.",
        ".RRRRRR.",
        "........",
    };
    // The area is one pixel larger than the figure on each side, so a frame drawn too far out
    // would show up in the border of dots.
    EXPECT_EQ(canvas.picture({0, 0, 8, 7}, {{RGB(255, 255, 255), '.'}, {RGB(255, 0, 0), 'R'}, {RGB(0, 0, 255), 'B'}}),
              expected);
    // The pen and brush must leave the context before they are deleted, as GDI does not delete a
    // pen or brush that is still selected.
    SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));
    SelectObject(canvas.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
}

// A plain wide pen is centred on the edge and would spill outside the box. PS_INSIDEFRAME moves
// the stroke inwards, so five pixels from the left edge are columns 4 to 8 and the outer bounds
// stay those of the call.
TEST(Rectangle, InsideFramePenStaysWithinTheBox) {
    Canvas canvas(24, 24, 32);
    ASSERT_TRUE(canvas.ready());
    HPEN pen = CreatePen(PS_INSIDEFRAME, 5, RGB(0, 0, 0));
    SelectObject(canvas.dc(), pen);
    SelectObject(canvas.dc(), GetStockObject(NULL_BRUSH));
    ASSERT_TRUE(Rectangle(canvas.dc(), 4, 4, 20, 18));
    const RECT ink = canvas.ink_box();
    EXPECT_EQ(ink.left, 4);
    EXPECT_EQ(ink.top, 4);
    EXPECT_EQ(ink.right, 20);
    EXPECT_EQ(ink.bottom, 18);
    EXPECT_TRUE(canvas.ink(4, 10) && canvas.ink(8, 10)) << "five pixels of frame from the left edge";
    // (12, 11) is the centre of the box: (4 + 20) / 2 and (4 + 18) / 2. The null brush leaves it
    // white.
    EXPECT_FALSE(canvas.ink(12, 11)) << "the middle stays empty";
    SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

TEST(Rectangle, FollowsTheMappingToDevicePixels) {
    // Two device pixels a logical unit, the origin moved by three pixels.
    Canvas canvas(20, 20, 1);
    ASSERT_TRUE(canvas.ready());
    // The mode comes first, because the extent calls have no effect under the default MM_TEXT.
    SetMapMode(canvas.dc(), MM_ANISOTROPIC);
    SetWindowExtEx(canvas.dc(), 1, 1, nullptr);
    SetViewportExtEx(canvas.dc(), 2, 2, nullptr);
    SetViewportOrgEx(canvas.dc(), 3, 3, nullptr);
    SelectObject(canvas.dc(), GetStockObject(NULL_BRUSH));
    ASSERT_TRUE(Rectangle(canvas.dc(), 1, 1, 5, 4));
    // A logical x becomes 2x + 3: 1 gives 5 and 5 gives 13, exclusive, so the last column is 12.
    // In y, 4 gives 11 and the last row is 10. The frame remains one device pixel wide despite the
    // scale.
    EXPECT_EQ(canvas.inked(), frame(5, 5, 12, 10));
}

// The callable takes the box as an argument, so the drawing and the checks use the same numbers.
struct ShapeCase {
    const char* name;
    RECT box;
    std::function<BOOL(HDC, const RECT&)> draw;
};

// The exact outline is not fixed here; the test asks for what a correct shape must have: ink
// within the box, reach across it, symmetry, a filled centre and an empty corner.
TEST_P(Depths, FilledShapesAreSymmetricAndInsideTheirBox) {
    const std::vector<ShapeCase> cases = {
        {"ellipse of odd size", {2, 3, 23, 18}, [](HDC dc, const RECT& r) { return Ellipse(dc, r.left, r.top, r.right, r.bottom); }},
        {"ellipse of even size", {1, 1, 21, 15}, [](HDC dc, const RECT& r) { return Ellipse(dc, r.left, r.top, r.right, r.bottom); }},
        {"circle", {3, 3, 19, 19}, [](HDC dc, const RECT& r) { return Ellipse(dc, r.left, r.top, r.right, r.bottom); }},
        {"round rectangle", {2, 2, 24, 16},
         [](HDC dc, const RECT& r) { return RoundRect(dc, r.left, r.top, r.right, r.bottom, 8, 6); }},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(28, 22, GetParam());
        ASSERT_TRUE(canvas.ready());
        SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH));
        ASSERT_TRUE(c.draw(canvas.dc(), c.box));
        const RECT ink = canvas.ink_box();
        EXPECT_GE(ink.left, c.box.left);
        EXPECT_GE(ink.top, c.box.top);
        EXPECT_LE(ink.right, c.box.right);
        EXPECT_LE(ink.bottom, c.box.bottom);
        // Allows the ink to be one pixel short of the box: the ellipse in (2, 3, 23, 18) is 21
        // wide and must span at least 20.
        EXPECT_GE(ink.right - ink.left, c.box.right - c.box.left - 1) << "reaches across its box";
        EXPECT_GE(ink.bottom - ink.top, c.box.bottom - c.box.top - 1);
        // Mirror images about the centre of the ink.
        for (int y = ink.top; y < ink.bottom; ++y)
            for (int x = ink.left; x < ink.right; ++x) {
                // The right and bottom of the ink are exclusive, hence the - 1: with ink from 2 to
                // 23, column 2 mirrors to 2 + 23 - 1 - 2 = 22.
                const int mx = ink.left + ink.right - 1 - x, my = ink.top + ink.bottom - 1 - y;
                ASSERT_EQ(canvas.ink(x, y), canvas.ink(mx, y)) << "left-right at " << x << "," << y;
                ASSERT_EQ(canvas.ink(x, y), canvas.ink(x, my)) << "top-bottom at " << x << "," << y;
            }
        EXPECT_TRUE(canvas.ink((c.box.left + c.box.right) / 2, (c.box.top + c.box.bottom) / 2)) << "filled";
        EXPECT_FALSE(canvas.ink(c.box.left, c.box.top)) << "corners stay outside";
    }
}

// Runs each Depths test twice and names the runs 1bpp and 32bpp.
INSTANTIATE_TEST_SUITE_P(Bpp, Depths, ::testing::Values(1, 32), [](const auto& info) {
    return std::to_string(info.param) + "bpp";
});

// The four integers are the two radial end points, start first; the bounding box is fixed in each
// callable.
struct ArcCase {
    const char* name;
    std::function<BOOL(HDC, int, int, int, int)> draw;
    bool fills_near_centre;   // (20, 12): inside the sector, on the centre's side of the chord
    bool fills_segment;       // (25, 8): between the chord and the curve
};

// The centre is (16, 16) and the chord runs from (30, 16) to (16, 2), where x - y = 14. At (20,
// 12) the difference is 8, on the centre's side; at (25, 8) it is 17, beyond the chord but about
// 12 from the centre and so within the radius of 14. These two points are enough to tell the three
// calls apart.
TEST(Arcs, ArcStrokesPieFillsTheSectorChordTheSegment) {
    // A circle in (2, 2, 30, 30); the radials run from the right (0 degrees)
    // counter-clockwise to the top (90 degrees).
    const std::vector<ArcCase> cases = {
        {"arc strokes the curve only", [](HDC dc, int a, int b, int c, int d) { return Arc(dc, 2, 2, 30, 30, a, b, c, d); },
         false, false},
        {"pie fills the sector", [](HDC dc, int a, int b, int c, int d) { return Pie(dc, 2, 2, 30, 30, a, b, c, d); },
         true, true},
        {"chord fills the segment", [](HDC dc, int a, int b, int c, int d) { return Chord(dc, 2, 2, 30, 30, a, b, c, d); },
         false, true},
    };
    for (const ArcCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(34, 34, 1);
        ASSERT_TRUE(canvas.ready());
        SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH));
        // The radial points only give directions from the centre, so they may lie outside the
        // circle and even off the canvas.
        ASSERT_TRUE(c.draw(canvas.dc(), 40, 16, 16, -20));
        EXPECT_EQ(canvas.ink(20, 12), c.fills_near_centre);
        EXPECT_EQ(canvas.ink(25, 8), c.fills_segment);
        // Only the upper right quarter is drawn.
        for (const auto& [x, y] : canvas.inked()) {
            // One pixel of slack is left around the centre lines at 16 for the straight edges.
            ASSERT_GE(x, 15) << x << "," << y;
            ASSERT_LE(y, 17) << x << "," << y;
        }
        // Without this the loop above would pass for a call that drew nothing.
        EXPECT_FALSE(canvas.inked().empty());
    }
}

// Both runs would start at the right and end at the left, so only the direction decides which half
// is drawn; clockwise goes through the bottom.
TEST(Arcs, ClockwiseDirectionDrawsTheOtherHalf) {
    Canvas canvas(34, 34, 1);
    ASSERT_TRUE(canvas.ready());
    // SetArcDirection returns the previous setting, which also checks that a new context starts
    // counter-clockwise.
    ASSERT_EQ(SetArcDirection(canvas.dc(), AD_CLOCKWISE), AD_COUNTERCLOCKWISE);
    ASSERT_TRUE(Arc(canvas.dc(), 2, 2, 30, 30, 40, 16, 0, 16));
    bool upper = false, lower = false;
    for (const auto& [x, y] : canvas.inked()) {
        (void)x;
        // Rows 12 to 20 are ignored, since the ends of the arc lie on the centre row 16 and could
        // touch either side.
        upper |= y < 12;
        lower |= y > 20;
    }
    EXPECT_FALSE(upper);
    EXPECT_TRUE(lower);
}

struct PositionCase {
    const char* name;
    std::function<BOOL(HDC)> draw;
    POINT expected;
};

// Each case starts at (1, 1), so the calls that leave the position alone must give that back. The
// others must give their last point, which for the curve is the third one, after two control
// points.
TEST(CurrentPosition, CallsEndingAtTheirLastPointMoveIt) {
    // Static arrays can be used in the callables without a capture.
    static const POINT kLine[] = {{5, 5}, {9, 2}, {14, 7}};
    static const POINT kCurve[] = {{10, 0}, {20, 0}, {30, 10}};
    const std::vector<PositionCase> cases = {
        {"LineTo", [](HDC dc) { return LineTo(dc, 7, 8); }, {7, 8}},
        {"PolylineTo", [](HDC dc) { return PolylineTo(dc, kLine, 3); }, {14, 7}},
        {"PolyBezierTo", [](HDC dc) { return PolyBezierTo(dc, kCurve, 3); }, {30, 10}},
        {"Polyline leaves it", [](HDC dc) { return Polyline(dc, kLine, 3); }, {1, 1}},
        {"Rectangle leaves it", [](HDC dc) { return Rectangle(dc, 3, 3, 9, 9); }, {1, 1}},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(40, 20, 1);
        ASSERT_TRUE(canvas.ready());
        MoveToEx(canvas.dc(), 1, 1, nullptr);
        ASSERT_TRUE(c.draw(canvas.dc()));
        POINT cp{};
        // The move is made for the old position it returns.
        MoveToEx(canvas.dc(), 0, 0, &cp);
        EXPECT_EQ(cp.x, c.expected.x);
        EXPECT_EQ(cp.y, c.expected.y);
    }
}

// The connecting line runs from (36, 36) to the start of the arc at (30, 16), and the arc ends at
// the top, (16, 2).
TEST(CurrentPosition, ArcToDrawsALineToTheArcAndEndsOnIt) {
    Canvas canvas(40, 40, 1);
    ASSERT_TRUE(canvas.ready());
    MoveToEx(canvas.dc(), 36, 36, nullptr);
    // A quarter of the circle in (2, 2, 30, 30): from the right to the top.
    ASSERT_TRUE(ArcTo(canvas.dc(), 2, 2, 30, 30, 40, 16, 16, -20));
    POINT cp{};
    MoveToEx(canvas.dc(), 0, 0, &cp);
    // One pixel of slack allows for rounding of the point computed on the curve.
    EXPECT_NEAR(cp.x, 16, 1);
    EXPECT_NEAR(cp.y, 2, 1);
    EXPECT_TRUE(canvas.ink(36, 36)) << "the line from the old position";
    // The midpoint is x = (36 + 30) / 2 = 33 at y = (36 + 16) / 2 = 26; the neighbour is accepted
    // because the rounding of the slanted line is left open.
    EXPECT_TRUE(canvas.ink(32, 26) || canvas.ink(33, 26)) << "half way to the start of the arc at (30, 16)";
}

// Each segment leaves out its end, and the next one starts there, so the joint (6, 1) is inked by
// the second segment. Only the final point (6, 5) stays white.
TEST(Polylines, PolylineDrawsEveryJointOnceAndNotTheLastPixel) {
    Canvas canvas(12, 12, 1);
    ASSERT_TRUE(canvas.ready());
    const POINT pts[] = {{1, 1}, {6, 1}, {6, 5}};
    ASSERT_TRUE(Polyline(canvas.dc(), pts, 3));
    Pixels expected = run(1, 6, 1);
    expected.merge(column(6, 1, 4));
    EXPECT_EQ(canvas.inked(), expected);
}

// A point in the inner square is enclosed twice. ALTERNATE sees an even number of crossings and
// leaves it; WINDING sums two turns in the same direction to a value that is not zero and fills
// it.
TEST(Polylines, PolygonClosesAndFillsUnderThePolyFillMode) {
    // Two squares wound the same way: the inner one is a hole only under ALTERNATE.
    const POINT pts[] = {{2, 2}, {30, 2}, {30, 30}, {2, 30}, {10, 10}, {22, 10}, {22, 22}, {10, 22}};
    // Splits the eight points into two closed figures of four.
    const INT counts[] = {4, 4};
    struct Case {
        int mode;
        bool centre;
    };
    for (const Case& c : {Case{ALTERNATE, false}, Case{WINDING, true}}) {
        SCOPED_TRACE(c.mode == ALTERNATE ? "alternate" : "winding");
        Canvas canvas(34, 34, 1);
        ASSERT_TRUE(canvas.ready());
        // With no outline, the ink comes from the fill alone.
        SelectObject(canvas.dc(), GetStockObject(NULL_PEN));
        SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH));
        SetPolyFillMode(canvas.dc(), c.mode);
        ASSERT_TRUE(PolyPolygon(canvas.dc(), pts, counts, 2));
        // (5, 5) lies in the outer square only, so both modes fill it.
        EXPECT_TRUE(canvas.ink(5, 5));
        EXPECT_EQ(canvas.ink(16, 16), c.centre);
    }
}

struct BadArgumentCase {
    const char* name;
    std::function<BOOL(HDC)> call;
};

// A polyline or polygon needs two points. PolyBezier needs a start and then three a curve, so 4 or
// 7 are valid and 3 or 5 are not; PolyBezierTo starts at the current position and needs a multiple
// of three.
TEST(Arguments, BadPointCountsFailWithInvalidParameter) {
    static const POINT pts[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    static const DWORD one[] = {1};
    static const INT none[] = {0};
    const std::vector<BadArgumentCase> cases = {
        {"Polyline of one point", [](HDC dc) { return Polyline(dc, pts, 1); }},
        {"Polyline without points", [](HDC dc) { return Polyline(dc, nullptr, 3); }},
        {"Polygon of one point", [](HDC dc) { return Polygon(dc, pts, 1); }},
        {"PolyBezier of 3 points", [](HDC dc) { return PolyBezier(dc, pts, 3); }},
        {"PolyBezier of 5 points", [](HDC dc) { return PolyBezier(dc, pts, 5); }},
        {"PolyBezierTo of 2 points", [](HDC dc) { return PolyBezierTo(dc, pts, 2); }},
        {"PolyPolyline with a figure of one point", [](HDC dc) { return PolyPolyline(dc, pts, one, 1); }},
        {"PolyPolygon with an empty figure", [](HDC dc) { return PolyPolygon(dc, pts, none, 1); }},
    };
    Canvas canvas(8, 8, 1);
    ASSERT_TRUE(canvas.ready());
    for (const BadArgumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each call so that the code of an earlier case cannot pass for this one.
        SetLastError(0);
        EXPECT_FALSE(c.call(canvas.dc()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The cases share one canvas, so this shows that no failed call left a pixel behind.
    EXPECT_TRUE(canvas.inked().empty());
}

TEST(Arguments, DrawingWithABadHandleFails) {
    // No context is made in this test. The other arguments are usable, so the handle is what each
    // call has to reject.
    HDC bad = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x7A5A0001));
    static const POINT pts[] = {{0, 0}, {4, 4}, {8, 0}};
    const std::vector<BadArgumentCase> cases = {
        {"MoveToEx", [](HDC dc) { return MoveToEx(dc, 1, 1, nullptr); }},
        {"LineTo", [](HDC dc) { return LineTo(dc, 4, 4); }},
        {"Polyline", [](HDC dc) { return Polyline(dc, pts, 3); }},
        {"Polygon", [](HDC dc) { return Polygon(dc, pts, 3); }},
        {"Rectangle", [](HDC dc) { return Rectangle(dc, 0, 0, 4, 4); }},
        {"Ellipse", [](HDC dc) { return Ellipse(dc, 0, 0, 4, 4); }},
        {"Pie", [](HDC dc) { return Pie(dc, 0, 0, 4, 4, 4, 2, 0, 2); }},
        {"BeginPath", [](HDC dc) { return BeginPath(dc); }},
        {"FillPath", [](HDC dc) { return FillPath(dc); }},
        {"TextOutW", [](HDC dc) { return TextOutW(dc, 0, 0, u"x", 1); }},
        {"FillRect", [](HDC dc) {
             RECT r{0, 0, 2, 2};
             // FillRect and DrawTextW return an int, which is zero on failure, so the cast fits
             // them to the shared signature.
             return static_cast<BOOL>(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
         }},
        {"DrawTextW", [](HDC dc) {
             RECT r{0, 0, 20, 20};
             return static_cast<BOOL>(DrawTextW(dc, u"x", 1, &r, 0));
         }},
    };
    for (const BadArgumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_FALSE(c.call(bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

}  // namespace
