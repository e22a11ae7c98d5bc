// Paths painted as they are scanned: the same pixels as their spans painted
// one by one, whatever route the painting takes (wide-pen outlines figure by
// figure when the ROP ignores the destination, the whole path otherwise);
// pattern blits without a source as brush fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdi/raster/path.h"
#include "pixel_fixtures.h"

using namespace vnx2::raster;
using namespace vnx2::raster::testing;

namespace {

// Builds paths, clip regions and brushes, paints each combination twice over equal noise and
// compares the raw bytes. The reference goes the long way: fill_spans gives the path's spans, the
// clip is intersected with them as a region, and fill_region paints the result, so no pixel is
// painted twice. Small builders feed the case tables, and the tests cross those tables in nested
// loops. Path coordinates are sixteenths of a pixel, made here from pixels: at(2, 40) is {32,
// 640}.
FixPoint at(double x, double y) { return {static_cast<int32_t>(x * 16), static_cast<int32_t>(y * 16)}; }

// The first point opens the figure and the rest extend it. An empty list adds no points, so closed
// should be true only when there are some.
Path polyline(std::initializer_list<FixPoint> pts, bool closed) {
    Path p;
    bool first = true;
    for (FixPoint q : pts) {
        if (first) p.move_to(q);
        else p.line_to(q);
        first = false;
    }
    if (closed) p.close_figure();
    return p;
}

// Leaving out dashes gives an empty list, which the cases use for solid lines. The vector is taken
// by value and moved into the pen.
GeometricPen pen(int32_t width, LineCap cap, LineJoin join, std::vector<uint32_t> dashes = {}) {
    GeometricPen p;
    p.width = width;
    p.cap = cap;
    p.join = join;
    p.dashes = std::move(dashes);
    return p;
}

Path curve(FixPoint a, FixPoint b, FixPoint c, FixPoint d) {
    Path p;
    p.move_to(a);
    p.bezier_to(b, c, d);
    return p;
}

// Copies figures one by one so that each keeps its own start and closed flag. Points are re-added
// with line_to, so this suits figures made of straight segments. A figure must hold at least one
// point, because its first is read before the count is looked at.
Path joined(std::initializer_list<Path> parts) {
    Path out;
    for (const Path& part : parts) {
        const auto& pts = part.points();
        for (const Path::Figure& f : part.figures()) {
            out.move_to(pts[f.first]);
            // Starts at 1 because move_to has already placed point 0 of the figure.
            for (size_t k = 1; k < f.count; ++k) out.line_to(pts[f.first + k]);
            if (f.closed) out.close_figure();
        }
    }
    return out;
}

struct PathCase {
    const char* behaviour;
    Path path;
    FillRule rule;
};

// The wide-pen cases pass through widen, so what gets filled is the outline of the stroke. Such
// outlines may overlap themselves, hence the winding rule for them.
std::vector<PathCase> path_cases() {
    const Path zigzag = polyline({at(2, 40), at(9, 3), at(15, 41), at(22, 5), at(30, 44), at(37, 2), at(61, 30)}, false);
    // With y growing downwards this square runs clockwise and the next one anticlockwise. They
    // share columns and rows 20 to 29, where the windings +1 and -1 add up to 0, so the winding
    // rule leaves that part unpainted.
    const Path square_cw = polyline({at(10, 10), at(30, 10), at(30, 30), at(10, 30)}, true);
    const Path square_ccw = polyline({at(20, 20), at(20, 40), at(40, 40), at(40, 20)}, true);
    // The farthest endpoints, 40000000 pixels either side, become 640000000 sixteenths. That still
    // fits int32_t, and so does the distance of 1280000000 between them.
    return {
        {"a wide line with round caps", widen(polyline({at(3, 5), at(57, 40)}, false), pen(9, LineCap::Round, LineJoin::Round)),
         FillRule::Winding},
        {"round joins along a zigzag", widen(zigzag, pen(7, LineCap::Round, LineJoin::Round)), FillRule::Winding},
        {"miter joins and square caps", widen(zigzag, pen(5, LineCap::Square, LineJoin::Miter)), FillRule::Winding},
        {"bevel joins and flat caps", widen(zigzag, pen(6, LineCap::Flat, LineJoin::Bevel)), FillRule::Winding},
        {"a dashed curve", widen(curve(at(1, 45), at(10, -20), at(50, 70), at(62, 3)), pen(4, LineCap::Round, LineJoin::Round, {6, 3})),
         FillRule::Winding},
        {"a wide curve", widen(curve(at(1, 1), at(70, 10), at(-10, 40), at(60, 46)), pen(12, LineCap::Round, LineJoin::Round)),
         FillRule::Winding},
        {"pens one and two pixels wide", joined({widen(zigzag, pen(1, LineCap::Round, LineJoin::Round)),
                                                 widen(curve(at(0, 20), at(20, 0), at(40, 48), at(64, 20)),
                                                       pen(2, LineCap::Square, LineJoin::Miter))}),
         FillRule::Winding},
        {"a closed outline", widen(polyline({at(8, 8), at(56, 12), at(30, 42)}, true), pen(8, LineCap::Flat, LineJoin::Round)),
         FillRule::Winding},
        {"a wide line far beyond the surface", widen(polyline({at(-3000000, -2000000), at(3000000, 2000050)}, false),
                                                     pen(30, LineCap::Round, LineJoin::Round)),
         FillRule::Winding},
        {"a wide line beyond the exact shortcut's range",
         widen(polyline({at(-40000000, 20), at(40000000, 25)}, false), pen(5, LineCap::Flat, LineJoin::Round)),
         FillRule::Winding},
        {"squares turning opposite ways cancel where they overlap", joined({square_cw, square_ccw}), FillRule::Winding},
        {"a star winds twice round its middle",
         polyline({at(32, 2), at(50, 46), at(4, 18), at(60, 18), at(14, 46)}, true), FillRule::Winding},
        {"a figure doubling back on itself", polyline({at(5, 5), at(40, 5), at(60, 5), at(40, 5), at(40, 30), at(5, 30)}, true),
         FillRule::Winding},
        {"the alternate rule", joined({square_cw, square_ccw, polyline({at(32, 2), at(50, 46), at(4, 18), at(60, 18), at(14, 46)}, true)}),
         FillRule::Alternate},
        {"an ellipse", ellipse_path({3, 4, 60, 45}), FillRule::Alternate},
    };
}

struct ClipCase {
    const char* name;
    Region clip;
};

std::vector<ClipCase> clip_cases() {
    // The subtraction below cuts rows 30 to 32 out of two of these bands: columns 8 to 11 of the
    // left one and 20 to 29 of the right one. Spans there have to be split within a row. The last
    // clip case starts at column 70, past the 64-column surface, so nothing may be painted for it.
    const Rect bands[] = {{0, 0, 20, 9}, {30, 0, 64, 9}, {5, 12, 60, 20}, {0, 25, 12, 40}, {20, 25, 44, 40}, {50, 44, 64, 48}};
    return {
        {"the whole surface", Region(Rect{0, 0, 64, 48})},
        {"a rectangle inside", Region(Rect{7, 6, 51, 37})},
        {"a region of bands with holes", Region::from_rects(bands).subtracted(Region(Rect{8, 30, 30, 33}))},
        {"a region beside the path's pixels", Region(Rect{70, 0, 90, 48})},
    };
}

TEST(FillPath, PaintingAsScannedMatchesTheSpansPainted) {
    // Brushes hold pointers to these surfaces, so both must outlive the paints table.
    OwnedSurface pattern1 = noise_surface(8, 8, 1, 3);
    OwnedSurface pattern8 = noise_surface(5, 3, 8, 4);
    // The table mixes ROPs that ignore the destination (0xF0, 0x0F, 0x00) with ones that read it
    // (0x5A, 0x55). The reading ones expose double painting: inverting or XORing a pixel twice
    // brings back its old value, while a second PATCOPY would go unnoticed.
    struct Paint {
        const char* name;
        int32_t bpp;
        Brush brush;
        uint8_t rop3;
    } paints[] = {
        {"black PATCOPY", 1, Brush{0}, 0xF0},
        {"white PATCOPY", 1, Brush{1}, 0xF0},
        {"BLACKNESS", 1, Brush{1}, 0x00},
        {"pattern PATCOPY", 1, Brush{0, &pattern1.surface(), {-3, 2}}, 0xF0},
        {"PATINVERT (reads the destination)", 1, Brush{0, &pattern1.surface(), {1, 1}}, 0x5A},
        {"DSTINVERT", 1, Brush{0}, 0x55},
        {"8 bpp pattern PATCOPY", 8, Brush{0, &pattern8.surface(), {0, -1}}, 0xF0},
        {"8 bpp PATINVERT", 8, Brush{0x3C}, 0x5A},
        {"32 bpp PATCOPY", 32, Brush{0x123456}, 0xF0},
        {"32 bpp NOTPATCOPY", 32, Brush{0x123456}, 0x0F},
    };
    for (const PathCase& p : path_cases())
        for (const ClipCase& c : clip_cases())
            for (const Paint& paint : paints) {
                // Noise rather than a flat colour makes stray or missing pixels show up. The copy
                // must be taken before painting, so both sides start from the same bytes.
                OwnedSurface got = noise_surface(64, 48, paint.bpp, 17);
                OwnedSurface want = got;
                fill_path(got.surface(), p.path, p.rule, c.clip, paint.brush, paint.rop3);
                // fill_spans is given only the bounding box of the clip, so the spans still run
                // across its holes. The intersection takes those out.
                const Region area =
                    Region::from_spans(fill_spans(p.path, p.rule, c.clip.bounds())).intersected(c.clip);
                fill_region(want.surface(), area, paint.brush, paint.rop3);
                ASSERT_EQ(bytes_of(got.surface()), bytes_of(want.surface()))
                    << p.behaviour << ", clipped to " << c.name << ", " << paint.name;
            }
}

// The first three fills share one surface and one comparison, so a stray pixel from any of them
// fails the test.
TEST(FillPath, EmptyPathsClipsAndSurfacesPaintNothing) {
    const Path line = widen(polyline({at(3, 5), at(57, 40)}, false), pen(9, LineCap::Round, LineJoin::Round));
    OwnedSurface dst = noise_surface(64, 48, 1, 9);
    OwnedSurface want = dst;
    // The three calls each remove one condition for painting: a path without figures, a clip
    // without rectangles, and ROP 0xAA, whose result is the destination itself.
    fill_path(dst.surface(), Path(), FillRule::Winding, Region(dst.surface().rect()), Brush{0}, 0xF0);
    fill_path(dst.surface(), line, FillRule::Winding, Region(), Brush{0}, 0xF0);
    fill_path(dst.surface(), line, FillRule::Winding, Region(dst.surface().rect()), Brush{0}, 0xAA);
    EXPECT_EQ(bytes_of(dst.surface()), bytes_of(want.surface()));
    // A surface without pixels has nothing to compare. The check is that the call returns although
    // the clip covers 64 by 48 pixels.
    OwnedSurface none(0, 0, 1);
    fill_path(none.surface(), line, FillRule::Winding, Region(Rect{0, 0, 64, 48}), Brush{0}, 0xF0);
}

TEST(BitBlt, PatternBlitsPaintEveryRopAtEveryDepthInsideTheClip) {
    // The clip reaches outside the blit's rectangle: row 0 and columns 0 and 1 are in the clip
    // only. Columns 37 to 39 of the last part lie beyond the surface.
    const Rect parts[] = {{0, 0, 9, 3}, {12, 0, 30, 3}, {4, 5, 40, 9}};
    const Region clip = Region::from_rects(parts);
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        OwnedSurface pat = noise_surface(3, 5, bpp, 8);
        // The solid value is cut to the depth, since a stored pixel cannot hold more: 0x5A3C96
        // becomes 6 at 4 bpp and 0x3C96 at 16 bpp.
        const Brush brushes[] = {Brush{0, &pat.surface(), {-1, 2}}, Brush{0x5A3C96 & value_mask(bpp)}};
        for (const Brush& brush : brushes)
            for (int rop = 0; rop < 256; ++rop) {
                const uint8_t r = static_cast<uint8_t>(rop);
                // The blit has no source surface, so ROPs that read one are left out. The 16 that
                // depend on pattern and destination alone remain.
                if (rop3_uses_source(r)) continue;
                OwnedSurface dst = noise_surface(37, 10, bpp, 6);
                OwnedSurface want = dst;
                Blit b;
                b.dst_rect = {2, 1, 35, 10};
                b.brush = &brush;
                // The same ROP goes into both low bytes, so 0x5A becomes 0x5A5A. Widening to
                // uint32_t comes first, then the shift, then the OR.
                b.rop4 = uint32_t{r} << 8 | r;
                bit_blt(dst.surface(), b, clip);
                // The model takes no source, and its predicate limits it to the clip, while
                // b.dst_rect limits it to the blit.
                model_rop(want.surface(), b.dst_rect, &brush, r, {},
                          [&](int32_t x, int32_t y) { return clip.contains({x, y}); });
                ASSERT_EQ(bytes_of(dst.surface()), bytes_of(want.surface())) << "bpp " << bpp << " rop " << rop;
            }
    }
}

}  // namespace
