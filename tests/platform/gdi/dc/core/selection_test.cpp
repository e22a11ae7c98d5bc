// What a drawing call takes from its context: the selected pen, brush and
// font at the context's mapping, and begin_drawing's surface, clip and
// state.
#include <windows.h>

#include <gtest/gtest.h>

#include "behaviour_table.h"
#include "gdi/dc/dc_state.h"
#include "memory_dc.h"

#include <functional>

namespace {

using vnx2::gdi::dc_from_handle;
using vnx2::gdi::engine::BrushDesc;

// A scale of two device pixels a logical unit.
void double_scale(HDC dc)
{
    // The mode has to come first, because SetViewportExtEx has no effect under the default
    // MM_TEXT. The window extent stays at 1, which makes the factor 2.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportExtEx(dc, 2, 2, nullptr);
}

// A pen, the mapping it is selected under, and what selected_pen must report for it.
struct PenCase {
    const char* behaviour;
    std::function<HPEN()> make;
    bool scaled;
    DWORD type;        // PS_COSMETIC or PS_GEOMETRIC
    DWORD style;       // PS_STYLE_MASK bits
    // The expected width in device pixels: 3 logical units under the doubled scale give 6.
    // Cosmetic pens are not scaled and keep the 0 or 1 they were made with.
    int32_t width;
    COLORREF colour;
};
VNX2_BEHAVIOUR_ROW(PenCase)

const PenCase kPens[] = {
    {"A zero-width pen is cosmetic", [] { return CreatePen(PS_SOLID, 0, RGB(1, 2, 3)); }, true, PS_COSMETIC, PS_SOLID,
     0, RGB(1, 2, 3)},
    {"A dashed pen one pixel wide keeps its style", [] { return CreatePen(PS_DASH, 1, 0); }, false, PS_COSMETIC,
     PS_DASH, 1, 0},
    {"A pen width is mapped to device pixels", [] { return CreatePen(PS_SOLID, 3, 0); }, true, PS_GEOMETRIC,
     PS_SOLID, 6, 0},
    {"A wide dashed pen of CreatePen draws solid", [] { return CreatePen(PS_DOT, 4, 0); }, false, PS_GEOMETRIC,
     PS_SOLID, 4, 0},
    {"A cosmetic pen of ExtCreatePen stays one pixel wide",
     [] {
         LOGBRUSH lb{BS_SOLID, RGB(9, 9, 9), 0};
         return ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &lb, 0, nullptr);
     },
     true, PS_COSMETIC, PS_ALTERNATE, 1, RGB(9, 9, 9)},
    {"The DC pen draws in the DC pen colour", [] { return static_cast<HPEN>(GetStockObject(DC_PEN)); }, false,
     PS_COSMETIC, PS_SOLID, 0, RGB(7, 6, 5)},
};

class SelectedPens : public testing::TestWithParam<PenCase> {};

TEST_P(SelectedPens, AreWhatDrawingSees)
{
    const auto& c = GetParam();
    HDC dc = CreateCompatibleDC(nullptr);
    if (c.scaled) double_scale(dc);
    // Set for each row, but only the DC pen may pick it up; the other pens must still report their
    // own colours.
    SetDCPenColor(dc, RGB(7, 6, 5));
    HPEN pen = c.make();
    ASSERT_NE(pen, nullptr);
    HGDIOBJ old = SelectObject(dc, pen);
    auto drawn = vnx2::gdi::selected_pen(*dc_from_handle(dc));
    // The style value packs the pen type and the line style together, so each part is masked out
    // and checked separately. A PS_DOT pen of width 4 reports PS_GEOMETRIC with PS_SOLID.
    EXPECT_EQ(drawn.style & PS_TYPE_MASK, c.type);
    EXPECT_EQ(drawn.style & PS_STYLE_MASK, c.style);
    EXPECT_EQ(drawn.width, c.width);
    EXPECT_EQ(drawn.color, c.colour);
    // The pen has to leave the context before it can be deleted. For the row with the stock pen,
    // DeleteObject has nothing to free.
    SelectObject(dc, old);
    DeleteObject(pen);
    DeleteDC(dc);
}

INSTANTIATE_TEST_SUITE_P(Table, SelectedPens, testing::ValuesIn(kPens), vnx2::test::BehaviourName());

TEST(SelectedBrush, OfTheDCBrushFollowsItsColour)
{
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, GetStockObject(DC_BRUSH));
    SetDCBrushColor(dc, RGB(10, 20, 30));
    auto* context = dc_from_handle(dc);
    auto first = vnx2::gdi::selected_brush(*context);
    EXPECT_EQ(first.style, BrushDesc::Style::Solid);
    EXPECT_EQ(first.color, RGB(10, 20, 30));
    // The brush selected is still the same stock object; only the colour kept by the context
    // changes, and that alone must produce a different unique value.
    SetDCBrushColor(dc, RGB(40, 50, 60));
    auto second = vnx2::gdi::selected_brush(*context);
    EXPECT_EQ(second.color, RGB(40, 50, 60));
    EXPECT_NE(first.unique, second.unique) << "a new colour is a new brush to the engine";
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    EXPECT_EQ(vnx2::gdi::selected_brush(*context).style, BrushDesc::Style::Null);
    DeleteDC(dc);
}

TEST(SelectedBrush, OfAHatchKeepsTheHatchAndBrushOfFindsIt)
{
    HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, RGB(1, 1, 1));
    // Looks the brush up by its handle alone, without a context. The result is optional, so it is
    // asserted before it is read, and it is empty once the handle has been deleted.
    auto drawn = vnx2::gdi::brush_of(hatch);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->style, BrushDesc::Style::Hatch);
    EXPECT_EQ(drawn->hatch, HS_BDIAGONAL);
    EXPECT_EQ(drawn->color, RGB(1, 1, 1));
    DeleteObject(hatch);
    EXPECT_FALSE(vnx2::gdi::brush_of(hatch).has_value()) << "a deleted brush";
}

TEST(SelectedFont, IsRealisedAtTheDeviceHeightAndKeptWhileNothingChanges)
{
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf{};
    // A negative height asks for the character height, without internal leading. The sign has to
    // survive the mapping: -20 becomes -40 at two pixels a unit.
    lf.lfHeight = -20;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    auto* context = dc_from_handle(dc);
    auto& first = vnx2::gdi::selected_font(*context);
    // Compares addresses: with font and mapping unchanged, the second call must return the same
    // object.
    EXPECT_EQ(&vnx2::gdi::selected_font(*context), &first) << "realised once";
    EXPECT_EQ(context->realized_logfont.lfHeight, -20);
    double_scale(dc);
    // Called for its effect on realized_logfont. The reference taken before the scale changed is
    // not used again.
    vnx2::gdi::selected_font(*context);
    EXPECT_EQ(context->realized_logfont.lfHeight, -40) << "the height in device pixels";
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
}

TEST(BeginDrawing, GivesTheSurfaceTheEffectiveClipAndTheState)
{
    vnx2::test::MemoryDc mem(10, 10, 32);
    SetTextColor(mem.dc(), RGB(1, 2, 3));
    SetBkMode(mem.dc(), TRANSPARENT);
    SetROP2(mem.dc(), R2_XORPEN);
    SetBrushOrgEx(mem.dc(), 3, 4, nullptr);
    // Reaches past the 10x10 surface on purpose, so that the clip given to drawing must be cut at
    // 10 and not end at 20.
    HRGN r = CreateRectRgn(5, 5, 20, 20);
    SelectClipRgn(mem.dc(), r);
    vnx2::gdi::DrawContext d;
    // An assertion, because d.surface is dereferenced next and is filled in by this call.
    ASSERT_TRUE(vnx2::gdi::begin_drawing(mem.dc(), d));
    EXPECT_EQ(d.surface->width(), 10);
    EXPECT_EQ(d.clip.bounds(), (vnx2::raster::Rect{5, 5, 10, 10})) << "the clip region within the surface";
    EXPECT_EQ(d.state.text_color, RGB(1, 2, 3));
    EXPECT_EQ(d.state.bk_mode, TRANSPARENT);
    EXPECT_EQ(d.state.rop2, R2_XORPEN);
    EXPECT_EQ(d.state.brush_origin, (vnx2::raster::Point{3, 4}));
    // The drawing state carries the same clip_unique as the context, so a change of clip in the
    // context is visible in the state passed on.
    EXPECT_EQ(d.state.clip_unique, dc_from_handle(mem.dc())->state->clip_unique);
    DeleteObject(r);

    HDC ic = CreateICW(u"DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_FALSE(vnx2::gdi::begin_drawing(ic, d)) << "an information context does not draw";
    DeleteDC(ic);
}

}  // namespace
