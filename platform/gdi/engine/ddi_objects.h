// The driver-interface objects of one drawing call, each a public record
// (CLIPOBJ, PATHOBJ, BRUSHOBJ, XLATEOBJ, STROBJ, FONTOBJ) with the engine's
// state behind it, and the enumerations drivers run over them.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>
#include <winddi.h>
#include "brushes.h"
#include "gdi/engine/engine.h"
#include "gdi/fonts/font.h"
#include "gdi/raster/path.h"
#include "gdi/raster/region.h"

namespace vnx2::gdi::engine {

class DeviceImpl;
class EngineSurface;

inline RECTL to_rectl(const raster::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
inline raster::Rect to_rect(const RECTL& r) { return {r.left, r.top, r.right, r.bottom}; }

struct ClipObject {
    CLIPOBJ co{};
    uint32_t magic = 0;
    raster::Region region;         // what may be drawn (DC_TRIVIAL: everything within rclBounds)
    std::vector<raster::Rect> order;
    size_t next = 0;

    ClipObject();
    // Complexity from the clip and the drawing's bounds: trivial when the
    // clip holds the whole drawing, one rectangle, or complex. False when
    // nothing of the drawing is visible.
    bool set(const raster::Region& clip, const raster::Rect& drawing, uint32_t unique);
    void set_complex(const raster::Region& area, uint32_t unique);
    // The area a fall-back draws in (the region, or rclBounds when trivial).
    raster::Region area() const;
    static ClipObject* from(CLIPOBJ* co);
};
// The clip of a driver's CLIPOBJ as a region (no object: `whole`).
raster::Region clip_region_of(CLIPOBJ* co, const raster::Rect& whole);

struct PathObject {
    PATHOBJ po{};
    uint32_t magic = 0;
    raster::Path path;
    struct Batch {
        FLONG flags = 0;
        std::vector<POINTFIX> points;
    };
    std::vector<Batch> batches;
    size_t next = 0;
    // Clip-line enumeration.
    struct ClipLine {
        POINTFIX a{}, b{};
        LONG style_state = 0;
        std::vector<RUN> runs;
    };
    std::vector<ClipLine> lines;
    size_t next_line = 0, next_run = 0;

    PathObject();
    // Béziers kept only when `curves`; every figure closed when `close`.
    void set(const raster::Path& source, bool curves, bool close);
    static PathObject* from(PATHOBJ* po);
};

// A driver's realisation of one brush for one surface, kept across calls.
struct BrushRealization {
    std::vector<uint8_t> memory;
    bool tried = false;
    bool realized = false;
};

struct BrushObject {
    BRUSHOBJ bo{};
    uint32_t magic = 0;
    BrushDesc desc;
    BrushColors colors;
    EngineSurface* target = nullptr;
    std::shared_ptr<BrushRealization> realization;

    BrushObject();
    static BrushObject* from(BRUSHOBJ* bo);
};
// A brush object for a drawing call on `target` (a device surface uses its
// device's palette for iSolidColor and its realisation cache).
void setup_brush(BrushObject& out, const BrushDesc& desc, const BrushColors& colors, EngineSurface& target);

struct XlateObject {
    XLATEOBJ xo{};
    uint32_t magic = 0;
    std::vector<ULONG> table;

    XlateObject();
    void trivial();
    void set_table(std::vector<ULONG> entries);
    static XlateObject* from(XLATEOBJ* xo);
};

struct GlyphRecord;
struct FontObject {
    FONTOBJ fo{};
    uint32_t magic = 0;
    fonts::RealizedFont* font = nullptr;
    std::map<HGLYPH, std::unique_ptr<GlyphRecord>> glyphs;

    FontObject();
    ~FontObject();
    void set(fonts::RealizedFont& font, int dpi);
    // The glyph's record with bits (FO_GLYPHBITS) or path (FO_PATHS).
    GlyphRecord* glyph(HGLYPH index, ULONG mode);
    static FontObject* from(FONTOBJ* fo);
};

struct GlyphRecord {
    GLYPHDATA data{};
    std::vector<uint64_t> bits;     // a GLYPHBITS record, 8-aligned
    std::unique_ptr<PathObject> path;
};

struct StrObject {
    STROBJ so{};
    uint32_t magic = 0;
    std::vector<GLYPHPOS> positions;
    std::vector<GLYPHDEF> defs;
    bool enumerated = false;

    StrObject();
    void set(FontObject& font, std::span<const GlyphPosition> glyphs, const raster::Rect& bounds);
    static StrObject* from(STROBJ* so);
};

// Colour of an RGB on a device as its default palette states it.
ULONG device_color(const DeviceImpl* device, COLORREF color);
COLORREF color_of_device_index(const DeviceImpl* device, ULONG index);

}  // namespace vnx2::gdi::engine
