// Device contexts: creation and deletion, SaveDC/RestoreDC, GetDeviceCaps,
// and what a drawing call takes from its context (begin_drawing and the
// selected objects).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include "dc_state.h"
#include "objects.h"

namespace vnx2::gdi {

namespace {

// Both the reported resolution and the shared screen bitmap take these sizes, so GetDeviceCaps
// agrees with the pixels that exist.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

engine::DeviceCaps make_display_caps() {
    engine::DeviceCaps caps;
    caps.technology = DT_RASDISPLAY;
    caps.horz_res = kScreenWidth;
    caps.vert_res = kScreenHeight;
    caps.logpixels_x = caps.logpixels_y = 96;
    // Millimetres as the resolution gives them, rounded.
    caps.horz_size_mm = (kScreenWidth * 254 + 96 * 5) / (96 * 10);
    // Adding half the divisor rounds to nearest: (195072 + 480) / 960 gives 203 mm, and the width
    // works out at 271 mm.
    caps.vert_size_mm = (kScreenHeight * 254 + 96 * 5) / (96 * 10);
    caps.bits_pixel = 32;
    caps.planes = 1;
    caps.num_colors = -1;
    caps.aspect_x = caps.aspect_y = 36;
    // The diagonal of the two aspects: sqrt(36^2 + 36^2) is about 50.9, rounded to 51.
    caps.aspect_xy = 51;
    caps.raster_caps = RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV |
                       RC_STRETCHBLT | RC_STRETCHDIB;
    caps.curve_caps = 0xFF;
    caps.line_caps = 0xFE;
    caps.polygonal_caps = 0xFF;
    caps.text_caps = 0x7E0F;
    caps.clip_caps = 1;
    return caps;
}

// The one screen of the process: display contexts share its pixels.
std::shared_ptr<engine::Surface> screen_surface() {
    static std::mutex mutex;
    // The pointer is never freed, so the screen outlives the destruction of statics at exit;
    // contexts share ownership of the surface through copies.
    static std::shared_ptr<engine::Surface>* screen = nullptr;
    std::lock_guard lock(mutex);
    if (!screen)
        screen = new std::shared_ptr<engine::Surface>(
            engine::Surface::create_bitmap(kScreenWidth, kScreenHeight, 32));
    return *screen;
}

bool is_display_name(LPCWSTR name) {
    if (!name) return false;
    std::u16string n;
    // Only ASCII letters are folded. A bare DISPLAY must match in full, while the device form
    // matches by prefix, so \\.\DISPLAY1 is accepted and DISPLAY1 is not.
    for (const char16_t* c = name; *c; ++c) n += (*c >= u'a' && *c <= u'z') ? char16_t(*c - 32) : *c;
    return n == u"DISPLAY" || n.rfind(u"\\\\.\\DISPLAY", 0) == 0;
}

// A copied state needs its own holds on its five objects, or releasing one copy would let go of
// objects another still names. Each call is balanced by a release_state on that copy.
void retain_state(const DeviceContext::State& st, DeviceContext* dc) {
    for (HGDIOBJ h : {static_cast<HGDIOBJ>(st.pen), static_cast<HGDIOBJ>(st.brush), static_cast<HGDIOBJ>(st.font),
                      static_cast<HGDIOBJ>(st.bitmap), static_cast<HGDIOBJ>(st.palette)})
        retain_selection(h, dc);
}

// Must run before a state with holds is destroyed: the state keeps bare handles and its destructor
// releases nothing.
void release_state(const DeviceContext::State& st, DeviceContext* dc) {
    for (HGDIOBJ h : {static_cast<HGDIOBJ>(st.pen), static_cast<HGDIOBJ>(st.brush), static_cast<HGDIOBJ>(st.font),
                      static_cast<HGDIOBJ>(st.bitmap), static_cast<HGDIOBJ>(st.palette)})
        release_selection(h, dc);
}

// A fresh state with the stock objects and the documented defaults.
std::unique_ptr<DeviceContext::State> default_state() {
    // The bitmap stays null here; CreateCompatibleDC fills it in for memory contexts.
    auto st = std::make_unique<DeviceContext::State>();
    st->pen = static_cast<HPEN>(stock_object(BLACK_PEN));
    st->brush = static_cast<HBRUSH>(stock_object(WHITE_BRUSH));
    st->font = static_cast<HFONT>(stock_object(SYSTEM_FONT));
    st->palette = static_cast<HPALETTE>(stock_object(DEFAULT_PALETTE));
    return st;
}

std::shared_ptr<DcObject> new_dc_object(DeviceContext::Kind kind) {
    auto object = std::make_shared<DcObject>();
    object->dc.kind = kind;
    return object;
}

HDC insert_dc(std::shared_ptr<DcObject> object) {
    return static_cast<HDC>(insert_object(std::move(object)));
}

// A font that draws nothing, for a machine without any font installed.
class EmptyFont final : public fonts::RealizedFont {
public:
    // Stands in when realize finds no font, so that selected_font can return a reference in any
    // case. The height is taken as a magnitude with no descent: an lfHeight of -12 gives height 12
    // and ascent 12. Every character maps to the same empty glyph.
    explicit EmptyFont(const LOGFONTW& lf) : logfont_(lf) {
        metrics_.tmHeight = std::abs(lf.lfHeight);
        metrics_.tmAscent = metrics_.tmHeight;
        metrics_.tmWeight = lf.lfWeight;
    }
    const TEXTMETRICW& metrics() const override { return metrics_; }
    std::u16string face_name() const override { return logfont_.lfFaceName; }
    std::string file() const override { return {}; }
    const LOGFONTW& logfont() const override { return logfont_; }
    uint32_t glyph_index(char32_t) const override { return 0; }
    const fonts::Glyph& glyph(uint32_t) override { return glyph_; }
    raster::Path outline(uint32_t, raster::FixPoint) override { return {}; }
    uint64_t unique() const override { return 0; }

private:
    LOGFONTW logfont_;
    TEXTMETRICW metrics_{};
    fonts::Glyph glyph_;
};

}  // namespace

const engine::DeviceCaps& display_caps() {
    // Built on first use, so contexts constructed during static initialisation can rely on it.
    static const engine::DeviceCaps caps = make_display_caps();
    return caps;
}

// Starts with display capabilities and no surface; the creating functions replace both as the kind
// requires.
DeviceContext::DeviceContext() : caps(display_caps()), state(default_state()) {}

DeviceContext::~DeviceContext() = default;

raster::Rect surface_rect(const DeviceContext& dc) {
    // No surface means an empty rectangle, which in turn makes the effective clip empty.
    if (!dc.surface) return {};
    return {0, 0, dc.surface->width(), dc.surface->height()};
}

bool select_bitmap(DeviceContext& dc, HBITMAP bitmap, HBITMAP* previous) {
    if (dc.kind != DeviceContext::Kind::Memory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    auto object = lookup_as<BitmapObject>(bitmap, OBJ_BITMAP);
    if (!object || !object->surface) return false;
    HBITMAP old = dc.state->bitmap;
    *previous = old;
    // Selecting the current bitmap again succeeds with previous equal to it, taking no second hold
    // and leaving the clip number alone.
    if (old == bitmap) return true;
    // A bitmap lives in one memory context at a time.
    if (!object->stock && object->selected_in && object->selected_in != &dc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The new bitmap is held and its surface put in place before the old one is let go, so the
    // context does not depend on an object that the release may free.
    retain_selection(bitmap, &dc);
    dc.state->bitmap = bitmap;
    dc.surface = object->surface;
    release_selection(old, &dc);
    // The new bitmap may have another size, which changes the effective clip even though the clip
    // region did not move.
    bump_clip(dc);
    return true;
}

// Turns the context over to another surface as if newly created: saved states, selections, clip
// and attributes are all dropped, so a later RestoreDC cannot reach a state from before the
// switch.
void attach_surface(DeviceContext& dc, std::shared_ptr<engine::Surface> surface,
                    const engine::DeviceCaps& caps) {
    // Copied up front, so the values hold even if the reference leads into something changed or
    // released below.
    engine::DeviceCaps new_caps = caps;
    for (auto& saved : dc.saved_states) release_state(*saved, &dc);
    dc.saved_states.clear();
    release_state(*dc.state, &dc);
    dc.state = default_state();
    dc.surface = std::move(surface);
    dc.caps = new_caps;
    // selected_font compares only handle and logical font, not the resolution, so a font realized
    // for the old capabilities would be reused if it stayed.
    dc.realized_font.reset();
    dc.realized_handle = nullptr;
    bump_clip(dc);
}

HDC create_dc(DeviceContext::Kind kind, std::shared_ptr<engine::Surface> surface,
              const engine::DeviceCaps& caps) {
    auto object = new_dc_object(kind);
    object->dc.surface = std::move(surface);
    object->dc.caps = caps;
    // Stamped before the handle exists, so the context has a nonzero clip number from its first
    // use.
    bump_clip(object->dc);
    return insert_dc(object);
}

// Takes a snapshot for one drawing call, with palette-index colours already resolved to real ones.
// The palette is handed over as a pointer into the selected object, so the snapshot must not
// outlive that selection.
engine::DrawState draw_state(const DeviceContext& dc) {
    const auto& st = *dc.state;
    engine::DrawState ds;
    ds.text_color = colorref_of(resolve_colour(&dc, st.text_color));
    ds.bk_color = colorref_of(resolve_colour(&dc, st.bk_color));
    ds.bk_mode = st.bk_mode;
    ds.rop2 = st.rop2;
    ds.stretch_mode = st.stretch_mode;
    ds.brush_origin = {st.brush_origin.x, st.brush_origin.y};
    ds.clip_unique = st.clip_unique;
    if (st.palette != stock_object(DEFAULT_PALETTE)) {
        auto palette = lookup_as<PaletteObject>(st.palette, OBJ_PAL);
        // The palette stays alive while selected.
        if (palette) ds.palette = &palette->colours;
    }
    return ds;
}

bool begin_drawing(HDC hdc, DrawContext& out) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return false;
    // Information contexts are refused even if they have a surface. On failure out is left
    // untouched; on success it holds plain pointers, with ownership staying in the context.
    if (dc->kind == DeviceContext::Kind::Information || !dc->surface) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    out.dc = dc;
    out.surface = dc->surface.get();
    out.clip = effective_clip(*dc);
    out.state = draw_state(*dc);
    return true;
}

std::optional<engine::BrushDesc> brush_of(HBRUSH brush) {
    auto object = lookup_as<BrushObject>(brush, OBJ_BRUSH);
    if (!object) return std::nullopt;
    // The colour is returned as the brush stores it; with no context here, a palette index stays
    // unresolved.
    return object->engine_brush;
}

engine::BrushDesc selected_brush(const DeviceContext& dc) {
    auto object = lookup_as<BrushObject>(dc.state->brush, OBJ_BRUSH);
    // If the handle no longer names a brush, a null brush is returned, which fills nothing.
    if (!object) return engine::BrushDesc{engine::BrushDesc::Style::Null};
    engine::BrushDesc drawn = object->engine_brush;
    COLORREF colour = object->dc_brush ? dc.state->dc_brush_color : drawn.color;
    drawn.color = colorref_of(resolve_colour(&dc, colour));
    // The DC brush is one object whose colour differs by context, so its serial alone would not
    // tell two colours apart. Bit 63 marks such values and the colour goes in from bit 32: red,
    // 0x0000FF, gives 0x800000FF00000000 combined with the serial.
    if (object->dc_brush) drawn.unique = (uint64_t{1} << 63) | (uint64_t{drawn.color} << 32) | object->serial();
    return drawn;
}

engine::PenDesc selected_pen(const DeviceContext& dc) {
    engine::PenDesc drawn;
    auto object = lookup_as<PenObject>(dc.state->pen, OBJ_PEN, OBJ_EXTPEN);
    if (!object) {
        drawn.style = PS_NULL;
        return drawn;
    }
    const PenObject& pen = *object;
    COLORREF colour = colorref_of(resolve_colour(&dc, pen.dc_pen ? dc.state->dc_pen_color : pen.brush.lbColor));
    drawn.color = colour;
    drawn.miter_limit = dc.state->miter_limit;
    drawn.brush = pen.engine_brush;
    // Only solid brushes take the resolved colour; hatched and patterned ones keep their own
    // brush. A DC pen is forced to solid so that its current colour shows.
    if (drawn.brush.style == engine::BrushDesc::Style::Solid || pen.dc_pen) {
        drawn.brush.style = engine::BrushDesc::Style::Solid;
        drawn.brush.color = colour;
    }
    DWORD style = pen.style & PS_STYLE_MASK;
    if (pen.type() == OBJ_PEN) {
        // Width 0 stays 0, but a nonzero width that scales down to nothing is raised to 1 so that
        // the line does not vanish.
        int32_t width = pen.width == 0 ? 0 : std::max(1, length_to_device_x(dc, pen.width));
        if (width <= 1) {
            // Thin pens keep their dash style. The choice rests on the device width, so one pen
            // can be dashed at one scale and solid at a larger one.
            drawn.style = PS_COSMETIC | style;
            drawn.width = width;
        } else {
            // Wide pens of CreatePen are round geometric pens; styles need
            // a width of one, so they draw solid.
            if (style >= PS_DASH && style <= PS_DASHDOTDOT) style = PS_SOLID;
            drawn.style = PS_GEOMETRIC | PS_ENDCAP_ROUND | PS_JOIN_ROUND | style;
            drawn.width = width;
        }
        return drawn;
    }
    drawn.style = pen.style;
    if ((pen.style & PS_TYPE_MASK) == PS_COSMETIC) {
        // Cosmetic pens ignore the mapping: one pixel wide, with dash runs copied unscaled.
        // Geometric pens scale both, so at two device pixels a unit a run of 10 becomes 20.
        drawn.width = 1;
        drawn.user_style.assign(pen.user_style.begin(), pen.user_style.end());
    } else {
        drawn.width = std::max(1, length_to_device_x(dc, pen.width));
        for (DWORD run : pen.user_style)
            drawn.user_style.push_back(static_cast<uint32_t>(std::max(0, length_to_device_x(dc, static_cast<LONG>(run)))));
    }
    return drawn;
}

// The returned reference belongs to the context and is good only until another font is realized or
// a new surface is attached.
fonts::RealizedFont& selected_font(DeviceContext& dc) {
    auto object = lookup_as<FontObject>(dc.state->font, OBJ_FONT);
    LOGFONTW lf = object ? object->logfont : LOGFONTW{};
    if (lf.lfHeight != 0) {
        // The sign of lfHeight tells character height from cell height, so only the magnitude is
        // scaled: at double scale -12 becomes -24. The minimum of 1 matters because 0 would ask
        // for a default height.
        int32_t h = std::max(1, length_to_device_y(dc, std::abs(lf.lfHeight)));
        lf.lfHeight = lf.lfHeight < 0 ? -h : h;
    }
    if (lf.lfWidth != 0) lf.lfWidth = std::max(1, length_to_device_x(dc, std::abs(lf.lfWidth)));
    // The scaled font is part of the comparison, so a changed mapping realizes anew while repeated
    // calls under the same one reuse the font. Bytes left after the end of the face name count too
    // and can at worst cost an extra realization.
    if (!dc.realized_font || dc.realized_handle != dc.state->font ||
        std::memcmp(&lf, &dc.realized_logfont, sizeof lf) != 0) {
        auto font = fonts::RealizedFont::realize(lf, dc.caps.logpixels_y);
        if (!font) font = std::make_shared<EmptyFont>(lf);
        dc.realized_font = std::move(font);
        dc.realized_logfont = lf;
        dc.realized_handle = dc.state->font;
    }
    return *dc.realized_font;
}

}  // namespace vnx2::gdi

using namespace vnx2::gdi;
namespace raster = vnx2::raster;

extern "C" {

HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm) {
    if (is_display_name(pwszDriver) || is_display_name(pwszDevice))
        return create_dc(DeviceContext::Kind::Window, screen_surface(), display_caps());
    // The device name is preferred and the driver name is the fallback for a null or empty one.
    LPCWSTR device = pwszDevice && *pwszDevice ? pwszDevice : pwszDriver;
    if (!device || !*device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = new_dc_object(DeviceContext::Kind::Printer);
    if (!open_printer_dc(object->dc, device, pdm, false)) return nullptr;
    bump_clip(object->dc);
    HDC hdc = insert_dc(object);
    // Without a handle nobody could call DeleteDC, so the printer opened above has to be closed
    // here.
    if (!hdc) close_printer_dc(object->dc);
    return hdc;
}

HDC WINAPI CreateICW(LPCWSTR pszDriver, LPCWSTR pszDevice, LPCWSTR pszPort, const DEVMODEW* pdm) {
    // A display information context gets no surface: its capabilities can be read, but
    // begin_drawing rejects it.
    if (is_display_name(pszDriver) || is_display_name(pszDevice))
        return create_dc(DeviceContext::Kind::Information, nullptr, display_caps());
    LPCWSTR device = pszDevice && *pszDevice ? pszDevice : pszDriver;
    if (!device || !*device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = new_dc_object(DeviceContext::Kind::Information);
    if (!open_printer_dc(object->dc, device, pdm, true)) return nullptr;
    HDC hdc = insert_dc(object);
    if (!hdc) close_printer_dc(object->dc);
    return hdc;
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
    const engine::DeviceCaps* caps = &display_caps();
    if (hdc) {
        DeviceContext* reference = dc_from_handle(hdc);
        if (!reference) return nullptr;
        // Only the capabilities carry over from the reference context; attributes, clip and
        // selections start at their defaults.
        caps = &reference->caps;
    }
    auto object = new_dc_object(DeviceContext::Kind::Memory);
    object->dc.caps = *caps;
    HBITMAP bitmap = default_bitmap();
    object->dc.state->bitmap = bitmap;
    auto bitmap_object = lookup_as<BitmapObject>(bitmap, OBJ_BITMAP);
    // Bitmap handle and surface must name the same bitmap, so both are set before the context is
    // published. Until another bitmap is selected, drawing goes to the stock one.
    if (bitmap_object) object->dc.surface = bitmap_object->surface;
    bump_clip(object->dc);
    return insert_dc(object);
}

BOOL WINAPI DeleteDC(HDC hdc) {
    // This shared pointer keeps the context alive past remove_object, so the dc reference stays
    // valid to the end.
    auto object = lookup_as<DcObject>(hdc, OBJ_DC);
    if (!object) return FALSE;
    DeviceContext& dc = object->dc;
    // The printer is closed while the context still has its state and surface; the objects are
    // released afterwards.
    if (dc.kind == DeviceContext::Kind::Printer || dc.kind == DeviceContext::Kind::Information)
        if (dc.printer || dc.device) close_printer_dc(dc);
    for (auto& saved : dc.saved_states) release_state(*saved, &dc);
    dc.saved_states.clear();
    release_state(*dc.state, &dc);
    // The replacement state holds null object handles, so nothing just released is still named by
    // the context.
    dc.state = std::make_unique<DeviceContext::State>();
    dc.surface.reset();
    remove_object(hdc);
    return TRUE;
}

int WINAPI SaveDC(HDC hdc) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return 0;
    // Copies the whole state, including clip and path. The copy goes on the stack while the
    // current state stays in use, so saving changes no attribute.
    auto copy = std::make_unique<DeviceContext::State>(*dc->state);
    retain_state(*copy, dc);
    dc->saved_states.push_back(std::move(copy));
    int level = static_cast<int>(dc->saved_states.size());
    // Set after the copy was taken, so the saved state keeps the level that was current before
    // this call.
    dc->state->save_level = level;
    return level;
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    int count = static_cast<int>(dc->saved_states.size());
    // Positive numbers are levels counted from 1, negative ones count back from the newest. With
    // three states saved, 1 gives index 0 and -1 gives index 2; -4 gives -1 and is rejected.
    int index = nSavedDC < 0 ? count + nSavedDC : nSavedDC - 1;
    if (nSavedDC == 0 || index < 0 || index >= count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The saved state takes over its holds on the objects; the current
    // state and the states above it let theirs go.
    std::unique_ptr<DeviceContext::State> restored = std::move(dc->saved_states[static_cast<size_t>(index)]);
    for (int i = index + 1; i < count; ++i) release_state(*dc->saved_states[static_cast<size_t>(i)], dc);
    // Drops the emptied slot along with those above it: restoring level 2 of 3 leaves only level
    // 1, and save_level becomes 1.
    dc->saved_states.resize(static_cast<size_t>(index));
    release_state(*dc->state, dc);
    dc->state = std::move(restored);
    dc->state->save_level = index;
    // The surface is not part of the state, so a memory context has to fetch it again from the
    // restored bitmap, or it would go on drawing into the one selected before.
    if (dc->kind == DeviceContext::Kind::Memory) {
        auto bitmap = lookup_as<BitmapObject>(dc->state->bitmap, OBJ_BITMAP);
        if (bitmap) dc->surface = bitmap->surface;
    }
    // The restored state brings back its old clip number, so a fresh one is drawn to mark the
    // change.
    bump_clip(*dc);
    return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return 0;
    const engine::DeviceCaps& c = dc->caps;
    // Memory contexts report the size and depth of the selected bitmap; everything else comes from
    // the capabilities copied at creation.
    bool memory = dc->kind == DeviceContext::Kind::Memory && dc->surface;
    // An information context has no kind of its own for printers, so the technology decides.
    bool printer = dc->kind == DeviceContext::Kind::Printer ||
                   (dc->kind == DeviceContext::Kind::Information && c.technology == DT_RASPRINTER);
    int bpp = memory ? dc->surface->bpp() : c.bits_pixel;
    switch (index) {
    case DRIVERVERSION: return c.driver_version;
    case TECHNOLOGY: return c.technology;
    case HORZSIZE: return c.horz_size_mm;
    case VERTSIZE: return c.vert_size_mm;
    case HORZRES: return memory ? dc->surface->width() : c.horz_res;
    case VERTRES: return memory ? dc->surface->height() : c.vert_res;
    case BITSPIXEL: return bpp;
    case PLANES: return c.planes;
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMMARKERS:
    case NUMFONTS: return 0;
    // For indexed bitmaps this is the palette size, 2 at 1 bit and 256 at 8; deeper ones report
    // -1.
    case NUMCOLORS: return memory ? (bpp <= 8 ? 1 << bpp : -1) : c.num_colors;
    case PDEVICESIZE: return 0;
    case CURVECAPS: return c.curve_caps;
    case LINECAPS: return c.line_caps;
    case POLYGONALCAPS: return c.polygonal_caps;
    case TEXTCAPS: return c.text_caps;
    case CLIPCAPS: return c.clip_caps;
    case RASTERCAPS:
        if (printer)
            return RC_BITBLT | RC_BANDING | RC_SCALING | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT |
                   RC_STRETCHDIB | RC_BITMAP64;
        return c.raster_caps;
    case ASPECTX: return c.aspect_x;
    case ASPECTY: return c.aspect_y;
    case ASPECTXY: return c.aspect_xy;
    case LOGPIXELSX: return c.logpixels_x;
    case LOGPIXELSY: return c.logpixels_y;
    case SIZEPALETTE: return c.size_palette;
    // Meaningful only on palette devices: twenty reserved static colours and, below, 18 bits of
    // colour resolution, six a channel.
    case NUMRESERVED: return c.size_palette ? 20 : 0;
    case COLORRES: return c.size_palette ? 18 : 0;
    case PHYSICALWIDTH: return printer ? c.physical_width : 0;
    case PHYSICALHEIGHT: return printer ? c.physical_height : 0;
    case PHYSICALOFFSETX: return printer ? c.physical_offset_x : 0;
    case PHYSICALOFFSETY: return printer ? c.physical_offset_y : 0;
    case VREFRESH: return c.technology == DT_RASDISPLAY ? 60 : 0;
    // Stays the screen width even for a memory context, where HORZRES is the bitmap's: 1024
    // against 1 with the stock bitmap selected.
    case DESKTOPHORZRES: return c.technology == DT_RASDISPLAY ? c.horz_res : 0;
    case DESKTOPVERTRES: return c.technology == DT_RASDISPLAY ? c.vert_res : 0;
    case SCALINGFACTORX:
    case SCALINGFACTORY:
    case BLTALIGNMENT:
    case SHADEBLENDCAPS:
    case COLORMGMTCAPS: return 0;
    default:
        return 0;
    }
}

}  // extern "C"
