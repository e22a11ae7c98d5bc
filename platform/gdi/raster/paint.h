// Pixel operations: raster operations, brushes, span and region fills,
// bit-block transfers with stretching and colour translation, glyph masks,
// halftoning to one bit.
#pragma once
#include <cstdint>
#include <span>
#include "geometry.h"
#include "region.h"
#include "surface.h"

namespace vnx2::raster {

// ROP3 index bits: pattern 0xF0, source 0xCC, destination 0xAA.
uint32_t apply_rop3(uint8_t rop3, uint32_t dst, uint32_t src, uint32_t pat);
// A binary (pen) raster operation R2_* as the ROP3 that uses the pattern.
uint8_t rop2_to_rop3(int rop2);
bool rop3_uses_source(uint8_t rop3);
bool rop3_uses_pattern(uint8_t rop3);
bool rop3_uses_destination(uint8_t rop3);

// A brush realised for one destination format: a solid pixel value or a
// pattern surface of that format, repeated from the brush origin (pattern
// pixel ((x - origin.x) mod width, (y - origin.y) mod height)).
struct Brush {
    uint32_t solid = 0;
    const Surface* pattern = nullptr;  // null: solid
    Point origin;
};

// Fills clipped to the surface; the ROP3 should not use the source (it
// reads as 0). 32-bpp results keep the unused fourth byte 0.
void fill_spans(Surface& dst, std::span<const Span> spans, const Brush& brush, uint8_t rop3);
void fill_region(Surface& dst, const Region& area, const Brush& brush, uint8_t rop3);
void fill_rect(Surface& dst, const Rect& area, const Brush& brush, uint8_t rop3);
// The pixels fill_spans(path, rule, clip.bounds()) gives, cut to the clip
// region, painted as they are scanned (no span list).
class Path;
enum class FillRule;
void fill_path(Surface& dst, const Path& path, FillRule rule, const Region& clip, const Brush& brush, uint8_t rop3);

// How source pixels become destination pixels.
struct ColorMap {
    enum class Kind {
        Identity,    // same format, values copied
        Table,       // indexed source: table[index]
        ToMono,      // direct source to 1 bpp: stored value `match` becomes 1, others 0
        ToDirect,    // direct to direct (24 <-> 32 and 16): by colour
    };
    Kind kind = Kind::Identity;
    std::vector<uint32_t> table;
    uint32_t match = 0;
};

// Colours the destination with the source through the map, the pattern
// brush and the ROP4 (low byte: ROP3 where the mask is 1 or absent; next
// byte: where the mask is 0), clipped to `clip`. Pixels whose source (or
// mask) would lie outside it are left alone; a source sharing the
// destination's memory is read as it was before the call.
struct Blit {
    Rect dst_rect;
    const Surface* src = nullptr;
    Point src_origin;
    const ColorMap* map = nullptr;
    const Surface* mask = nullptr;     // 1 bpp
    Point mask_origin;
    const Brush* brush = nullptr;
    uint32_t rop4 = 0xCCCC;
};
void bit_blt(Surface& dst, const Blit& blit, const Region& clip);

enum class StretchMode { And, Or, Delete, Halftone };
// Scales src_rect of the source onto dst_rect (negative extents mirror),
// then as bit_blt. Each destination pixel takes the source pixel under its
// centre (source coordinates clamped to the source); And and Or fold in
// the pixels a reduction drops (1, 16, 24, 32 bpp; 4 and 8 bpp drop them).
// Halftone into 1 bpp dithers the source's brightness, averaged when
// reducing, with an 8 x 8 ordered screen anchored at halftone_origin;
// into other depths it is Delete. A swapped rectangle covers the same
// pixels as the ordered one.
struct Stretch {
    Rect dst_rect;   // may be given with right < left or bottom < top to mirror
    const Surface* src = nullptr;
    Rect src_rect;
    const ColorMap* map = nullptr;
    StretchMode mode = StretchMode::Delete;
    const Brush* brush = nullptr;
    uint32_t rop4 = 0xCCCC;
    Point halftone_origin;
};
void stretch_blt(Surface& dst, const Stretch& stretch, const Region& clip);

// Ordered-dither halftone of any source to a 1-bpp surface of the same
// size (0 black, 1 white).
void halftone_to_mono(const Surface& src, Surface& dst, Point origin);

// A glyph or any 1-bpp mask (1 = ink) drawn with a brush where it has ink.
struct Mask {
    const uint8_t* bits = nullptr;
    ptrdiff_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
};
void draw_mask(Surface& dst, Point top_left, const Mask& mask, const Brush& brush, uint8_t rop3,
               const Region& clip);

}  // namespace vnx2::raster
