// Path brackets: what they record, what the path calls draw from them and
// the errors of calls made out of order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <windows.h>
#include "canvas.h"

namespace {

using vnx2::test::Canvas;

// Records figures between BeginPath and EndPath, then checks either the stored points or what a
// path call makes of them. A bracket has to be ended before its path can be read, filled, stroked
// or made a region; a call out of that order fails with the error code kept here. Reading or
// flattening leaves the path in the context, while filling, stroking or converting it uses it up.
// The checks read points back through one helper and pixels through the canvas.
constexpr DWORD kCanNotComplete = 1003;

// The two arrays run in parallel: types[i] tells how points[i] is reached and whether it closes
// its figure.
struct Recorded {
    std::vector<POINT> points;
    std::vector<BYTE> types;
};

// Asks for the count first, then fetches into buffers of that size. The bracket must already be
// ended; a failed call (-1) and an empty path (0) both give an empty result, so callers check the
// size.
Recorded read_path(HDC dc) {
    Recorded r;
    const int n = GetPath(dc, nullptr, nullptr, 0);
    if (n <= 0) return r;
    r.points.resize(static_cast<size_t>(n));
    r.types.resize(static_cast<size_t>(n));
    // An ASSERT cannot be used in a function that returns a value, hence EXPECT.
    EXPECT_EQ(GetPath(dc, r.points.data(), r.types.data(), n), n);
    return r;
}

// The callable runs inside a bracket that the test opens and ends, so it only makes the drawing
// calls.
struct RoundTripCase {
    const char* name;
    std::function<void(HDC)> record;
    std::vector<POINT> points;
    std::vector<BYTE> types;
};

// Covers how each kind of call appears in the stored path: a figure starts with PT_MOVETO, a curve
// takes three PT_BEZIERTO points, and closing adds a flag to the last point instead of a further
// point.
TEST(GetPath, ReturnsTheRecordedPointsInLogicalCoordinates) {
    static const POINT kPolyline[] = {{1, 2}, {30, 4}, {12, 25}};
    static const POINT kCurve[] = {{10, 0}, {20, 0}, {30, 10}};
    const std::vector<RoundTripCase> cases = {
        {"lines from a move, closed",
         [](HDC dc) {
             MoveToEx(dc, 10, 10, nullptr);
             LineTo(dc, 20, 10);
             LineTo(dc, 20, 20);
             // Adds no fourth point; PT_CLOSEFIGURE is set on the third.
             CloseFigure(dc);
         },
         {{10, 10}, {20, 10}, {20, 20}},
         {PT_MOVETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE}},
        {"a move ends the figure",
         [](HDC dc) {
             MoveToEx(dc, 1, 1, nullptr);
             LineTo(dc, 5, 1);
             MoveToEx(dc, 7, 7, nullptr);
             LineTo(dc, 9, 9);
         },
         {{1, 1}, {5, 1}, {7, 7}, {9, 9}},
         {PT_MOVETO, PT_LINETO, PT_MOVETO, PT_LINETO}},
        {"polyline is a figure of its own",
         [](HDC dc) { Polyline(dc, kPolyline, 3); },
         {{1, 2}, {30, 4}, {12, 25}},
         {PT_MOVETO, PT_LINETO, PT_LINETO}},
        {"polygon is closed",
         [](HDC dc) { Polygon(dc, kPolyline, 3); },
         {{1, 2}, {30, 4}, {12, 25}},
         {PT_MOVETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE}},
        {"curves from the current position",
         [](HDC dc) {
             // The position becomes the PT_MOVETO of the figure, so three curve points give four
             // recorded ones.
             MoveToEx(dc, 0, 5, nullptr);
             PolyBezierTo(dc, kCurve, 3);
         },
         {{0, 5}, {10, 0}, {20, 0}, {30, 10}},
         {PT_MOVETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO}},
        {"under a window origin",
         [](HDC dc) {
             // Logical (3, 4) lies at device (103, 54), yet GetPath has to give (3, 4) again. That
             // is also outside the 40 by 40 canvas, which does not matter for recording.
             SetWindowOrgEx(dc, -100, -50, nullptr);
             MoveToEx(dc, 3, 4, nullptr);
             LineTo(dc, 8, 9);
         },
         {{3, 4}, {8, 9}},
         {PT_MOVETO, PT_LINETO}},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(40, 40, 1);
        ASSERT_TRUE(canvas.ready());
        ASSERT_TRUE(BeginPath(canvas.dc()));
        c.record(canvas.dc());
        ASSERT_TRUE(EndPath(canvas.dc()));
        EXPECT_TRUE(canvas.inked().empty()) << "a bracket draws nothing";
        const Recorded r = read_path(canvas.dc());
        // The sizes must agree before the loop indexes the expected arrays.
        ASSERT_EQ(r.points.size(), c.points.size());
        for (size_t i = 0; i < r.points.size(); ++i) {
            EXPECT_EQ(r.points[i].x, c.points[i].x) << i;
            EXPECT_EQ(r.points[i].y, c.points[i].y) << i;
            EXPECT_EQ(r.types[i], c.types[i]) << i;
        }
    }
}

// Each shape must begin one figure and close it, whatever number of curve points the ellipse
// takes.
TEST(GetPath, ClosedShapesAddClosedFigures) {
    Canvas canvas(40, 40, 1);
    ASSERT_TRUE(canvas.ready());
    ASSERT_TRUE(BeginPath(canvas.dc()));
    ASSERT_TRUE(Rectangle(canvas.dc(), 2, 2, 20, 10));
    ASSERT_TRUE(Ellipse(canvas.dc(), 5, 5, 25, 25));
    ASSERT_TRUE(EndPath(canvas.dc()));
    const Recorded r = read_path(canvas.dc());
    int figures = 0, closed = 0;
    for (BYTE t : r.types) {
        // The type values share bits, so the close flag is masked off and the rest compared as a
        // whole; testing single bits would also count lines or curves as moves.
        figures += (t & ~PT_CLOSEFIGURE) == PT_MOVETO;
        closed += (t & PT_CLOSEFIGURE) != 0;
    }
    EXPECT_EQ(figures, 2);
    EXPECT_EQ(closed, 2);
    // The limits are the union of the two boxes: 2 is the smallest edge of the rectangle and 25
    // the largest of the ellipse.
    for (const POINT& p : r.points) {
        EXPECT_GE(p.x, 2);
        EXPECT_LE(p.x, 25);
        EXPECT_GE(p.y, 2);
        EXPECT_LE(p.y, 25);
    }
}

// Two squares wound the same way, the inner one a hole only under ALTERNATE.
void record_nested_squares(HDC dc) {
    // Leaves a finished path of two figures in the context. The fill mode is not part of the path,
    // so the caller sets it before filling.
    const POINT outer[] = {{2, 2}, {30, 2}, {30, 30}, {2, 30}};
    const POINT inner[] = {{10, 10}, {22, 10}, {22, 22}, {10, 22}};
    BeginPath(dc);
    Polygon(dc, outer, 4);
    Polygon(dc, inner, 4);
    EndPath(dc);
}

// The centre (16, 16) is enclosed by both squares and (5, 5) by the outer one alone, so only the
// centre depends on the mode.
TEST(FillPath, FollowsThePolyFillMode) {
    struct Case {
        const char* name;
        int mode;
        bool centre;
    };
    for (const Case& c : {Case{"alternate leaves the hole", ALTERNATE, false}, Case{"winding fills it", WINDING, true}}) {
        SCOPED_TRACE(c.name);
        Canvas canvas(34, 34, 1);
        ASSERT_TRUE(canvas.ready());
        SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH));
        SetPolyFillMode(canvas.dc(), c.mode);
        record_nested_squares(canvas.dc());
        ASSERT_TRUE(FillPath(canvas.dc()));
        EXPECT_TRUE(canvas.ink(5, 5));
        EXPECT_EQ(canvas.ink(16, 16), c.centre);
        // FillPath draws no outline, and the outer square ends at x = 30.
        EXPECT_FALSE(canvas.ink(31, 16)) << "nothing outside";
    }
}

// Closing joins (16, 16) to (2, 2), along the line y = x. The fill is the part where y is less
// than x: (12, 6) is in it, (5, 12) is not.
TEST(FillPath, ClosesOpenFigures) {
    Canvas canvas(20, 20, 1);
    ASSERT_TRUE(canvas.ready());
    SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH));
    BeginPath(canvas.dc());
    MoveToEx(canvas.dc(), 2, 2, nullptr);
    LineTo(canvas.dc(), 16, 2);
    LineTo(canvas.dc(), 16, 16);
    EndPath(canvas.dc());
    ASSERT_TRUE(FillPath(canvas.dc()));
    EXPECT_TRUE(canvas.ink(12, 6)) << "inside the triangle the open figure closes to";
    EXPECT_FALSE(canvas.ink(5, 12));
}

// The pen runs along the given coordinates, so the right edge is inked at x = 12 itself, unlike
// Rectangle, which would stop at 11.
TEST(StrokeAndFillPath, FillsThenFramesAndConsumesThePath) {
    Canvas canvas(16, 16, 32);
    ASSERT_TRUE(canvas.ready());
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(canvas.dc(), pen);
    SelectObject(canvas.dc(), brush);
    const POINT square[] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}};
    BeginPath(canvas.dc());
    Polyline(canvas.dc(), square, 4);   // left open: the stroke of the fill closes it
    EndPath(canvas.dc());
    ASSERT_TRUE(StrokeAndFillPath(canvas.dc()));
    EXPECT_EQ(canvas.color(7, 7), RGB(0, 0, 255)) << "inside";
    EXPECT_EQ(canvas.color(7, 2), RGB(255, 0, 0)) << "top edge";
    EXPECT_EQ(canvas.color(12, 7), RGB(255, 0, 0)) << "right edge";
    // The polyline ends at (2, 12), so the left side back to (2, 2) exists only if the call closes
    // the figure.
    EXPECT_EQ(canvas.color(2, 7), RGB(255, 0, 0)) << "the closing edge";
    EXPECT_EQ(canvas.color(13, 7), RGB(255, 255, 255)) << "outside";
    SetLastError(0);
    // The first call used the path up, so the same call now finds none.
    EXPECT_FALSE(StrokeAndFillPath(canvas.dc()));
    EXPECT_EQ(GetLastError(), kCanNotComplete);
    SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));
    SelectObject(canvas.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
}

// A stroked path follows the rule of LineTo and leaves out the end point: x = 1 to 9, without 10.
// The figure is not closed by the stroke.
TEST(StrokePath, DrawsTheOpenFigureAsLines) {
    Canvas canvas(16, 8, 1);
    ASSERT_TRUE(canvas.ready());
    BeginPath(canvas.dc());
    MoveToEx(canvas.dc(), 1, 3, nullptr);
    LineTo(canvas.dc(), 10, 3);
    EndPath(canvas.dc());
    ASSERT_TRUE(StrokePath(canvas.dc()));
    std::set<std::pair<int, int>> expected;
    for (int x = 1; x < 10; ++x) expected.insert({x, 3});
    EXPECT_EQ(canvas.inked(), expected);
}

// With the window origin at -5, logical 0 lies at device 5 and logical 10 at 15. The region keeps
// device units, whatever the mapping of the context.
TEST(PathToRegion, GivesTheFilledPixelsInDeviceCoordinates) {
    Canvas canvas(40, 40, 1);
    ASSERT_TRUE(canvas.ready());
    SetWindowOrgEx(canvas.dc(), -5, -5, nullptr);
    const POINT square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    BeginPath(canvas.dc());
    Polygon(canvas.dc(), square, 4);
    EndPath(canvas.dc());
    HRGN rgn = PathToRegion(canvas.dc());
    ASSERT_NE(rgn, nullptr);
    RECT box{};
    EXPECT_EQ(GetRgnBox(rgn, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.top, 5);
    EXPECT_EQ(box.right, 15);
    EXPECT_EQ(box.bottom, 15);
    // The region belongs to the caller once it is returned.
    DeleteObject(rgn);
    SetLastError(0);
    EXPECT_EQ(GetPath(canvas.dc(), nullptr, nullptr, 0), -1) << "the path is used up";
}

TEST(SelectClipPath, ClipsLaterDrawingToThePath) {
    Canvas canvas(30, 30, 1);
    ASSERT_TRUE(canvas.ready());
    const POINT square[] = {{5, 5}, {15, 5}, {15, 15}, {5, 15}};
    BeginPath(canvas.dc());
    Polygon(canvas.dc(), square, 4);
    EndPath(canvas.dc());
    // RGN_COPY makes the path the whole clip region instead of combining it with an earlier one.
    ASSERT_TRUE(SelectClipPath(canvas.dc(), RGN_COPY));
    RECT all{0, 0, 30, 30};
    // Tries to blacken the full canvas, so the edges of the ink are the edges of the clip: pixels
    // 5 to 14 each way, with 15 as the exclusive end.
    FillRect(canvas.dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    const RECT ink = canvas.ink_box();
    EXPECT_EQ(ink.left, 5);
    EXPECT_EQ(ink.top, 5);
    EXPECT_EQ(ink.right, 15);
    EXPECT_EQ(ink.bottom, 15);
}

// The curve is replaced inside the context, so the path can still be read afterwards. More than
// the four original points shows that it was split into several lines; the two ends have to stay
// where they were.
TEST(FlattenPath, TurnsCurvesIntoLines) {
    Canvas canvas(40, 40, 1);
    ASSERT_TRUE(canvas.ready());
    const POINT curve[] = {{2, 30}, {10, 0}, {30, 0}, {38, 30}};
    BeginPath(canvas.dc());
    PolyBezier(canvas.dc(), curve, 4);
    EndPath(canvas.dc());
    ASSERT_TRUE(FlattenPath(canvas.dc()));
    const Recorded r = read_path(canvas.dc());
    ASSERT_GT(r.points.size(), 4u);
    EXPECT_EQ(r.types.front(), PT_MOVETO);
    for (size_t i = 1; i < r.types.size(); ++i) EXPECT_EQ(r.types[i], PT_LINETO);
    EXPECT_EQ(r.points.front().x, 2);
    EXPECT_EQ(r.points.back().x, 38);
    EXPECT_EQ(r.points.back().y, 30);
}

// The path becomes the outline of what the selected pen would draw, so filling it gives the thick
// line. The pen must be selected before WidenPath; six pixels around y = 10 reach rows 8 and 12
// but not 15.
TEST(WidenPath, OutlinesTheStrokeOfAWidePen) {
    Canvas canvas(40, 20, 1);
    ASSERT_TRUE(canvas.ready());
    HPEN pen = CreatePen(PS_SOLID, 6, RGB(0, 0, 0));
    SelectObject(canvas.dc(), pen);
    SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH));
    BeginPath(canvas.dc());
    MoveToEx(canvas.dc(), 5, 10, nullptr);
    LineTo(canvas.dc(), 35, 10);
    EndPath(canvas.dc());
    ASSERT_TRUE(WidenPath(canvas.dc()));
    // The outline of a stroke may overlap itself, and WINDING keeps such overlaps filled.
    SetPolyFillMode(canvas.dc(), WINDING);
    ASSERT_TRUE(FillPath(canvas.dc()));
    EXPECT_TRUE(canvas.ink(20, 8) && canvas.ink(20, 12)) << "six pixels across the line";
    EXPECT_FALSE(canvas.ink(20, 15));
    SelectObject(canvas.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

// The result is a long so that one table can hold BOOL results, the point count of GetPath and a
// region handle reduced to 0 or 1.
struct OrderCase {
    const char* name;
    std::function<void(HDC)> setup;
    std::function<long(HDC)> call;
    long result;
};

// Three states are set up: no bracket at all, one still open, and one ended. The ended one fails
// for WidenPath because the default pen is cosmetic, and for StrokeAndFillPath because AbortPath
// has thrown the path away.
TEST(PathErrors, CallsOutOfOrderFailWithCanNotComplete) {
    // Stops without EndPath on purpose, so the calls meet a bracket that is still recording.
    auto open = [](HDC dc) {
        BeginPath(dc);
        MoveToEx(dc, 1, 1, nullptr);
        LineTo(dc, 5, 5);
    };
    auto finished = [open](HDC dc) {
        open(dc);
        EndPath(dc);
    };
    auto nothing = [](HDC) {};
    const std::vector<OrderCase> cases = {
        {"EndPath without a bracket", nothing, [](HDC dc) { return long(EndPath(dc)); }, FALSE},
        {"CloseFigure without a bracket", nothing, [](HDC dc) { return long(CloseFigure(dc)); }, FALSE},
        {"StrokePath without a path", nothing, [](HDC dc) { return long(StrokePath(dc)); }, FALSE},
        {"FillPath while the bracket is open", open, [](HDC dc) { return long(FillPath(dc)); }, FALSE},
        {"StrokeAndFillPath after AbortPath",
         [finished](HDC dc) {
             finished(dc);
             AbortPath(dc);
         },
         [](HDC dc) { return long(StrokeAndFillPath(dc)); }, FALSE},
        {"FlattenPath without a path", nothing, [](HDC dc) { return long(FlattenPath(dc)); }, FALSE},
        {"WidenPath with a cosmetic pen", finished, [](HDC dc) { return long(WidenPath(dc)); }, FALSE},
        {"PathToRegion while the bracket is open", open,
         [](HDC dc) { return long(PathToRegion(dc) != nullptr); }, 0},
        {"GetPath while the bracket is open", open, [](HDC dc) { return long(GetPath(dc, nullptr, nullptr, 0)); }, -1},
        {"SelectClipPath without a path", nothing, [](HDC dc) { return long(SelectClipPath(dc, RGN_AND)); }, FALSE},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new canvas for each case keeps a path or an open bracket from reaching the next one.
        Canvas canvas(8, 8, 1);
        ASSERT_TRUE(canvas.ready());
        c.setup(canvas.dc());
        // Cleared after the setup, so that only the call under test can have set the code.
        SetLastError(0);
        EXPECT_EQ(c.call(canvas.dc()), c.result);
        EXPECT_EQ(GetLastError(), kCanNotComplete);
    }
}

// Three points are recorded, and a buffer for two is refused with -1 rather than filled in part. A
// failed read does not use the path up, so the count is still 3 at the end.
TEST(PathErrors, GetPathChecksItsBuffer) {
    Canvas canvas(8, 8, 1);
    ASSERT_TRUE(canvas.ready());
    BeginPath(canvas.dc());
    MoveToEx(canvas.dc(), 1, 1, nullptr);
    LineTo(canvas.dc(), 5, 5);
    LineTo(canvas.dc(), 1, 5);
    EndPath(canvas.dc());
    POINT pts[2];
    BYTE types[2];
    EXPECT_EQ(GetPath(canvas.dc(), nullptr, nullptr, 0), 3) << "a count of zero asks for the size";
    EXPECT_EQ(GetPath(canvas.dc(), pts, types, 2), -1) << "too small";
    EXPECT_EQ(GetPath(canvas.dc(), nullptr, types, 3), -1) << "no point buffer";
    // Belongs to the call just before it, where the count is large enough and the missing point
    // buffer is the reason to fail.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetPath(canvas.dc(), nullptr, nullptr, 0), 3) << "the path is still there";
}

// The second BeginPath drops the two points recorded so far, though the first bracket was never
// ended. The result is an empty but finished path, which counts 0, and not the -1 of a context
// without a path.
TEST(PathErrors, BeginPathStartsAfresh) {
    Canvas canvas(8, 8, 1);
    ASSERT_TRUE(canvas.ready());
    BeginPath(canvas.dc());
    MoveToEx(canvas.dc(), 1, 1, nullptr);
    LineTo(canvas.dc(), 5, 5);
    ASSERT_TRUE(BeginPath(canvas.dc()));
    ASSERT_TRUE(EndPath(canvas.dc()));
    EXPECT_EQ(GetPath(canvas.dc(), nullptr, nullptr, 0), 0);
}

}  // namespace
