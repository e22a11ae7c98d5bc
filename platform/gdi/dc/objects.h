// The process's table of GDI objects: pens, brushes, fonts, palettes,
// bitmaps, regions and device contexts behind 32-bit handles. Handles carry
// a generation so that a freed slot does not answer for its old handle, and
// freed slots are reused oldest first.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include <windows.h>
#include "device_context.h"
#include "gdi/engine/engine.h"
#include "gdi/raster/region.h"

namespace vnx2::gdi {

class GdiObject {
public:
    explicit GdiObject(DWORD type) : type_(type) {}
    virtual ~GdiObject() = default;
    DWORD type() const { return type_; }
    // A serial number that is never repeated (brush and surface identities).
    uint64_t serial() const { return serial_; }

    bool stock = false;
    // Selections in contexts and in their saved states; while any remain a
    // deleted pen, brush, font or palette stays alive, a bitmap refuses deletion.
    int selections = 0;
    bool delete_pending = false;
    HGDIOBJ handle = nullptr;

private:
    DWORD type_;
    uint64_t serial_ = next_serial();
    static uint64_t next_serial();
};

struct PenObject : GdiObject {
    PenObject(bool extended) : GdiObject(extended ? OBJ_EXTPEN : OBJ_PEN) {}
    DWORD style = PS_SOLID;          // full style (type, style, caps, joins)
    int32_t width = 0;               // logical units
    LOGBRUSH brush{BS_SOLID, 0, 0};  // colour and brush of the pen
    std::vector<DWORD> user_style;
    engine::BrushDesc engine_brush;    // for geometric pens
    bool dc_pen = false;             // the DC_PEN stock object
};

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(OBJ_BRUSH) {}
    LOGBRUSH logbrush{BS_SOLID, 0, 0};
    engine::BrushDesc engine_brush;   // as drawing calls hand it to the engine
    bool dc_brush = false;           // the DC_BRUSH stock object
};

struct FontObject : GdiObject {
    FontObject() : GdiObject(OBJ_FONT) {}
    LOGFONTW logfont{};
};

struct PaletteObject : GdiObject {
    PaletteObject() : GdiObject(OBJ_PAL) {}
    std::vector<PALETTEENTRY> entries;
    std::vector<uint32_t> colours;   // 0x00RRGGBB, as surfaces keep them
    void update_colours();
};

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(OBJ_BITMAP) {}
    std::shared_ptr<engine::Surface> surface;
    DeviceContext* selected_in = nullptr;   // the one memory context holding it
    // DIB sections: the caller's bits and their header.
    bool dib = false;
    std::shared_ptr<uint8_t[]> dib_bits;
    BITMAPINFOHEADER dib_header{};
    DWORD bitfields[3]{};
    HANDLE section = nullptr;
    DWORD section_offset = 0;
    raster::Surface* pixels() const { return surface ? surface->pixels() : nullptr; }
};

struct RegionObject : GdiObject {
    RegionObject() : GdiObject(OBJ_REGION) {}
    raster::Region region;
};

struct DcObject : GdiObject {
    DcObject() : GdiObject(OBJ_DC) {}
    DeviceContext dc;
};

// Inserts an object; its handle, or null with ERROR_NOT_ENOUGH_MEMORY.
HGDIOBJ insert_object(std::shared_ptr<GdiObject> object);
// The live object of a handle; null with ERROR_INVALID_HANDLE.
std::shared_ptr<GdiObject> lookup_object(HGDIOBJ handle);
// The object if it is of one of the types; null with ERROR_INVALID_HANDLE.
template <class T>
std::shared_ptr<T> lookup_as(HGDIOBJ handle, DWORD type, DWORD other_type = 0) {
    auto object = lookup_object(handle);
    if (!object) return nullptr;
    if (object->type() != type && (other_type == 0 || object->type() != other_type)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}
// Removes a handle from the table (the object lives on while referenced).
void remove_object(HGDIOBJ handle);

// Selection bookkeeping: a context (or a saved state) takes and releases
// its hold on an object; the last release of a deleted object frees it.
void retain_selection(HGDIOBJ handle, DeviceContext* dc);
void release_selection(HGDIOBJ handle, DeviceContext* dc);

// Stock objects by index (0..DC_PEN), and the 1x1 monochrome bitmap every
// new memory context starts with.
HGDIOBJ stock_object(int index);
HBITMAP default_bitmap();

// Colours: 0x00BBGGRR COLORREF <-> 0x00RRGGBB surface colours, palette
// look-ups and stored pixel values of a surface format.
inline uint32_t rgb_of(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF colorref_of(uint32_t rgb) { return rgb_of(rgb); }
const std::vector<uint32_t>& default_palette(int bpp);   // 1, 4 and 8 bpp
const std::vector<PALETTEENTRY>& default_system_palette(); // DEFAULT_PALETTE
uint32_t nearest_index(const std::vector<uint32_t>& palette, uint32_t rgb);
uint32_t pixel_of_rgb(const raster::Surface& surface, uint32_t rgb);
uint32_t rgb_of_pixel(const raster::Surface& surface, uint32_t value);
// A COLORREF of any kind (RGB, PALETTEINDEX, PALETTERGB) as 0x00RRGGBB.
uint32_t resolve_colour(const DeviceContext* dc, COLORREF colour);

// Regions: the type a region reports.
inline int region_type(const raster::Region& r) {
    return r.empty() ? NULLREGION : r.is_rect() ? SIMPLEREGION : COMPLEXREGION;
}

// Context internals shared by the dc core's files.
bool select_bitmap(DeviceContext& dc, HBITMAP bitmap, HBITMAP* previous);
void bump_clip(DeviceContext& dc);
raster::Rect surface_rect(const DeviceContext& dc);
raster::Region effective_clip(const DeviceContext& dc);
// A logical region (FillRgn and friends take logical ones) in device space.
raster::Region region_to_device(const DeviceContext& dc, const raster::Region& logical);
// The DC's drawing state for the engine.
engine::DrawState draw_state(const DeviceContext& dc);

// The reference device of memory contexts made without one: the screen.
const engine::DeviceCaps& display_caps();

// A bitmap object for a new surface; its handle or null.
HBITMAP insert_bitmap(std::shared_ptr<engine::Surface> surface);

// Brushes from their logical record (CreateBrushIndirect and the stock
// brushes); null with a last error.
std::shared_ptr<BrushObject> make_brush(const LOGBRUSH& logbrush);
// A copy of a surface's pixels (pattern brushes keep their own).
std::shared_ptr<engine::Surface> copy_surface(engine::Surface& source);
// An engine bitmap of a packed or separate DIB (header, colour table and
// bits), converted to a format surfaces keep; null with a last error.
std::shared_ptr<engine::Surface> surface_from_dib(const BITMAPINFO* info, const void* bits, UINT usage,
                                                  const DeviceContext* dc);

}  // namespace vnx2::gdi
