// Regions and clipping: creation and normalisation, combination results,
// region data round trips, and the clip region of a context in device
// coordinates with its logical rectangles, box and visibility tests.
#include <windows.h>

#include <gtest/gtest.h>

#include "behaviour_table.h"
#include "gdi/dc/dc_state.h"
#include "memory_dc.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

// RECT compares and prints as its four edges (found by argument lookup).
inline bool operator==(const RECT& a, const RECT& b)
{
    // Lives in the global namespace beside RECT, since the comparison of two std::vector<RECT>
    // happens inside std and finds this operator only through the argument's own namespace. Inside
    // the unnamed namespace below it would not be found there.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Without this operator a failed comparison would print a RECT as raw bytes, as googletest does
// for a type it cannot stream.
inline std::ostream& operator<<(std::ostream& os, const RECT& r)
{
    return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

// Asks for the size first with a null buffer, then fetches the data into a buffer of that size.
// The region must be a live one, because the header is read straight from the buffer. The
// rectangles come back in the order in which the region stores them: bands from top to bottom, and
// left to right within a band.
std::vector<RECT> rects_of(HRGN rgn)
{
    DWORD size = GetRegionData(rgn, 0, nullptr);
    std::vector<char> buffer(size);
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    EXPECT_EQ(GetRegionData(rgn, size, data), size);
    std::vector<RECT> rects(data->rdh.nCount);
    // An empty region still has a header, with a count of 0. The copy is then skipped, as data()
    // of an empty vector may be null.
    if (!rects.empty()) std::memcpy(rects.data(), data->Buffer, rects.size() * sizeof(RECT));
    return rects;
}

// One combination: the regions made from a and b are joined by mode, type is the value CombineRgn
// must return, and rects is the exact content of the result.
struct CombineCase {
    const char* behaviour;
    RECT a, b;
    int mode;
    int type;
    // Compared element by element, so the order counts. Taking 3..7 out of a 10x10 square gives
    // the full-width top band, then the left and right pieces of the middle band, then the bottom
    // band.
    std::vector<RECT> rects;
};
VNX2_BEHAVIOUR_ROW(CombineCase)

const CombineCase kCombine[] = {
    {"RGN_AND of overlapping rectangles is their overlap", {0, 0, 10, 10}, {5, 5, 15, 15}, RGN_AND, SIMPLEREGION,
     {{5, 5, 10, 10}}},
    {"RGN_AND of apart rectangles is empty", {0, 0, 5, 5}, {6, 6, 9, 9}, RGN_AND, NULLREGION, {}},
    {"RGN_OR of apart rectangles is complex", {0, 0, 5, 5}, {6, 0, 9, 5}, RGN_OR, COMPLEXREGION,
     {{0, 0, 5, 5}, {6, 0, 9, 5}}},
    {"RGN_OR of touching rectangles merges into one", {0, 0, 5, 10}, {5, 0, 10, 10}, RGN_OR, SIMPLEREGION,
     {{0, 0, 10, 10}}},
    {"RGN_OR of stacked rectangles merges into one", {0, 0, 10, 5}, {0, 5, 10, 10}, RGN_OR, SIMPLEREGION,
     {{0, 0, 10, 10}}},
    {"RGN_DIFF of a centre leaves a frame of four bands", {0, 0, 10, 10}, {3, 3, 7, 7}, RGN_DIFF, COMPLEXREGION,
     {{0, 0, 10, 3}, {0, 3, 3, 7}, {7, 3, 10, 7}, {0, 7, 10, 10}}},
    {"RGN_XOR keeps what only one covers", {0, 0, 10, 4}, {5, 0, 15, 4}, RGN_XOR, COMPLEXREGION,
     {{0, 0, 5, 4}, {10, 0, 15, 4}}},
    {"RGN_COPY takes the first region", {1, 2, 3, 4}, {0, 0, 0, 0}, RGN_COPY, SIMPLEREGION, {{1, 2, 3, 4}}},
};

class Combine : public testing::TestWithParam<CombineCase> {};

TEST_P(Combine, GivesTheRegionAndItsType)
{
    const auto& c = GetParam();
    HRGN a = CreateRectRgnIndirect(&c.a);
    HRGN b = CreateRectRgnIndirect(&c.b);
    // CombineRgn writes into an existing region and does not create one, so the destination starts
    // as an empty rectangle.
    HRGN dst = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(dst, a, b, c.mode), c.type);
    EXPECT_EQ(rects_of(dst), c.rects);
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(dst);
}

INSTANTIATE_TEST_SUITE_P(Table, Combine, testing::ValuesIn(kCombine), vnx2::test::BehaviourName());

TEST(CombineRgn, RefusesAnUnknownMode)
{
    // One region can serve as destination and both sources, which leaves the mode as the only
    // thing to refuse.
    HRGN a = CreateRectRgn(0, 0, 1, 1);
    // Clears the last error so that a code left over from an earlier call cannot satisfy the check
    // below.
    SetLastError(0);
    // The valid modes run from RGN_AND, 1, to RGN_COPY, 5. The two calls try the values just
    // outside that range, 0 and 6.
    EXPECT_EQ(CombineRgn(a, a, a, 0), ERROR);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    EXPECT_EQ(CombineRgn(a, a, a, RGN_COPY + 1), ERROR);
    DeleteObject(a);
}

// One region shape with its expected classification, bounding box and sample pixels. The points in
// inside and outside mostly sit next to an edge, where an error of one pixel would show.
struct ShapeCase {
    const char* behaviour;
    // A factory and not a handle, so that the region is created while its test runs, and not while
    // the static table is built. The test owns the result and deletes it.
    std::function<HRGN()> make;
    int type;
    RECT box;
    std::vector<POINT> inside, outside;
    bool curved = false;   // the box is an upper bound, reached within a pixel
};
VNX2_BEHAVIOUR_ROW(ShapeCase)

const POINT kSquare[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
// Two squares, the inner one drawn the same way round as the outer one.
const POINT kNested[] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {5, 5}, {15, 5}, {15, 15}, {5, 15}};
// Splits the eight points of kNested into two closed figures of four points each.
const INT kNestedCounts[] = {4, 4};

// Right and bottom edges are exclusive: the box {2,1,10,8} holds (9,7) but not (10,8). In the
// nested squares a ray from (10,10) crosses two edges; an even count is outside for ALTERNATE,
// while both edges turn the same way and give WINDING a nonzero sum. The inner square then adds
// nothing, and one rectangle remains.
const ShapeCase kShapes[] = {
    {"CreateRectRgn orders its corners", [] { return CreateRectRgn(10, 8, 2, 1); }, SIMPLEREGION, {2, 1, 10, 8},
     {{2, 1}, {9, 7}}, {{10, 8}, {1, 1}}},
    {"An empty rectangle makes an empty region", [] { return CreateRectRgn(5, 5, 5, 9); }, NULLREGION, {0, 0, 0, 0},
     {}, {{5, 5}}},
    {"A square polygon covers the pixels inside its edges", [] { return CreatePolygonRgn(kSquare, 4, ALTERNATE); },
     SIMPLEREGION, {0, 0, 10, 10}, {{0, 0}, {9, 9}}, {{10, 5}, {5, 10}}},
    {"ALTERNATE leaves a hole in nested figures",
     [] { return CreatePolyPolygonRgn(kNested, kNestedCounts, 2, ALTERNATE); }, COMPLEXREGION, {0, 0, 20, 20},
     {{1, 1}, {18, 18}}, {{10, 10}}},
    {"WINDING fills nested figures drawn the same way",
     [] { return CreatePolyPolygonRgn(kNested, kNestedCounts, 2, WINDING); }, SIMPLEREGION, {0, 0, 20, 20},
     {{1, 1}, {10, 10}}, {{20, 20}}},
    {"An elliptic region lies inside its box and holds the centre", [] { return CreateEllipticRgn(0, 0, 20, 10); },
     COMPLEXREGION, {0, 0, 20, 10}, {{10, 5}, {1, 5}, {10, 1}}, {{0, 0}, {19, 9}, {19, 0}}, true},
    {"A round rectangle loses its corners", [] { return CreateRoundRectRgn(0, 0, 20, 20, 8, 8); }, COMPLEXREGION,
     {0, 0, 20, 20}, {{10, 0}, {0, 10}, {10, 10}}, {{0, 0}, {19, 19}}, true},
};

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, CoverTheirPixels)
{
    const auto& c = GetParam();
    HRGN r = c.make();
    // Stops here on failure, since the calls that follow would only report the missing region
    // again.
    ASSERT_NE(r, nullptr);
    RECT box{};
    EXPECT_EQ(GetRgnBox(r, &box), c.type);
    // Each edge of a curved shape may fall one pixel inside the nominal box but not beyond it. For
    // a width of 20 the left edge may be 0 or 1 and the right edge 19 or 20.
    if (c.curved) {
        EXPECT_GE(box.left, c.box.left);
        EXPECT_LE(box.left, c.box.left + 1);
        EXPECT_GE(box.top, c.box.top);
        EXPECT_LE(box.top, c.box.top + 1);
        EXPECT_LE(box.right, c.box.right);
        EXPECT_GE(box.right, c.box.right - 1);
        EXPECT_LE(box.bottom, c.box.bottom);
        EXPECT_GE(box.bottom, c.box.bottom - 1);
    } else {
        EXPECT_EQ(box, c.box);
    }
    for (POINT p : c.inside) EXPECT_TRUE(PtInRegion(r, p.x, p.y)) << p.x << "," << p.y;
    for (POINT p : c.outside) EXPECT_FALSE(PtInRegion(r, p.x, p.y)) << p.x << "," << p.y;
    DeleteObject(r);
}

INSTANTIATE_TEST_SUITE_P(Table, Shapes, testing::ValuesIn(kShapes), vnx2::test::BehaviourName());

TEST(RegionData, RoundTripsThroughExtCreateRegion)
{
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN hole = CreateRectRgn(3, 3, 7, 7);
    // The destination is also the first source, so a itself becomes the square with a hole, which
    // is stored as four rectangles.
    CombineRgn(a, a, hole, RGN_DIFF);
    DWORD size = GetRegionData(a, 0, nullptr);
    EXPECT_EQ(size, sizeof(RGNDATAHEADER) + 4 * sizeof(RECT));
    std::vector<char> buffer(size);
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    EXPECT_EQ(GetRegionData(a, size - 1, data), 0u) << "a buffer one byte short";
    // An assertion, because the header fields and the ExtCreateRegion calls below depend on the
    // buffer having been filled.
    ASSERT_EQ(GetRegionData(a, size, data), size);
    EXPECT_EQ(data->rdh.dwSize, sizeof(RGNDATAHEADER));
    EXPECT_EQ(data->rdh.iType, DWORD{RDH_RECTANGLES});
    EXPECT_EQ(data->rdh.nCount, 4u);
    EXPECT_EQ(data->rdh.rcBound, (RECT{0, 0, 10, 10}));
    HRGN b = ExtCreateRegion(nullptr, size, data);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(EqualRgn(a, b));

    // The buffer holds four rectangles, so a count of five claims 16 bytes more than the size that
    // is passed.
    data->rdh.nCount = 5;
    EXPECT_EQ(ExtCreateRegion(nullptr, size, data), nullptr) << "more rectangles than bytes";
    // Puts the right count back, so that the type is the only field left to cause the refusal.
    data->rdh.nCount = 4;
    data->rdh.iType = 2;
    EXPECT_EQ(ExtCreateRegion(nullptr, size, data), nullptr) << "not rectangles";
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(hole);
}

TEST(Regions, OffsetSetAndTest)
{
    HRGN r = CreateRectRgn(0, 0, 4, 4);
    EXPECT_EQ(OffsetRgn(r, 10, -2), SIMPLEREGION);
    RECT box{};
    GetRgnBox(r, &box);
    EXPECT_EQ(box, (RECT{10, -2, 14, 2}));
    // The region now spans x 10..14 and y -2..2 with exclusive ends. The first rectangle starts at
    // x = 14 and shares no pixel with it; the second shares exactly one, (13,1).
    RECT touching{14, 0, 20, 1}, crossing{13, 1, 20, 5};
    EXPECT_FALSE(RectInRegion(r, &touching));
    EXPECT_TRUE(RectInRegion(r, &crossing));
    // The corners are given in reverse and come back ordered, as with CreateRectRgn.
    EXPECT_TRUE(SetRectRgn(r, 5, 5, 1, 1));
    GetRgnBox(r, &box);
    EXPECT_EQ(box, (RECT{1, 1, 5, 5}));
    HRGN same = CreateRectRgn(1, 1, 5, 5);
    EXPECT_TRUE(EqualRgn(r, same));
    DeleteObject(r);
    DeleteObject(same);
}

// Clipping on a 20x20 memory context.
class Clipping : public testing::Test {
protected:
    // Declared before dc because members are initialised in order of declaration, and dc is read
    // from it.
    vnx2::test::MemoryDc mem{20, 20, 32};
    HDC dc = mem.dc();
    // Gives the box of the context's clip region in device pixels. GetClipRgn copies the clip into
    // a region that must already exist, hence the temporary one.
    RECT clip_rgn_box()
    {
        HRGN r = CreateRectRgn(0, 0, 0, 0);
        // Stays at -1 on every edge when the context has no clip region, which sets that case
        // apart from an empty clip, whose box is all zeros.
        RECT box{-1, -1, -1, -1};
        if (GetClipRgn(dc, r) == 1) GetRgnBox(r, &box);
        DeleteObject(r);
        return box;
    }
};

TEST_F(Clipping, StartsAsTheWholeSurface)
{
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    // A result of 0 means that no clip region is set. GetClipBox still has an answer then, because
    // it reports the area that can be drawn on, here the surface itself.
    EXPECT_EQ(GetClipRgn(dc, r), 0);
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{0, 0, 20, 20}));
    DeleteObject(r);
}

TEST_F(Clipping, SelectClipRgnTakesACopy)
{
    HRGN r = CreateRectRgn(2, 2, 6, 6);
    EXPECT_EQ(SelectClipRgn(dc, r), SIMPLEREGION);
    // Shrinks the caller's region after the selection. A context that had kept the handle would
    // now clip to a single pixel.
    SetRectRgn(r, 0, 0, 1, 1);
    EXPECT_EQ(clip_rgn_box(), (RECT{2, 2, 6, 6}));
    EXPECT_EQ(SelectClipRgn(dc, nullptr), SIMPLEREGION);
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(dc, probe), 0) << "NULL removes the clip";
    DeleteObject(probe);
    DeleteObject(r);
}

TEST_F(Clipping, LogicalRectanglesGoThroughTheMapping)
{
    SetMapMode(dc, MM_ANISOTROPIC);
    // The window extent keeps its default of 1, so one logical unit becomes two pixels on each
    // axis: logical 1..4 is device 2..8.
    SetViewportExtEx(dc, 2, 2, nullptr);
    EXPECT_EQ(IntersectClipRect(dc, 1, 1, 4, 4), SIMPLEREGION);
    EXPECT_EQ(clip_rgn_box(), (RECT{2, 2, 8, 8})) << "the clip region is in device pixels";
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{1, 1, 4, 4})) << "the clip box is logical";
    EXPECT_TRUE(PtVisible(dc, 1, 1));
    // Logical (4,4) is device (8,8), the exclusive corner of the clip.
    EXPECT_FALSE(PtVisible(dc, 4, 4));
    // The second rectangle maps to device 10..18. That is still on the surface, so it is the clip
    // region that hides it.
    RECT inside{2, 2, 3, 3}, outside{5, 5, 9, 9};
    EXPECT_TRUE(RectVisible(dc, &inside));
    EXPECT_FALSE(RectVisible(dc, &outside));
}

TEST_F(Clipping, ExcludeClipRectMakesAHole)
{
    // No clip region is set yet, so the rectangle is cut out of the whole 20x20 surface.
    EXPECT_EQ(ExcludeClipRect(dc, 5, 5, 10, 10), COMPLEXREGION);
    EXPECT_FALSE(PtVisible(dc, 7, 7));
    EXPECT_TRUE(PtVisible(dc, 4, 7));
    EXPECT_EQ(IntersectClipRect(dc, 6, 6, 9, 9), NULLREGION) << "inside the hole nothing is left";
}

TEST_F(Clipping, ExtSelectClipRgnCombinesWithTheClip)
{
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 0, 15, 10);
    EXPECT_EQ(ExtSelectClipRgn(dc, a, RGN_COPY), SIMPLEREGION);
    // Each step works on the clip left by the one before: x 0..10 and 5..15 share 5..10, and the
    // XOR with 0..10 that follows leaves 0..5.
    EXPECT_EQ(ExtSelectClipRgn(dc, b, RGN_AND), SIMPLEREGION);
    EXPECT_EQ(clip_rgn_box(), (RECT{5, 0, 10, 10}));
    EXPECT_EQ(ExtSelectClipRgn(dc, a, RGN_XOR), SIMPLEREGION);
    EXPECT_EQ(clip_rgn_box(), (RECT{0, 0, 5, 10}));
    HRGN corner = CreateRectRgn(12, 12, 15, 15);
    // The corner lies apart from the current clip, so the result needs two rectangles.
    EXPECT_EQ(ExtSelectClipRgn(dc, corner, RGN_OR), COMPLEXREGION);
    DeleteObject(corner);
    SetLastError(0);
    EXPECT_EQ(ExtSelectClipRgn(dc, nullptr, RGN_AND), ERROR) << "no region takes only RGN_COPY";
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    EXPECT_EQ(ExtSelectClipRgn(dc, nullptr, RGN_COPY), SIMPLEREGION);
    DeleteObject(a);
    DeleteObject(b);
}

TEST_F(Clipping, OffsetClipRgnMovesTheClip)
{
    // With no clip region set, this makes one from the surface and the rectangle, 0..4 on both
    // axes. The offset then moves it to x 3..7 and y 5..9.
    IntersectClipRect(dc, 0, 0, 4, 4);
    EXPECT_EQ(OffsetClipRgn(dc, 3, 5), SIMPLEREGION);
    EXPECT_EQ(clip_rgn_box(), (RECT{3, 5, 7, 9}));
}

// One action on a context, and whether it must give clip_unique a new value. The bitmap argument
// is a spare one for the action to select.
struct UniqueCase {
    const char* behaviour;
    std::function<void(HDC, HBITMAP)> act;
    bool changes;
};
VNX2_BEHAVIOUR_ROW(UniqueCase)

const UniqueCase kUnique[] = {
    {"SelectClipRgn changes the clip", [](HDC dc, HBITMAP) {
         HRGN r = CreateRectRgn(1, 1, 2, 2);
         SelectClipRgn(dc, r);
         DeleteObject(r);
     }, true},
    {"IntersectClipRect changes the clip", [](HDC dc, HBITMAP) { IntersectClipRect(dc, 0, 0, 5, 5); }, true},
    {"OffsetClipRgn changes the clip", [](HDC dc, HBITMAP) {
         IntersectClipRect(dc, 0, 0, 5, 5);
         // IntersectClipRect has already changed the value, so the mark is put back and only
         // OffsetClipRgn can move it away from 7.
         vnx2::gdi::dc_from_handle(dc)->state->clip_unique = 7;
         OffsetClipRgn(dc, 1, 1);
     }, true},
    {"Selecting another bitmap changes the effective clip", [](HDC dc, HBITMAP other) { SelectObject(dc, other); },
     true},
    {"RestoreDC changes the clip", [](HDC dc, HBITMAP) {
         // Nothing is altered between the save and the restore, yet the restore alone must count
         // as a change.
         SaveDC(dc);
         RestoreDC(dc, -1);
     }, true},
    {"SetTextColor leaves the clip alone", [](HDC dc, HBITMAP) { SetTextColor(dc, RGB(1, 1, 1)); }, false},
    {"SetROP2 leaves the clip alone", [](HDC dc, HBITMAP) { SetROP2(dc, R2_NOT); }, false},
};

class ClipUnique : public testing::TestWithParam<UniqueCase> {};

TEST_P(ClipUnique, ChangesWheneverTheEffectiveClipChanges)
{
    vnx2::test::MemoryDc mem(8, 8, 32);
    // Smaller than the 8x8 surface of the context, so selecting it changes the area that can be
    // drawn on although no clip function is called.
    HBITMAP other = CreateBitmap(4, 4, 1, 32, nullptr);
    auto* context = vnx2::gdi::dc_from_handle(mem.dc());
    ASSERT_NE(context, nullptr);
    // A mark that the action either leaves or replaces. The value is read again through
    // context->state afterwards, not from a kept reference, so it belongs to the state in force
    // after the action.
    context->state->clip_unique = 7;
    GetParam().act(mem.dc(), other);
    EXPECT_EQ(context->state->clip_unique != 7, GetParam().changes);
    // Zero is not an acceptable value in either case, changed or unchanged.
    EXPECT_NE(context->state->clip_unique, 0u);
    // A bitmap cannot be deleted while it is selected into a context, so the context's own bitmap
    // goes back in first.
    SelectObject(mem.dc(), mem.bitmap());
    DeleteObject(other);
}

INSTANTIATE_TEST_SUITE_P(Table, ClipUnique, testing::ValuesIn(kUnique), vnx2::test::BehaviourName());

}  // namespace
