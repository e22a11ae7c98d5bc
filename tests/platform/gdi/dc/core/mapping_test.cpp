// Coordinate mapping: the fixed mapping modes at the display's resolution,
// isotropic and anisotropic extents, origins, the world transform,
// rounding, wide intermediates, and the 28.4 device points drawing uses.
#include <windows.h>

#include <gtest/gtest.h>

#include "behaviour_table.h"
#include "gdi/dc/dc_state.h"

#include <functional>
#include <vector>

namespace {

// A mapping set up on a fresh memory context (96 dpi, like the display),
// then logical points and the device points they map to.
struct MappingCase {
    const char* behaviour;
    std::function<void(HDC)> setup;
    std::vector<POINT> logical;
    // Must have as many points as logical, because the test uses the same index for both.
    std::vector<POINT> device;
};
VNX2_BEHAVIOUR_ROW(MappingCase)

void anisotropic(HDC dc, int wx, int wy, int vx, int vy)
{
    // The mode comes first: in MM_TEXT the extent calls would change nothing.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, wx, wy, nullptr);
    SetViewportExtEx(dc, vx, vy, nullptr);
}

// Without a world transform, device = (logical - window origin) * viewport extent / window extent
// + viewport origin. The fixed metric and English modes have y pointing up, hence the negative
// device y. In the rounding row 3 * 1 / 2 = 1.5 becomes 2, and in the large one 2000000000 * 1000
// no longer fits in 32 bits before the division.
const MappingCase kMappings[] = {
    {"MM_TEXT maps units to pixels", [](HDC) {}, {{0, 0}, {17, -3}}, {{0, 0}, {17, -3}}},
    {"MM_LOMETRIC maps 254 units to an inch with y up", [](HDC dc) { SetMapMode(dc, MM_LOMETRIC); },
     {{254, 254}, {0, 0}, {-254, -127}}, {{96, -96}, {0, 0}, {-96, 48}}},
    {"MM_HIMETRIC maps 2540 units to an inch with y up", [](HDC dc) { SetMapMode(dc, MM_HIMETRIC); },
     {{2540, 2540}}, {{96, -96}}},
    {"MM_LOENGLISH maps 100 units to an inch with y up", [](HDC dc) { SetMapMode(dc, MM_LOENGLISH); },
     {{100, 100}, {50, -50}}, {{96, -96}, {48, 48}}},
    {"MM_HIENGLISH maps 1000 units to an inch with y up", [](HDC dc) { SetMapMode(dc, MM_HIENGLISH); },
     {{1000, 1000}}, {{96, -96}}},
    {"MM_TWIPS maps 1440 units to an inch with y up", [](HDC dc) { SetMapMode(dc, MM_TWIPS); },
     {{1440, 1440}}, {{96, -96}}},
    {"MM_ANISOTROPIC scales each axis with origins on both sides",
     [](HDC dc) {
         // For (55, 30) with the origins below: x = (55 - 5) * 300 / 100 + 10 = 160 and y = (30 -
         // 5) * -200 / 100 + 400 = 350.
         anisotropic(dc, 100, 100, 300, -200);
         SetWindowOrgEx(dc, 5, 5, nullptr);
         SetViewportOrgEx(dc, 10, 400, nullptr);
     },
     {{55, 30}, {5, 5}}, {{160, 350}, {10, 400}}},
    {"MM_ISOTROPIC shrinks the wider viewport axis to keep units square",
     [](HDC dc) {
         SetMapMode(dc, MM_ISOTROPIC);
         // In MM_ISOTROPIC the window extent is set before the viewport extent, because the
         // viewport is fitted to the window's proportions.
         SetWindowExtEx(dc, 100, 100, nullptr);
         // The scales asked for are 4 across and 2 down. The smaller one wins, so the viewport
         // becomes 200 by 200 and x = 100 maps to 200.
         SetViewportExtEx(dc, 400, 200, nullptr);
     },
     {{100, 100}, {50, 0}}, {{200, 200}, {100, 0}}},
    {"MM_ISOTROPIC keeps the sign of a flipped axis",
     [](HDC dc) {
         SetMapMode(dc, MM_ISOTROPIC);
         SetWindowExtEx(dc, 100, 100, nullptr);
         // Here y is the axis that shrinks, from -400 to -200. Only the size is adjusted and the
         // sign survives.
         SetViewportExtEx(dc, 200, -400, nullptr);
     },
     {{100, 100}}, {{200, -200}}},
    {"Halves round away from zero", [](HDC dc) { anisotropic(dc, 2, 2, 1, 1); },
     {{1, -1}, {3, -3}, {-5, 5}}, {{1, -1}, {2, -2}, {-3, 3}}},
    {"Large coordinates are scaled without 32-bit overflow",
     [](HDC dc) { anisotropic(dc, 1000000, 1000000, 1000, 1000); },
     {{2000000000, -2000000000}}, {{2000000, -2000000}}},
    {"OffsetWindowOrgEx moves the window origin",
     [](HDC dc) {
         SetWindowOrgEx(dc, 10, 10, nullptr);
         // The offset adds to the origin already set, giving (15, -10), and that point maps to the
         // viewport origin.
         OffsetWindowOrgEx(dc, 5, -20, nullptr);
     },
     {{15, -10}}, {{0, 0}}},
    {"ScaleViewportExtEx multiplies and divides the extent",
     [](HDC dc) {
         anisotropic(dc, 1, 1, 300, 200);
         // The arguments run multiplier, divisor for x and then for y: 300 * 1 / 3 = 100 and 200 *
         // 3 / 2 = 300.
         ScaleViewportExtEx(dc, 1, 3, 3, 2, nullptr);
     },
     {{2, 1}}, {{200, 300}}},
    {"The world transform scales and moves in GM_ADVANCED",
     [](HDC dc) {
         // SetWorldTransform fails unless the context is in GM_ADVANCED, so this must come first.
         SetGraphicsMode(dc, GM_ADVANCED);
         XFORM x{2, 0, 0, 2, 10, 0};
         SetWorldTransform(dc, &x);
     },
     {{5, 5}}, {{20, 10}}},
    {"The world transform rotates",
     [](HDC dc) {
         SetGraphicsMode(dc, GM_ADVANCED);
         // A quarter turn: x' = 0 * 3 + -1 * 4 = -4 and y' = 1 * 3 + 0 * 4 = 3.
         XFORM x{0, 1, -1, 0, 0, 0};
         SetWorldTransform(dc, &x);
     },
     {{3, 4}}, {{-4, 3}}},
    {"The world transform applies before the window and viewport",
     [](HDC dc) {
         SetGraphicsMode(dc, GM_ADVANCED);
         // The move by 10 is in world units and is doubled by the viewport: (5 + 10) * 2 = 30. The
         // other order would give 5 * 2 + 10 = 20.
         XFORM x{1, 0, 0, 1, 10, 0};
         SetWorldTransform(dc, &x);
         anisotropic(dc, 1, 1, 2, 2);
     },
     {{5, 5}}, {{30, 10}}},
};

class Mappings : public testing::TestWithParam<MappingCase> {};

TEST_P(Mappings, MapLogicalPointsToDevicePointsAndBack)
{
    const auto& c = GetParam();
    HDC dc = CreateCompatibleDC(nullptr);
    c.setup(dc);
    // LPtoDP converts in place, so it works on a copy of the constant table row.
    std::vector<POINT> points = c.logical;
    ASSERT_TRUE(LPtoDP(dc, points.data(), static_cast<int>(points.size())));
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].x, c.device[i].x) << "point " << i;
        EXPECT_EQ(points[i].y, c.device[i].y) << "point " << i;
    }
    // The points now hold device values and go back to logical ones. They are not compared with
    // c.logical, because many logical units can share a pixel: in MM_HIMETRIC, about 26 of them.
    // The loop maps them forward again instead.
    ASSERT_TRUE(DPtoLP(dc, points.data(), static_cast<int>(points.size())));
    for (size_t i = 0; i < points.size(); ++i) {
        // Back within one device pixel of the logical point.
        POINT back = points[i];
        LPtoDP(dc, &back, 1);
        EXPECT_NEAR(back.x, c.device[i].x, 1) << "point " << i;
        EXPECT_NEAR(back.y, c.device[i].y, 1) << "point " << i;
    }
    DeleteDC(dc);
}

INSTANTIATE_TEST_SUITE_P(Table, Mappings, testing::ValuesIn(kMappings), vnx2::test::BehaviourName());

TEST(SetWindowExtEx, IsIgnoredOutsideTheScalableModes)
{
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE old{};
    // The call reports success although the extents stay as they were, so its result does not tell
    // whether it had an effect.
    EXPECT_TRUE(SetWindowExtEx(dc, 50, 50, &old));
    SIZE now{};
    GetWindowExtEx(dc, &now);
    EXPECT_EQ(now.cx, 1);
    EXPECT_EQ(now.cy, 1);
    SetMapMode(dc, MM_ANISOTROPIC);
    // The window extent is a divisor in the mapping, so a zero is refused even in a scalable mode.
    EXPECT_FALSE(SetWindowExtEx(dc, 0, 5, nullptr)) << "a zero extent";
    SetWindowExtEx(dc, 50, 60, nullptr);
    SetMapMode(dc, MM_TEXT);
    GetWindowExtEx(dc, &now);
    EXPECT_EQ(now.cx, 1) << "MM_TEXT puts the extents back to 1";
    DeleteDC(dc);
}

TEST(SetMapMode, AnisotropicKeepsTheExtentsOfTheModeBefore)
{
    HDC dc = CreateCompatibleDC(nullptr);
    SetMapMode(dc, MM_LOMETRIC);
    SIZE lometric{};
    // The extents are read from the context and not written as constants, since they depend on the
    // device.
    GetWindowExtEx(dc, &lometric);
    SetMapMode(dc, MM_ANISOTROPIC);
    SIZE now{};
    GetWindowExtEx(dc, &now);
    EXPECT_EQ(now.cx, lometric.cx);
    EXPECT_EQ(now.cy, lometric.cy);
    DeleteDC(dc);
}

struct FixCase {
    const char* behaviour;
    // One pair serves both axes; the test passes each value for x and for y.
    int wx, vx;
    LONG x, y;
    // In sixteenths of a pixel, rounded to nearest. With a scale of 1/3, 1 becomes 16 / 3 = 5.33,
    // so 5, and 2 becomes 32 / 3 = 10.67, so 11.
    vnx2::raster::FixPoint expected;
};
VNX2_BEHAVIOUR_ROW(FixCase)

const FixCase kFix[] = {
    {"Whole pixels become multiples of 16", 1, 1, 3, -2, {48, -32}},
    {"A third of a pixel keeps its fraction", 3, 1, 1, 2, {5, 11}},
    {"Scaling up keeps whole sixteenths", 1, 4, 1, 1, {64, 64}},
};

class FixedPoints : public testing::TestWithParam<FixCase> {};

TEST_P(FixedPoints, KeepSubPixelPrecision)
{
    const auto& c = GetParam();
    HDC dc = CreateCompatibleDC(nullptr);
    anisotropic(dc, c.wx, c.wx, c.vx, c.vx);
    // The fixed-point helpers work on the context object, not on its handle, so the handle is
    // resolved first.
    vnx2::gdi::DeviceContext* context = vnx2::gdi::dc_from_handle(dc);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(vnx2::gdi::to_device_fix(*context, c.x, c.y), c.expected);
    DeleteDC(dc);
}

INSTANTIATE_TEST_SUITE_P(Table, FixedPoints, testing::ValuesIn(kFix), vnx2::test::BehaviourName());

TEST(Lengths, FollowTheScaleOfEachAxis)
{
    HDC dc = CreateCompatibleDC(nullptr);
    // The scale is 3 across and -5 down, so a length of 10 becomes 30 and 50. Lengths drop the
    // sign that points keep.
    anisotropic(dc, 10, 10, 30, -50);
    auto* context = vnx2::gdi::dc_from_handle(dc);
    EXPECT_EQ(vnx2::gdi::length_to_device_x(*context, 10), 30);
    EXPECT_EQ(vnx2::gdi::length_to_device_y(*context, 10), 50) << "lengths are positive on a flipped axis";
    RECT r{0, 0, 10, 10};
    // The corners map to (0, 0) and (30, -50). The flipped y would leave top below bottom, so they
    // are swapped to make -50 the top.
    vnx2::raster::Rect d = vnx2::gdi::to_device_rect(*context, r);
    EXPECT_EQ(d, (vnx2::raster::Rect{0, -50, 30, 0})) << "rectangles come ordered";
    DeleteDC(dc);
}

}  // namespace
