// Context attributes: documented defaults, setters returning the previous
// value, invalid values refused, and SaveDC/RestoreDC bringing back every
// attribute, object and clip exactly.
#include <windows.h>

#include <gtest/gtest.h>

#include "behaviour_table.h"
#include "memory_dc.h"

#include <cstdint>
#include <functional>

namespace {

// Puts x in the upper 32 bits and y in the lower. y passes through uint32_t first, since a
// negative y would otherwise be sign-extended and overwrite x. For pack(7, -9) the lower half is
// 0xFFFFFFF7 and the upper half stays 7.
int64_t pack(LONG x, LONG y) { return (static_cast<int64_t>(x) << 32) | static_cast<uint32_t>(y); }
int64_t pack(POINT p) { return pack(p.x, p.y); }
int64_t pack(SIZE s) { return pack(s.cx, s.cy); }

// One attribute: its default, a value different from it, a setter that
// returns the previous value and a getter, all as integers.
struct AttributeCase {
    const char* behaviour;
    int64_t default_value;
    // It has to differ from the default, or a setter that does nothing could pass.
    int64_t value;
    // The result must be in the same form as the one from get, because the tests compare both with
    // the same two values.
    std::function<int64_t(HDC, int64_t)> set;
    std::function<int64_t(HDC)> get;
};
VNX2_BEHAVIOUR_ROW(AttributeCase)

LONG hi(int64_t v) { return static_cast<LONG>(v >> 32); }
// Cuts off the upper half, then reads the rest as signed, so 0xFFFFFFF7 becomes -9 again.
LONG lo(int64_t v) { return static_cast<LONG>(static_cast<uint32_t>(v)); }

// Each row goes through both Attributes tests, so a new attribute needs no more than a row.
// Setters that report the old value through a pointer are wrapped in lambdas that return it,
// packed where it is a pair.
const AttributeCase kAttributes[] = {
    {"ROP2 starts as R2_COPYPEN", R2_COPYPEN, R2_XORPEN,
     [](HDC dc, int64_t v) { return SetROP2(dc, static_cast<int>(v)); }, [](HDC dc) { return GetROP2(dc); }},
    {"The mapping mode starts as MM_TEXT", MM_TEXT, MM_ANISOTROPIC,
     [](HDC dc, int64_t v) { return SetMapMode(dc, static_cast<int>(v)); }, [](HDC dc) { return GetMapMode(dc); }},
    {"The window extent starts as 1 by 1", pack(1, 1), pack(300, -200),
     [](HDC dc, int64_t v) {
         // MM_TEXT has fixed extents and ignores attempts to set them, so the mode is changed
         // first. Switching to MM_ANISOTROPIC leaves the extents as they are, so old still shows 1
         // by 1 on the first call.
         SetMapMode(dc, MM_ANISOTROPIC);
         SIZE old{};
         SetWindowExtEx(dc, hi(v), lo(v), &old);
         return pack(old);
     },
     [](HDC dc) { SIZE s{}; GetWindowExtEx(dc, &s); return pack(s); }},
    {"The viewport extent starts as 1 by 1", pack(1, 1), pack(-50, 70),
     [](HDC dc, int64_t v) {
         // The viewport extent is fixed in MM_TEXT as well. Its test value has the negative number
         // in the upper half: hi() shifts pack(-50, 70) back down with its sign and gives -50.
         SetMapMode(dc, MM_ANISOTROPIC);
         SIZE old{};
         SetViewportExtEx(dc, hi(v), lo(v), &old);
         return pack(old);
     },
     [](HDC dc) { SIZE s{}; GetViewportExtEx(dc, &s); return pack(s); }},
    {"The window origin starts at 0 0", pack(0, 0), pack(7, -9),
     [](HDC dc, int64_t v) { POINT old{}; SetWindowOrgEx(dc, hi(v), lo(v), &old); return pack(old); },
     [](HDC dc) { POINT p{}; GetWindowOrgEx(dc, &p); return pack(p); }},
    {"The viewport origin starts at 0 0", pack(0, 0), pack(-3, 11),
     [](HDC dc, int64_t v) { POINT old{}; SetViewportOrgEx(dc, hi(v), lo(v), &old); return pack(old); },
     [](HDC dc) { POINT p{}; GetViewportOrgEx(dc, &p); return pack(p); }},
    {"Text starts aligned left top without updating the position", TA_LEFT | TA_TOP | TA_NOUPDATECP,
     TA_CENTER | TA_BASELINE | TA_UPDATECP,
     [](HDC dc, int64_t v) { return SetTextAlign(dc, static_cast<UINT>(v)); }, [](HDC dc) { return GetTextAlign(dc); }},
    {"The background mode starts OPAQUE", OPAQUE, TRANSPARENT,
     [](HDC dc, int64_t v) { return SetBkMode(dc, static_cast<int>(v)); }, [](HDC dc) { return GetBkMode(dc); }},
    {"The text colour starts black", RGB(0, 0, 0), RGB(10, 20, 30),
     [](HDC dc, int64_t v) { return SetTextColor(dc, static_cast<COLORREF>(v)); },
     [](HDC dc) { return GetTextColor(dc); }},
    {"The background colour starts white", RGB(255, 255, 255), RGB(1, 2, 3),
     [](HDC dc, int64_t v) { return SetBkColor(dc, static_cast<COLORREF>(v)); },
     [](HDC dc) { return GetBkColor(dc); }},
    {"The polygon fill mode starts ALTERNATE", ALTERNATE, WINDING,
     [](HDC dc, int64_t v) { return SetPolyFillMode(dc, static_cast<int>(v)); },
     [](HDC dc) { return GetPolyFillMode(dc); }},
    {"The stretch mode starts BLACKONWHITE", BLACKONWHITE, HALFTONE,
     [](HDC dc, int64_t v) { return SetStretchBltMode(dc, static_cast<int>(v)); },
     [](HDC dc) { return GetStretchBltMode(dc); }},
    {"The character extra starts at 0", 0, 5,
     [](HDC dc, int64_t v) { return SetTextCharacterExtra(dc, static_cast<int>(v)); },
     [](HDC dc) { return GetTextCharacterExtra(dc); }},
    {"Arcs start counter-clockwise", AD_COUNTERCLOCKWISE, AD_CLOCKWISE,
     [](HDC dc, int64_t v) { return SetArcDirection(dc, static_cast<int>(v)); },
     [](HDC dc) { return GetArcDirection(dc); }},
    {"The brush origin starts at 0 0", pack(0, 0), pack(3, 4),
     [](HDC dc, int64_t v) { POINT old{}; SetBrushOrgEx(dc, hi(v), lo(v), &old); return pack(old); },
     [](HDC dc) { POINT p{}; GetBrushOrgEx(dc, &p); return pack(p); }},
    {"The miter limit starts at 10", 10000, 4500,
     [](HDC dc, int64_t v) {
         // The table holds integers, so the limit travels in thousandths: 4500 is set as 4.5 and
         // read back as 4500. Both 10 and 4.5 are exact as floats, so the cast back to an integer
         // loses nothing. Another test value should be exact too.
         FLOAT old = 0;
         SetMiterLimit(dc, static_cast<FLOAT>(v) / 1000, &old);
         return static_cast<int64_t>(old * 1000);
     },
     [](HDC dc) { FLOAT f = 0; GetMiterLimit(dc, &f); return static_cast<int64_t>(f * 1000); }},
    {"The current position starts at 0 0", pack(0, 0), pack(25, -6),
     [](HDC dc, int64_t v) { POINT old{}; MoveToEx(dc, hi(v), lo(v), &old); return pack(old); },
     [](HDC dc) { POINT p{}; GetCurrentPositionEx(dc, &p); return pack(p); }},
    {"The graphics mode starts GM_COMPATIBLE", GM_COMPATIBLE, GM_ADVANCED,
     [](HDC dc, int64_t v) { return SetGraphicsMode(dc, static_cast<int>(v)); },
     [](HDC dc) { return GetGraphicsMode(dc); }},
    {"The DC brush colour starts white", RGB(255, 255, 255), RGB(9, 9, 9),
     [](HDC dc, int64_t v) { return SetDCBrushColor(dc, static_cast<COLORREF>(v)); },
     [](HDC dc) { return GetDCBrushColor(dc); }},
    {"The DC pen colour starts black", RGB(0, 0, 0), RGB(8, 8, 8),
     [](HDC dc, int64_t v) { return SetDCPenColor(dc, static_cast<COLORREF>(v)); },
     [](HDC dc) { return GetDCPenColor(dc); }},
};

// Gives each test a new memory context, so a value left by one row cannot pass for the default of
// another.
class Attributes : public testing::TestWithParam<AttributeCase> {
protected:
    void SetUp() override { dc_ = CreateCompatibleDC(nullptr); }
    void TearDown() override { DeleteDC(dc_); }
    HDC dc_ = nullptr;
};

TEST_P(Attributes, StartAtTheDefaultAndSettersReturnThePreviousValue)
{
    const auto& c = GetParam();
    // The getter runs before any setter, so this sees the context just as it was created.
    EXPECT_EQ(c.get(dc_), c.default_value);
    EXPECT_EQ(c.set(dc_, c.value), c.default_value);
    EXPECT_EQ(c.get(dc_), c.value);
    // Going back to the default shows that the setter reports the value in force, not always the
    // default. It also covers a change in both directions.
    EXPECT_EQ(c.set(dc_, c.default_value), c.value);
    EXPECT_EQ(c.get(dc_), c.default_value);
}

TEST_P(Attributes, AreBroughtBackByRestoreDC)
{
    const auto& c = GetParam();
    c.set(dc_, c.value);
    // SaveDC returns the level it has just made, counting from 1. Level 1 holds the test value,
    // and level 2 below holds the default, so the two restores can be told apart.
    ASSERT_EQ(SaveDC(dc_), 1);
    c.set(dc_, c.default_value);
    ASSERT_EQ(SaveDC(dc_), 2);
    EXPECT_EQ(c.get(dc_), c.default_value);
    // A negative number counts back from the top, so -1 takes level 2 and leaves level 1 on the
    // stack. Had level 1 been taken, the getter would show the test value.
    ASSERT_TRUE(RestoreDC(dc_, -1));
    EXPECT_EQ(c.get(dc_), c.default_value) << "the state saved last";
    // A positive number names a level outright. Level 1 is still there because the restore before
    // it popped just the level above.
    ASSERT_TRUE(RestoreDC(dc_, 1));
    EXPECT_EQ(c.get(dc_), c.value) << "the state saved first";
}

INSTANTIATE_TEST_SUITE_P(Table, Attributes, testing::ValuesIn(kAttributes), vnx2::test::BehaviourName());

// A setter call with a value outside its range, and the getter that shows whether the attribute
// moved. Zero is the failure result for each setter in the table.
struct InvalidCase {
    const char* behaviour;
    std::function<int(HDC)> set;
    std::function<int(HDC)> get;
};
VNX2_BEHAVIOUR_ROW(InvalidCase)

const InvalidCase kInvalid[] = {
    {"SetBkMode refuses 0", [](HDC dc) { return SetBkMode(dc, 0); }, GetBkMode},
    {"SetBkMode refuses 3", [](HDC dc) { return SetBkMode(dc, 3); }, GetBkMode},
    {"SetROP2 refuses 0", [](HDC dc) { return SetROP2(dc, 0); }, GetROP2},
    {"SetROP2 refuses 17", [](HDC dc) { return SetROP2(dc, R2_WHITE + 1); }, GetROP2},
    {"SetPolyFillMode refuses 3", [](HDC dc) { return SetPolyFillMode(dc, 3); }, GetPolyFillMode},
    {"SetStretchBltMode refuses 0", [](HDC dc) { return SetStretchBltMode(dc, 0); }, GetStretchBltMode},
    {"SetStretchBltMode refuses 5", [](HDC dc) { return SetStretchBltMode(dc, HALFTONE + 1); }, GetStretchBltMode},
    {"SetMapMode refuses 0", [](HDC dc) { return SetMapMode(dc, 0); }, GetMapMode},
    {"SetMapMode refuses 9", [](HDC dc) { return SetMapMode(dc, MM_ANISOTROPIC + 1); }, GetMapMode},
    {"SetArcDirection refuses 3", [](HDC dc) { return SetArcDirection(dc, 3); }, GetArcDirection},
    {"SetGraphicsMode refuses 3", [](HDC dc) { return SetGraphicsMode(dc, 3); }, GetGraphicsMode},
};

// The refused values lie just outside the valid ones. ROP2 codes run from 1 to 16, so 0 and
// R2_WHITE + 1, which is 17, are tried; HALFTONE + 1 is 5 and MM_ANISOTROPIC + 1 is 9.
class InvalidAttributes : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidAttributes, FailWithInvalidParameterAndChangeNothing)
{
    HDC dc = CreateCompatibleDC(nullptr);
    int before = GetParam().get(dc);
    // Clears the last error, so that an ERROR_INVALID_PARAMETER left by an earlier call cannot
    // satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(GetParam().set(dc), 0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    EXPECT_EQ(GetParam().get(dc), before);
    DeleteDC(dc);
}

INSTANTIATE_TEST_SUITE_P(Table, InvalidAttributes, testing::ValuesIn(kInvalid), vnx2::test::BehaviourName());

TEST(SetWorldTransform, FailsInCompatibleModeAndSticksInAdvancedMode)
{
    HDC dc = CreateCompatibleDC(nullptr);
    // The fields are eM11, eM12, eM21, eM22, eDx and eDy: x is doubled and moved by 10, y is
    // tripled and moved by 20. The point (1, 1) would land on (12, 23).
    XFORM scale{2, 0, 0, 3, 10, 20};
    // A new context is in GM_COMPATIBLE, where a world transform cannot be set.
    EXPECT_FALSE(SetWorldTransform(dc, &scale));
    ASSERT_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
    EXPECT_TRUE(SetWorldTransform(dc, &scale));
    // Its determinant is 1 * 1 - 1 * 1 = 0, so device points could not be mapped back. The refusal
    // must leave the scale in place, as the values read at the end depend on it.
    XFORM singular{1, 1, 1, 1, 0, 0};
    EXPECT_FALSE(SetWorldTransform(dc, &singular)) << "a transform without an inverse";
    // The result 0 means failure, so the context stays in GM_ADVANCED and the calls that follow
    // can still set a transform.
    EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), 0) << "not back while the transform is not the identity";
    SaveDC(dc);
    // The identity overwrites the scale after the save, so finding the scale again below proves
    // that RestoreDC brought it back.
    XFORM identity{1, 0, 0, 1, 0, 0};
    SetWorldTransform(dc, &identity);
    RestoreDC(dc, -1);
    XFORM now{};
    ASSERT_TRUE(GetWorldTransform(dc, &now));
    // Comparing floats for equality works here because small whole numbers are exact.
    EXPECT_EQ(now.eM11, 2);
    EXPECT_EQ(now.eM22, 3);
    EXPECT_EQ(now.eDx, 10);
    DeleteDC(dc);
}

TEST(SaveDC, CountsLevelsAndRestoreDCRefusesLevelsItDoesNotHave)
{
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SaveDC(dc), 1);
    EXPECT_EQ(SaveDC(dc), 2);
    EXPECT_EQ(SaveDC(dc), 3);
    // Three levels exist, so 4, -4 and 0 all name nothing. A refused restore must leave the stack
    // alone, since level 2 is still expected to be there afterwards.
    EXPECT_FALSE(RestoreDC(dc, 4)) << "a level not saved";
    EXPECT_FALSE(RestoreDC(dc, -4)) << "further back than the stack";
    EXPECT_FALSE(RestoreDC(dc, 0));
    // Levels 2 and 3 both go, which leaves one, so the next SaveDC makes level 2 again.
    EXPECT_TRUE(RestoreDC(dc, 2));
    EXPECT_EQ(SaveDC(dc), 2) << "restoring level 2 pops it and what is above";
    // With two levels saved, -2 means level 1. Restoring it also drops level 2, so nothing is left
    // for the -1 that follows.
    EXPECT_TRUE(RestoreDC(dc, -2));
    EXPECT_FALSE(RestoreDC(dc, -1)) << "the stack is empty";
    DeleteDC(dc);
}

TEST(SaveDC, BringsBackTheSelectedObjects)
{
    vnx2::test::MemoryDc mem(4, 4, 32);
    HDC dc = mem.dc();
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
    HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
    // SelectObject returns the object it replaces. These handles are needed twice: to take the
    // test objects out after the save, and again at the end before they are deleted.
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    SaveDC(dc);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    // A monochrome bitmap takes the place of the 32-bit one, so the depth reported by the context
    // changes as well and must return with the restore.
    HBITMAP other = CreateBitmap(2, 2, 1, 1, nullptr);
    SelectObject(dc, other);
    // The pen is no longer selected, but the saved level still refers to it. Deletion is therefore
    // put off: the handle stays valid, and the restore can select the pen again.
    DeleteObject(pen);
    EXPECT_EQ(GetObjectType(pen), DWORD{OBJ_PEN}) << "the saved state holds it";
    ASSERT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), mem.bitmap());
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    // A bitmap cannot be deleted while it is selected into a context, so success here shows that
    // the restore really took it out.
    EXPECT_TRUE(DeleteObject(other)) << "the bitmap selected after the save is free";
    // Selecting the old pen drops the last hold on the deleted one, which completes the deletion.
    // GetObjectType then returns 0, as the handle no longer names an object.
    SelectObject(dc, old_pen);
    EXPECT_EQ(GetObjectType(pen), 0u) << "the deleted pen goes once nothing holds it";
    // The brush was not deleted earlier, so it is taken out of the context first and then deleted
    // in the ordinary way.
    SelectObject(dc, old_brush);
    DeleteObject(brush);
}

TEST(SaveDC, BringsBackTheClipRegion)
{
    vnx2::test::MemoryDc mem(20, 20, 32);
    HDC dc = mem.dc();
    // GetClipRgn copies into a region that already exists, so an empty one is made to receive it.
    // It returns 0 when the context has no clip region and 1 when it has one.
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(dc, probe), 0) << "no clip region at first";
    // With no clip set, the rectangle is cut against the whole 20 by 20 surface. It lies fully
    // inside, so the clip is exactly 2, 3, 8, 9.
    IntersectClipRect(dc, 2, 3, 8, 9);
    SaveDC(dc);
    // A null region removes the clip altogether, which is the state the restore has to undo.
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(GetClipRgn(dc, probe), 0);
    ASSERT_TRUE(RestoreDC(dc, -1));
    ASSERT_EQ(GetClipRgn(dc, probe), 1);
    RECT box{};
    // SIMPLEREGION says the clip is a single rectangle, so its bounding box describes it
    // completely and the four edges are enough to compare.
    EXPECT_EQ(GetRgnBox(probe, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 3);
    EXPECT_EQ(box.right, 8);
    EXPECT_EQ(box.bottom, 9);
    DeleteObject(probe);
}

TEST(SetBoundsRect, AccumulatesAndReportsTheBounds)
{
    // kSet is kReset and kAccumulate together, so masking with it keeps the two bits that tell an
    // empty rectangle from a filled one and drops those for enabled or disabled.
    constexpr UINT kReset = 1, kAccumulate = 2, kEnable = 4, kSet = 3;
    HDC dc = CreateCompatibleDC(nullptr);
    RECT r{};
    EXPECT_EQ(GetBoundsRect(dc, &r, 0) & kSet, kReset) << "empty at first";
    // The rectangles overlap in part, and each one supplies some edges of the union: left min(1,
    // 4) = 1, top min(2, 0) = 0, right max(5, 9) = 9, bottom max(6, 3) = 6.
    RECT a{1, 2, 5, 6}, b{4, 0, 9, 3};
    // Accumulation is enabled once; the second call leaves the flag out and still adds to the same
    // bounds.
    SetBoundsRect(dc, &a, kAccumulate | kEnable);
    SetBoundsRect(dc, &b, kAccumulate);
    // With kReset the bounds are reported first and cleared afterwards, so r gets the union here
    // and the next query finds them empty.
    EXPECT_EQ(GetBoundsRect(dc, &r, kReset) & kSet, kSet);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 9);
    EXPECT_EQ(r.bottom, 6);
    EXPECT_EQ(GetBoundsRect(dc, &r, 0) & kSet, kReset) << "reset by the last call";
    DeleteDC(dc);
}

}  // namespace
