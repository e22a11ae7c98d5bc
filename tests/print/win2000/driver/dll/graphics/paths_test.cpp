// The path hooks with the graphics engine's own path, clip and line
// attribute objects: MIX codes, clip kinds, rectangles recognised, the
// complex-clip runs, dashes, the compatibility bits, long lines and turned
// pages, each checked on the sheet the render engine stand-in draws.
#include <climits>
#include <vector>

#include "drawing_hooks.h"
#include "gdi/engine/ddi_objects.h"
#include "path_drawing.h"
#include "raster_geometry.h"
#include "raster_geometry_fixture.h"

namespace {

using geomtest::Raster;
using geomtest::Sheet;
using geomtest::SheetShape;
using vnx2::gdi::engine::ClipObject;
using vnx2::gdi::engine::PathObject;
using Points = std::vector<POINTL>;
namespace raster = vnx2::raster;

// The low byte of a MIX is the foreground code and the next byte the background code. These
// constants set both alike, so the result doesn't depend on which of the two a hook applies.
constexpr MIX kCopyPen = R2_COPYPEN | (R2_COPYPEN << 8);
constexpr MIX kXorPen = R2_XORPEN | (R2_XORPEN << 8);
constexpr MIX kNot = R2_NOT | (R2_NOT << 8);

// The device surface as a hook sees it; the engine looks behind the record
// for its own, so the record comes with room after it.
struct Surface {
    explicit Surface(Sheet& sheet, LONG width, LONG height)
    {
        // The hooks reach the device through this handle, so the sheet must outlive the surface.
        so.dhpdev = reinterpret_cast<DHPDEV>(sheet.device);
        so.sizlBitmap = {width, height};
        so.iBitmapFormat = BMF_1BPP;
    }
    // The record has to stay directly in front of the spare bytes; reordering these two members
    // would take away the room behind it.
    SURFOBJ so{};
    BYTE room[256]{};
};

// A path of figures in whole pixels, each closed when `close`.
struct Path {
    Path(const std::vector<Points>& figures, bool close)
    {
        raster::Path p;
        for (const Points& f : figures) {
            for (size_t i = 0; i < f.size(); ++i) {
                // Path coordinates carry four fraction bits, so pixel 10 is stored as 160.
                raster::FixPoint q{f[i].x * 16, f[i].y * 16};
                if (i == 0)
                    p.move_to(q);
                else
                    p.line_to(q);
            }
            if (close) p.close_figure();
        }
        object.set(p, false, close);
    }
    // The pointer leads into this object, so it is valid only as long as the Path lives.
    PATHOBJ* get() { return &object.po; }
    PathObject object;
};

// A clip object of one kind over `rects` (page coordinates).
struct Clip {
    Clip(BYTE complexity, const std::vector<RECTL>& rects, ULONG unique = 1)
    {
        raster::Region region;
        // The union merges rectangles that overlap or touch, so a test that counts rectangles must
        // keep its own apart.
        for (const RECTL& r : rects) region = region.united(raster::Region(raster::Rect{r.left, r.top, r.right, r.bottom}));
        object.set_complex(region, unique);
        // Set after the region, so that the hooks see the requested kind whatever set_complex
        // chose. This lets one region be presented as trivial, rectangular or complex.
        object.co.iDComplexity = complexity;
    }
    CLIPOBJ* get() { return &object.co; }
    ClipObject object;
};

// A solid brush as the engine hands it (the colour already a device colour).
BRUSHOBJ Solid(ULONG color)
{
    // Zeroing the rest leaves no realized pattern behind the brush, only the solid colour.
    BRUSHOBJ b{};
    b.iSolidColor = color;
    return b;
}

bool NothingAppended(const Sheet& sheet)
{
    // A band without commands has a null list, so this finds commands even when they would leave
    // no visible ink.
    for (WORD b = 0; b < sheet.bands(); ++b)
        if (sheet.list(b)) return false;
    return true;
}

// The pixel vector starts zeroed, which is a page without ink.
Raster Blank(LONG width, LONG rows) { return {width, rows, std::vector<BYTE>(static_cast<size_t>(width) * rows)}; }
void Put(Raster& r, LONG x, LONG y)
{
    // Points outside the raster are dropped, so expected shapes may run over the edge.
    if (x >= 0 && y >= 0 && x < r.width && y < r.rows) r.pixels[static_cast<size_t>(y) * r.width + x] = 1;
}
// Turns a page by a quarter: the pixel at (x, y) goes to (y, width - 1 - x), and width and height
// change places. On a page 48 wide, (2, 3) lands at (3, 45).
Raster Turned(const Raster& flat)
{
    Raster out = Blank(flat.rows, flat.width);
    for (LONG y = 0; y < flat.rows; ++y)
        for (LONG x = 0; x < flat.width; ++x)
            if (flat.at(x, y)) Put(out, y, flat.width - 1 - x);
    return out;
}

// ---- the shared helpers ----

TEST(PathDrawing, EveryMixCodeBecomesItsRop3ForegroundAndBackground)
{
    // Indexed by the R2 code, which starts at 1, so entry 0 is only padding. The code minus one is
    // four bits; each pair of them repeated makes one nibble. For R2_XORPEN, 7 - 1 = 0110, so 01
    // 01 and 10 10 give 0x5A.
    const BYTE expected[17] = {0, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                               0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
    // One half of the MIX varies while the other keeps a fixed code, so swapped halves would show:
    // R2_NOP must give 0xAA in the high byte and R2_COPYPEN 0xF0 in the low one.
    for (MIX r2 = R2_BLACK; r2 <= R2_WHITE; ++r2) {
        EXPECT_EQ(MixToRop(r2 | (R2_NOP << 8)), 0xAA00 | expected[r2]) << "foreground R2 " << r2;
        EXPECT_EQ(MixToRop(R2_COPYPEN | (r2 << 8)), (expected[r2] << 8) | 0xF0) << "background R2 " << r2;
    }
}

TEST(PathDrawing, ClipKindsAndTheBoundsOfOneRectangle)
{
    struct Case {
        const char* name;
        BYTE complexity;
        BYTE kind;
    } cases[] = {
        {"trivial", DC_TRIVIAL, CLIP_KIND_TRIVIAL},
        {"one rectangle", DC_RECT, CLIP_KIND_RECT},
        {"complex", DC_COMPLEX, CLIP_KIND_COMPLEX},
        {"unknown", 2, CLIP_KIND_OTHER},
    };
    for (const Case& c : cases) {
        CLIPOBJ clip{};
        clip.iDComplexity = c.complexity;
        clip.rclBounds = {1, 2, 3, 4};
        RECTL bounds{};
        EXPECT_EQ(GetClipKind(&clip, &bounds), c.kind) << c.name;
        // The bounds are written for a single rectangle only; for the other kinds the caller's
        // structure keeps its zero.
        EXPECT_EQ(bounds.right, c.kind == CLIP_KIND_RECT ? 3 : 0) << c.name;
    }
    // No clip object counts as trivial, and a null bounds pointer is accepted along with it.
    EXPECT_EQ(GetClipKind(nullptr, nullptr), CLIP_KIND_TRIVIAL);
}

TEST(PathDrawing, ClipRectanglesComeTopDownInBatchesUntilTheVisitFails)
{
    std::vector<RECTL> rects;
    // The rectangles are one row high with an empty row between them and alternate between two
    // columns, so the region can't merge any: number 3 is (10, 6)-(15, 7), and all 40 survive.
    for (LONG i = 0; i < 40; ++i) rects.push_back({i % 2 * 10, i * 2, i % 2 * 10 + 5, i * 2 + 1});
    Clip clip(DC_COMPLEX, rects);
    std::vector<LONG> tops;
    EXPECT_TRUE(ForEachClipRect(clip.get(), [&](const RECTL& r) {
        tops.push_back(r.top);
        return TRUE;
    }));
    ASSERT_EQ(tops.size(), 40u);
    for (size_t i = 1; i < tops.size(); ++i) EXPECT_LT(tops[i - 1], tops[i]);
    int visits = 0;
    // The visitor returns FALSE on its 20th call. Exactly 20 visits then prove that the walk stops
    // at once and passes the failure on.
    EXPECT_FALSE(ForEachClipRect(clip.get(), [&](const RECTL&) { return ++visits < 20 ? TRUE : FALSE; }));
    EXPECT_EQ(visits, 20);
}

// ---- the hooks ----

TEST(PathDrawing, AnEmptyPathSucceedsAndDrawsNothing)
{
    Sheet sheet;
    Surface surface(sheet, 64, 64);
    Path empty({}, false);
    BRUSHOBJ brush = Solid(0);
    LINEATTRS attrs{};
    EXPECT_TRUE(DrvStrokePath(&surface.so, empty.get(), nullptr, nullptr, &brush, nullptr, &attrs, kCopyPen));
    EXPECT_TRUE(DrvFillPath(&surface.so, empty.get(), nullptr, &brush, nullptr, kCopyPen, FP_ALTERNATEMODE));
    EXPECT_TRUE(DrvStrokeAndFillPath(&surface.so, empty.get(), nullptr, nullptr, &brush, &attrs, &brush, nullptr,
                                     kCopyPen, FP_WINDINGMODE));
    // Checks the command lists and not the ink, since success with a needless command would leave
    // the page looking just as empty.
    EXPECT_TRUE(NothingAppended(sheet));
}

TEST(PathDrawing, HooksRefuseASurfaceThatIsNotTheDevice)
{
    Sheet sheet;
    Surface surface(sheet, 64, 64);
    surface.so.dhpdev = nullptr;
    Path square({{{1, 1}, {9, 1}, {9, 9}, {1, 9}}}, true);
    BRUSHOBJ brush = Solid(0);
    SetLastError(0);
    EXPECT_FALSE(DrvFillPath(&surface.so, square.get(), nullptr, &brush, nullptr, kCopyPen, FP_ALTERNATEMODE));
    EXPECT_FALSE(DrvPaint(&surface.so, nullptr, &brush, nullptr, kCopyPen));
    EXPECT_FALSE(DrvStrokePath(nullptr, square.get(), nullptr, nullptr, &brush, nullptr, nullptr, kCopyPen));
    // The refusals leave the last error alone, both for a surface without a device and for no
    // surface at all.
    EXPECT_EQ(GetLastError(), 0u);
}

TEST(PathDrawing, AxisAlignedRectanglesBecomeOneRectangleCommandPerBand)
{
    struct Case {
        const char* name;
        Points points;
        bool close;
        bool rectangle;
    } cases[] = {
        {"horizontal first edge", {{10, 10}, {40, 10}, {40, 40}, {10, 40}}, true, true},
        {"vertical first edge", {{10, 10}, {10, 40}, {40, 40}, {40, 10}}, true, true},
        {"drawn from the far corner", {{40, 40}, {10, 40}, {10, 10}, {40, 10}}, true, true},
        {"five points not back at the start", {{10, 10}, {40, 10}, {40, 40}, {10, 40}, {10, 11}}, false, false},
    };
    for (const Case& c : cases) {
        Sheet sheet;
        Surface surface(sheet, 64, 64);
        Path path({c.points}, c.close);
        BRUSHOBJ brush = Solid(0);
        ASSERT_TRUE(DrvFillPath(&surface.so, path.get(), nullptr, &brush, nullptr, kCopyPen, FP_ALTERNATEMODE))
            << c.name;
        int rects = 0, spans = 0;
        for (WORD b = 0; b < sheet.bands(); ++b) {
            // A rectangle may be written in either of two command forms, so both are counted
            // together.
            rects += sheet.count(b, OP_RECT8) + sheet.count(b, OP_RECT16);
            spans += sheet.count(b, OP_SPAN) + sheet.count(b, OP_SPAN_BY);
        }
        EXPECT_EQ(rects, c.rectangle ? 3 : 0) << c.name;  // rows 10-39 lie in bands 0, 1 and 2
        EXPECT_EQ(spans > 0, !c.rectangle) << c.name;
        // The five-point figure ends on its own left edge and covers the same square as the
        // others. Its pixels therefore must match too, though it is drawn with spans. Column 40
        // and row 40 stay white because a fill leaves out its right and bottom edges.
        Raster r = sheet.render();
        EXPECT_TRUE(r.at(10, 12) && r.at(39, 39) && !r.at(40, 20) && !r.at(20, 40)) << c.name;
    }
}

TEST(PathDrawing, ARectangleOutlineIsFramedWithItsFarCornerInside)
{
    Sheet sheet;
    Surface surface(sheet, 64, 64);
    Path outline({{{5, 5}, {20, 5}, {20, 12}, {5, 12}}}, true);
    BRUSHOBJ pen = Solid(0);
    LINEATTRS attrs{};
    // Inverting exposes double drawing: a corner covered by two sides would turn white again and
    // bring the count below 44.
    ASSERT_TRUE(DrvStrokePath(&surface.so, outline.get(), nullptr, nullptr, &pen, nullptr, &attrs, kNot));
    Raster r = sheet.render();
    EXPECT_EQ(r.ink(), 2 * 16 + 2 * 6);  // every border pixel once, even when inverting
    EXPECT_TRUE(r.at(20, 12) && r.at(5, 5) && !r.at(6, 6));
}

TEST(PathDrawing, ComplexClipsAreRefusedForFillsAndDrawnAsTheEnginesRunsForStrokes)
{
    Sheet sheet;
    Surface surface(sheet, 64, 64);
    // The two rectangles leave columns 2 and 3 uncovered, which splits the sloping line below into
    // two runs.
    Clip clip(DC_COMPLEX, {{0, 0, 2, 10}, {4, 0, 20, 10}});
    BRUSHOBJ brush = Solid(0);
    Path square({{{1, 1}, {9, 1}, {9, 9}, {1, 9}}}, true);
    EXPECT_FALSE(DrvFillPath(&surface.so, square.get(), clip.get(), &brush, nullptr, kCopyPen, FP_ALTERNATEMODE));
    EXPECT_FALSE(DrvStrokeAndFillPath(&surface.so, square.get(), clip.get(), nullptr, &brush, nullptr, &brush,
                                      nullptr, kCopyPen, FP_ALTERNATEMODE));
    // Pixel i of (0,0)-(8,4) lies at y = i / 2, halves toward the start; the
    // engine leaves out the last pixel and the gap at x = 2..3.
    Path line({{{0, 0}, {8, 4}}}, false);
    LINEATTRS attrs{};
    ASSERT_TRUE(DrvStrokePath(&surface.so, line.get(), clip.get(), nullptr, &brush, nullptr, &attrs, kCopyPen));
    // The refused fills used this same sheet, so any command they had left behind would show up in
    // the comparison.
    Raster r = sheet.render();
    Raster expected = Blank(64, 64);
    // Pixel 5 lies at y = 2.5 and goes to row 2, and pixel 7 at 3.5 goes to row 3. Pixels 2 and 3
    // fall into the gap, and pixel 8 is the end point.
    for (POINTL p : Points{{0, 0}, {1, 0}, {4, 2}, {5, 2}, {6, 3}, {7, 3}}) Put(expected, p.x, p.y);
    EXPECT_EQ(r, expected) << r.picture();
}

TEST(PathDrawing, DrvPaintFillsEveryClipRectangle)
{
    struct Case {
        const char* name;
        BYTE complexity;
        std::vector<RECTL> rects;
        LONG ink;
    } cases[] = {
        {"one rectangle: its bounds", DC_RECT, {{2, 3, 12, 8}}, 50},
        {"trivial: enumerated like a complex clip", DC_TRIVIAL, {{0, 0, 64, 64}}, 64 * 64},
        {"complex", DC_COMPLEX, {{0, 0, 4, 4}, {10, 20, 20, 40}, {30, 5, 31, 60}}, 16 + 200 + 55},
    };
    for (const Case& c : cases) {
        Sheet sheet;
        Surface surface(sheet, 64, 64);
        Clip clip(c.complexity, c.rects);
        BRUSHOBJ brush = Solid(0);
        ASSERT_TRUE(DrvPaint(&surface.so, clip.get(), &brush, nullptr, kCopyPen)) << c.name;
        EXPECT_EQ(sheet.render().ink(), c.ink) << c.name;
    }
    Sheet sheet;
    Surface surface(sheet, 64, 64);
    BRUSHOBJ brush = Solid(0);
    // Without a clip object there is no area to fill, so the call succeeds and leaves the bands
    // empty.
    EXPECT_TRUE(DrvPaint(&surface.so, nullptr, &brush, nullptr, kCopyPen));
    EXPECT_TRUE(NothingAppended(sheet));
    // A complexity that is none of the known kinds fails, where a missing clip succeeds.
    CLIPOBJ odd{};
    odd.iDComplexity = 2;
    EXPECT_FALSE(DrvPaint(&surface.so, &odd, &brush, nullptr, kCopyPen));
}

TEST(PathDrawing, CompatibilityBitsRefuseNonRectangularFillsOnly)
{
    const Points triangle{{5, 5}, {40, 5}, {20, 40}};
    const Points rectangle{{5, 5}, {40, 5}, {40, 40}, {5, 40}};
    struct Case {
        const char* name;
        // As the cases show, 0x800 acts when there is no clip or a trivial one, and 0x2000000 when
        // the clip is one rectangle. Neither stops a path that is itself a rectangle.
        DWORD flags;
        BYTE complexity;  // 0xFF: no clip object
        const Points* shape;
        BOOL result;
    } cases[] = {
        {"0x800, no clip, triangle", 0x800, 0xFF, &triangle, FALSE},
        {"0x800, trivial clip, triangle", 0x800, DC_TRIVIAL, &triangle, FALSE},
        {"0x800, no clip, rectangle", 0x800, 0xFF, &rectangle, TRUE},
        {"0x800, one clip rectangle, triangle", 0x800, DC_RECT, &triangle, TRUE},
        {"0x2000000, one clip rectangle, triangle", 0x2000000, DC_RECT, &triangle, FALSE},
        {"0x2000000, one clip rectangle, rectangle", 0x2000000, DC_RECT, &rectangle, TRUE},
        {"0x2000000, no clip, triangle", 0x2000000, 0xFF, &triangle, TRUE},
    };
    for (const Case& c : cases) {
        Sheet sheet;
        sheet.device->CompatFlags = c.flags;
        Surface surface(sheet, 64, 64);
        // Built even when the case wants no clip; the call below then passes null in its place.
        Clip clip(c.complexity == 0xFF ? DC_TRIVIAL : c.complexity, {{0, 0, 64, 64}});
        Path path({*c.shape}, true);
        BRUSHOBJ brush = Solid(0);
        BOOL result = DrvFillPath(&surface.so, path.get(), c.complexity == 0xFF ? nullptr : clip.get(), &brush,
                                  nullptr, kCopyPen, FP_ALTERNATEMODE);
        EXPECT_EQ(result, c.result) << c.name;
        // A refused fill must leave the page blank, with no part of the shape already drawn.
        EXPECT_EQ(sheet.render().ink() > 0, c.result != FALSE) << c.name;
    }
}

// An XOR fill followed by a copy fill under the same clip prints the copy
// black with compatibility bit 0x8000000.
TEST(PathDrawing, ACopyFillRepeatingAnXorFillPrintsBlack)
{
    struct Case {
        const char* name;
        DWORD flags;
        // The number given to the clip object stands for its identity. Both clips cover the same
        // rectangle, so a differing number alone is enough to end the repeat.
        ULONG secondClipId;
        MIX firstMix;
        bool black;
    } cases[] = {
        {"repeat under the same clip", 0x8000000, 7, kXorPen, true},
        {"without the bit", 0, 7, kXorPen, false},
        {"another clip", 0x8000000, 8, kXorPen, false},
        {"the first fill not XOR", 0x8000000, 7, kCopyPen, false},
    };
    for (const Case& c : cases) {
        Sheet sheet;
        sheet.device->CompatFlags = c.flags;
        Surface surface(sheet, 64, 64);
        Clip first(DC_RECT, {{0, 0, 64, 64}}, 7), second(DC_RECT, {{0, 0, 64, 64}}, c.secondClipId);
        // A copy fill with white normally leaves no ink, so a black pixel can only come from the
        // repeat rule.
        BRUSHOBJ white = Solid(0xFFFFFF);
        // The triangles don't overlap, so the pixel tested at (45, 10) belongs to the second fill
        // alone and the XOR fill can't have darkened it.
        Path left({{{2, 2}, {20, 2}, {10, 30}}}, true), right({{{30, 2}, {60, 2}, {45, 30}}}, true);
        ASSERT_TRUE(DrvFillPath(&surface.so, left.get(), first.get(), &white, nullptr, c.firstMix, FP_ALTERNATEMODE));
        ASSERT_TRUE(DrvFillPath(&surface.so, right.get(), second.get(), &white, nullptr, kCopyPen, FP_ALTERNATEMODE));
        EXPECT_EQ(sheet.render().at(45, 10), c.black) << c.name;
        // Whatever the outcome, the second fill leaves the state cleared, so a third fill wouldn't
        // count as a repeat of the first.
        EXPECT_EQ(sheet.device->FillRepeat, 0u) << c.name;
    }
}

// Dashes 3 on, 2 off: a dash that reaches a vertex goes on along the next
// segment, and every later dash keeps the period of the whole polyline.
TEST(PathDrawing, ADashCrossingAVertexKeepsThePeriod)
{
    Sheet sheet;
    Surface surface(sheet, 64, 64);
    Path path({{{0, 10}, {10, 10}, {10, 30}}}, false);
    FLOAT_LONG style[2];
    // The lengths go in as integers, in pixels. The attributes keep a pointer to this array, so it
    // has to live until the stroke returns.
    style[0].l = 3;
    style[1].l = 2;
    LINEATTRS attrs{};
    attrs.fl = LA_STYLED;
    attrs.cstyle = 2;
    attrs.pstyle = style;
    BRUSHOBJ pen = Solid(0);
    ASSERT_TRUE(DrvStrokePath(&surface.so, path.get(), nullptr, nullptr, &pen, nullptr, &attrs, kCopyPen));
    Raster expected = Blank(64, 64);
    // Ten steps across and twenty down make pixels 0 to 30, end point included as no clip is
    // given. Past the vertex, pixel i lies in row i. The dash of pixels 10 to 12 starts on the
    // vertex and goes on to (10, 11) and (10, 12).
    for (LONG i = 0; i <= 30; ++i) {
        if (i % 5 >= 3) continue;  // pixel i of the polyline
        if (i <= 10)
            Put(expected, i, 10);
        else
            Put(expected, 10, i);
    }
    Raster r = sheet.render();
    EXPECT_EQ(r, expected) << r.picture();
}

// Under a complex clip each visible run starts its dashes where the style
// stands at that pixel, so the dashes line up with the unclipped line's.
TEST(PathDrawing, DashesUnderAComplexClipKeepThePhaseOfTheWholeLine)
{
    Sheet sheet;
    Surface surface(sheet, 64, 64);
    // Columns 10 to 16 are hidden. The second run starts at 17, where 17 % 5 = 2 is the last pixel
    // of a dash, so only that pixel is drawn before the gap at 18 and 19. A restarted pattern
    // would draw all three.
    Clip clip(DC_COMPLEX, {{0, 0, 10, 64}, {17, 0, 64, 64}});
    Path path({{{0, 5}, {40, 5}}}, false);
    FLOAT_LONG style[2];
    style[0].l = 3;
    style[1].l = 2;
    LINEATTRS attrs{};
    attrs.fl = LA_STYLED;
    attrs.cstyle = 2;
    attrs.pstyle = style;
    BRUSHOBJ pen = Solid(0);
    ASSERT_TRUE(DrvStrokePath(&surface.so, path.get(), clip.get(), nullptr, &pen, nullptr, &attrs, kCopyPen));
    Raster expected = Blank(64, 64);
    for (LONG x = 0; x < 40; ++x)  // the engine's runs leave the last pixel out
        if (x % 5 < 3 && (x < 10 || x >= 17)) Put(expected, x, 5);
    Raster r = sheet.render();
    EXPECT_EQ(r, expected) << r.picture();
}

// A line reaching millions of pixels past the page lands where the exact
// line crosses the page, clipped by rectangle and by the engine's runs.
TEST(PathDrawing, ALineFromFarOffThePageStaysOnTheExactLine)
{
    for (BYTE complexity : {BYTE{DC_RECT}, BYTE{DC_COMPLEX}}) {
        Sheet sheet;
        Surface surface(sheet, 64, 64);
        // The complex clip is L-shaped, so that it really takes more than one rectangle; the
        // line's visible part lies within its upper one.
        Clip clip(complexity, complexity == DC_RECT ? std::vector<RECTL>{{0, 0, 64, 64}}
                                                    : std::vector<RECTL>{{0, 0, 64, 32}, {0, 32, 40, 64}});
        Path line({{{-3000000, -2000000}, {60, 30}}}, false);
        BRUSHOBJ pen = Solid(0);
        LINEATTRS attrs{};
        ASSERT_TRUE(DrvStrokePath(&surface.so, line.get(), clip.get(), nullptr, &pen, nullptr, &attrs, kCopyPen));
        Raster r = sheet.render();
        // Without a lower limit an empty page would pass the loop below, which looks only at inked
        // pixels. The line crosses the top edge near x = 15 and ends at x = 60, so about 45 pixels
        // are expected.
        EXPECT_GT(r.ink(), 30) << int(complexity);
        for (LONG y = 0; y < 64; ++y)
            for (LONG x = 0; x < 64; ++x) {
                if (!r.at(x, y)) continue;
                // y = -2000000 + 2000030 (x + 3000000) / 3000060, within a pixel.
                long long num = -2000000LL * 3000060 + 2000030LL * (x + 3000000LL) - y * 3000060LL;
                // The equation is multiplied by 3000060 to stay in whole numbers, so one pixel of
                // height equals that figure. The end point (60, 30) gives exactly 0. The products
                // reach about 6 * 10^12 and need 64 bits.
                EXPECT_LE(num < 0 ? -num : num, 3000060LL) << "pixel " << x << "," << y;
            }
    }
}

// On a turned page the complex-clip runs, the fill copy of a stroke-and-fill
// and the stroke all land as the unturned page turned.
TEST(PathDrawing, TurnedPagesTurnClipRunsAndStrokeAndFillAlike)
{
    const LONG pw = 48, ph = 40;
    SheetShape flat{.width = pw, .rows = ph, .bandHeight = 9, .pageWidth = pw, .pageHeight = ph};
    // Only the sheet's own width and rows change places; the page keeps its size, since the hooks
    // get the same page coordinates in both runs. The band heights 9 and 11 also make the bands
    // cut the drawing at different places.
    SheetShape turned{.width = ph, .rows = pw, .bandHeight = 11, .pageWidth = pw, .pageHeight = ph, .turned = true};
    auto draw = [&](Sheet& sheet) {
        Surface surface(sheet, pw, ph);
        // The line leaves this region at x = 30, where it is still above row 20, and comes back at
        // x = 35, so two separate runs have to be turned.
        Clip complex(DC_COMPLEX, {{0, 0, 30, 20}, {0, 20, 48, 40}});
        Clip rect(DC_RECT, {{1, 1, 47, 39}});
        BRUSHOBJ black = Solid(0);
        LINEATTRS attrs{};
        // Odd major lengths: no pixel rounds a half, so turning is exact.
        Path line({{{2, 3}, {47, 26}}}, false);
        EXPECT_TRUE(DrvStrokePath(&surface.so, line.get(), complex.get(), nullptr, &black, nullptr, &attrs, kNot));
        // An L-shape, so that neither the fill nor the outline can be handled as a plain
        // rectangle. Under R2_NOT a pixel covered by both would be inverted twice, so a fill
        // displaced against its outline changes the picture.
        Path shape({{{5, 25}, {20, 25}, {20, 30}, {12, 30}, {12, 38}, {5, 38}}}, true);
        EXPECT_TRUE(DrvStrokeAndFillPath(&surface.so, shape.get(), rect.get(), nullptr, &black, &attrs, &black,
                                         nullptr, kNot, FP_ALTERNATEMODE));
    };
    Sheet a(flat), b(turned);
    draw(a);
    draw(b);
    Raster ra = a.render(), rb = b.render();
    // Two blank pages would also compare equal, so the flat page must first be shown to hold a
    // real drawing.
    EXPECT_GT(ra.ink(), 40);
    EXPECT_EQ(rb, Turned(ra)) << "flat\n" << ra.picture() << "turned\n" << rb.picture();
}

}  // namespace
