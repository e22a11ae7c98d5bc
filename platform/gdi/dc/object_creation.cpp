// Pens, brushes, fonts and palettes: creation, the stock objects, and the
// palette functions.
#include <algorithm>
#include <cstring>
#include <mutex>
#include "dc_state.h"
#include "objects.h"

namespace vnx2::gdi {

namespace {

// Builds pens, brushes, fonts and palettes as shared objects, which insert_object turns into the
// handles the exported functions return. Brushes go through make_brush, which fills both a
// cleaned-up LOGBRUSH and the description the engine paints with; ExtCreatePen copies the two into
// its pen. The stock objects come from the same helpers, are built together at the first request
// and are marked as stock before they get handles. The colours of the DC brush and DC pen live in
// each context's state, not in those shared objects.
bool valid_colour_style(UINT style) {
    return style == BS_SOLID || style == BS_NULL || style == BS_HATCHED || style == BS_PATTERN ||
           style == BS_DIBPATTERN || style == BS_DIBPATTERNPT;
}

HPEN insert_pen(std::shared_ptr<PenObject> pen) { return static_cast<HPEN>(insert_object(std::move(pen))); }

// A negative width is stored as its magnitude, -3 as 3. The brush is solid whatever the style, so
// a PS_NULL pen differs from a visible one by its style field, not its brush.
std::shared_ptr<PenObject> simple_pen(int style, int width, COLORREF colour) {
    auto pen = std::make_shared<PenObject>(false);
    pen->style = static_cast<DWORD>(style);
    pen->width = width < 0 ? -width : width;
    pen->brush = {BS_SOLID, colour, 0};
    pen->engine_brush.style = engine::BrushDesc::Style::Solid;
    pen->engine_brush.color = colour;
    pen->engine_brush.unique = pen->serial();
    return pen;
}

std::shared_ptr<FontObject> font_of(const LOGFONTW& lf) {
    auto font = std::make_shared<FontObject>();
    font->logfont = lf;
    // A face name that fills the whole array would have no terminator, so the last element is
    // forced to 0 and at most 31 characters remain.
    font->logfont.lfFaceName[LF_FACESIZE - 1] = 0;
    return font;
}

LOGFONTW stock_logfont(LONG height, LONG weight, BYTE pitch, const char16_t* face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfPitchAndFamily = pitch;
    // The structure starts zeroed and the loop stops one element short, so the name stays
    // terminated even when it is cut.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return lf;
}

struct StockObjects {
    // Indexed directly by the stock constants, of which DC_PEN is the highest. Index 9 has no
    // constant and stays null.
    HGDIOBJ objects[DC_PEN + 1]{};
    // Kept apart from the array because the default bitmap has no stock index.
    HBITMAP bitmap = nullptr;

    void add(int index, std::shared_ptr<GdiObject> object) {
        // Must come before the insertion, which moves the pointer away.
        object->stock = true;
        objects[index] = insert_object(std::move(object));
    }

    StockObjects() {
        // The result goes to add without a null check. That holds for BS_SOLID and BS_NULL, which
        // make_brush does not refuse; other styles can return null.
        auto brush = [&](int index, UINT style, COLORREF colour) {
            add(index, make_brush(LOGBRUSH{style, colour, 0}));
        };
        brush(WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255));
        brush(LTGRAY_BRUSH, BS_SOLID, RGB(192, 192, 192));
        brush(GRAY_BRUSH, BS_SOLID, RGB(128, 128, 128));
        brush(DKGRAY_BRUSH, BS_SOLID, RGB(64, 64, 64));
        brush(BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0));
        brush(NULL_BRUSH, BS_NULL, 0);
        auto dc_brush = make_brush(LOGBRUSH{BS_SOLID, RGB(255, 255, 255), 0});
        // White is only what the object itself holds. SetDCBrushColor writes to the context's
        // state and leaves this shared brush alone; the DC pen below follows the same pattern.
        dc_brush->dc_brush = true;
        add(DC_BRUSH, dc_brush);

        add(WHITE_PEN, simple_pen(PS_SOLID, 0, RGB(255, 255, 255)));
        add(BLACK_PEN, simple_pen(PS_SOLID, 0, RGB(0, 0, 0)));
        add(NULL_PEN, simple_pen(PS_NULL, 0, 0));
        auto dc_pen = simple_pen(PS_SOLID, 0, 0);
        dc_pen->dc_pen = true;
        add(DC_PEN, dc_pen);

        constexpr BYTE kFixed = FIXED_PITCH | FF_MODERN;
        constexpr BYTE kVariable = VARIABLE_PITCH | FF_SWISS;
        add(OEM_FIXED_FONT, font_of(stock_logfont(12, FW_NORMAL, kFixed, u"Terminal")));
        add(ANSI_FIXED_FONT, font_of(stock_logfont(12, FW_NORMAL, kFixed, u"Courier")));
        add(ANSI_VAR_FONT, font_of(stock_logfont(12, FW_NORMAL, kVariable, u"MS Sans Serif")));
        add(SYSTEM_FONT, font_of(stock_logfont(16, FW_BOLD, kVariable, u"System")));
        add(DEVICE_DEFAULT_FONT, font_of(stock_logfont(16, FW_BOLD, kVariable, u"System")));
        add(SYSTEM_FIXED_FONT, font_of(stock_logfont(16, FW_NORMAL, kFixed, u"Fixedsys")));
        // A negative height asks for the character height instead of the cell height, unlike the
        // positive heights above.
        add(DEFAULT_GUI_FONT, font_of(stock_logfont(-11, FW_NORMAL, kVariable, u"MS Shell Dlg")));

        auto palette = std::make_shared<PaletteObject>();
        palette->entries = default_system_palette();
        // Runs after the entries are in place, in the same order as CreatePalette.
        palette->update_colours();
        add(DEFAULT_PALETTE, palette);

        auto bitmap_object = std::make_shared<BitmapObject>();
        bitmap_object->surface = engine::Surface::create_bitmap(1, 1, 1, default_palette(1));
        // Set by hand because add, which does this for the others, needs an index.
        bitmap_object->stock = true;
        bitmap = static_cast<HBITMAP>(insert_object(bitmap_object));
    }
};

StockObjects& stock() {
    // Built once, on first use, even when threads race for it. The object is not destroyed at
    // exit, so the handles outlast other static objects. Code run by the constructor must not call
    // stock(), since re-entering the initialisation of a static is undefined.
    static StockObjects* objects = new StockObjects;
    return *objects;
}

}  // namespace

// Returns null for an index out of range and for the unused one, without setting an error.
HGDIOBJ stock_object(int index) {
    if (index < 0 || index > DC_PEN) return nullptr;
    return stock().objects[index];
}

HBITMAP default_bitmap() { return stock().bitmap; }

// Makes an independent copy, or returns null when the source has no pixels or the new surface
// cannot be created. Both surfaces have the same width and depth, so one row length serves both.
std::shared_ptr<engine::Surface> copy_surface(engine::Surface& source) {
    raster::Surface* from = source.pixels();
    if (!from) return nullptr;
    auto copy = engine::Surface::create_bitmap(from->width, from->height, from->bpp, from->palette);
    if (!copy) return nullptr;
    raster::Surface* to = copy->pixels();
    size_t row = static_cast<size_t>(raster::dib_stride(from->width, from->bpp));
    for (int32_t y = 0; y < from->height; ++y) std::memcpy(to->row(y), from->row(y), row);
    return copy;
}

// Returns an object without a handle; the caller inserts it, or, like ExtCreatePen, takes its
// contents and lets it go. Fields a style does not use are mostly zeroed in the stored LOGBRUSH,
// so leftovers from the caller are not kept.
std::shared_ptr<BrushObject> make_brush(const LOGBRUSH& lb) {
    auto brush = std::make_shared<BrushObject>();
    brush->logbrush = lb;
    auto& drawn = brush->engine_brush;
    drawn.unique = brush->serial();
    drawn.color = lb.lbColor;
    switch (lb.lbStyle) {
    case BS_SOLID:
        drawn.style = engine::BrushDesc::Style::Solid;
        brush->logbrush.lbHatch = 0;
        break;
    case BS_NULL:
        drawn.style = engine::BrushDesc::Style::Null;
        brush->logbrush.lbColor = 0;
        brush->logbrush.lbHatch = 0;
        break;
    case BS_HATCHED:
        // lbHatch is unsigned, so the upper bound alone is enough to reject a bad hatch index.
        if (lb.lbHatch > HS_DIAGCROSS) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        drawn.style = engine::BrushDesc::Style::Hatch;
        drawn.hatch = static_cast<int>(lb.lbHatch);
        break;
    case BS_PATTERN: {
        auto bitmap = lookup_as<BitmapObject>(reinterpret_cast<HGDIOBJ>(lb.lbHatch), OBJ_BITMAP);
        if (!bitmap || !bitmap->surface) return nullptr;
        drawn.style = engine::BrushDesc::Style::Pattern;
        // The brush paints from its own copy, so drawing into the bitmap or deleting it later does
        // not change the pattern. The stored lbHatch still holds the bitmap's handle.
        drawn.pattern = copy_surface(*bitmap->surface);
        if (!drawn.pattern) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        brush->logbrush.lbColor = 0;
        break;
    }
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT: {
        const void* packed = reinterpret_cast<const void*>(lb.lbHatch);
        if (lb.lbStyle == BS_DIBPATTERN) packed = GlobalLock(reinterpret_cast<HGLOBAL>(lb.lbHatch));
        if (!packed) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The bits follow the header and its colour table.
        const auto* info = static_cast<const BITMAPINFO*>(packed);
        drawn.style = engine::BrushDesc::Style::Pattern;
        // For DIB patterns the low word of lbColor is not a colour but says whether the table
        // holds RGB values or palette indices. That is why only this word is kept in the stored
        // LOGBRUSH.
        drawn.pattern = surface_from_dib(info, nullptr, lb.lbColor & 0xFFFF, nullptr);
        if (!drawn.pattern) return nullptr;
        if (drawn.pattern->bpp() == 1) {
            // A monochrome DIB pattern keeps its own two colours, while the
            // engine paints 1-bpp patterns in the text and background colours.
            raster::Surface* mono = drawn.pattern->pixels();
            // Each pixel is resolved through the DIB's own colour table into a 32-bpp surface,
            // which the 1-bpp rule no longer touches.
            auto colour = engine::Surface::create_bitmap(mono->width, mono->height, 32);
            if (!colour) return nullptr;
            raster::Surface* c = colour->pixels();
            for (int32_t y = 0; y < mono->height; ++y)
                for (int32_t x = 0; x < mono->width; ++x) c->set_pixel(x, y, rgb_of_pixel(*mono, mono->pixel(x, y)));
            // Comes after the loop because mono points into the surface this assignment lets go.
            drawn.pattern = colour;
        }
        brush->logbrush.lbColor = lb.lbColor & 0xFFFF;
        break;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return brush;
}

}  // namespace vnx2::gdi

using namespace vnx2::gdi;
namespace raster = vnx2::raster;

extern "C" {

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
    // PS_USERSTYLE and PS_ALTERNATE lie above this range and are accepted by ExtCreatePen alone.
    if (iStyle < PS_SOLID || iStyle > PS_INSIDEFRAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return insert_pen(simple_pen(iStyle, cWidth, color));
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* plpen) {
    if (!plpen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The width is a POINT of which only x counts; y is ignored.
    return CreatePen(static_cast<int>(plpen->lopnStyle), plpen->lopnWidth.x, plpen->lopnColor);
}

HPEN WINAPI ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle,
                         const DWORD* pstyle) {
    // The parts stay at their bit positions, so they compare directly with the PS_ constants.
    // PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT is 0x10201 and splits into type 0x10000, style 1,
    // cap 0x200 and join 0.
    DWORD type = iPenStyle & PS_TYPE_MASK;
    DWORD style = iPenStyle & PS_STYLE_MASK;
    DWORD cap = iPenStyle & PS_ENDCAP_MASK;
    DWORD join = iPenStyle & PS_JOIN_MASK;
    auto fail = [] {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<HPEN>(nullptr);
    };
    // The last condition refuses bits outside the four masks, so an unknown flag fails instead of
    // being stored in the pen.
    if (!plbrush || (type != PS_COSMETIC && type != PS_GEOMETRIC) || style > PS_ALTERNATE ||
        cap > PS_ENDCAP_FLAT || join > PS_JOIN_MITER ||
        (iPenStyle & ~(PS_TYPE_MASK | PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK)) != 0)
        return fail();
    if (type == PS_COSMETIC) {
        // Cosmetic pens are one pixel wide and solid-coloured.
        if (cWidth != 1 || plbrush->lbStyle != BS_SOLID) return fail();
    } else if (style == PS_ALTERNATE) {
        // PS_ALTERNATE is accepted for cosmetic pens only.
        return fail();
    }
    // A user style needs 1 to 16 lengths, at least one of them nonzero, or the pattern would have
    // no length to repeat. Other styles must come with a count of 0 and a null array.
    if (style == PS_USERSTYLE) {
        if (cStyle == 0 || cStyle > 16 || !pstyle) return fail();
        bool any = false;
        for (DWORD i = 0; i < cStyle; ++i) any = any || pstyle[i] != 0;
        if (!any) return fail();
    } else if (cStyle != 0 || pstyle) {
        return fail();
    }
    // The accepted styles match the cases of make_brush, so a style added there has to be added to
    // valid_colour_style as well.
    if (!valid_colour_style(plbrush->lbStyle)) return fail();
    auto brush = make_brush(*plbrush);
    // Skips fail() so that the error set while building the brush is not overwritten.
    if (!brush) return nullptr;
    auto pen = std::make_shared<PenObject>(true);
    pen->style = iPenStyle;
    pen->width = static_cast<int32_t>(cWidth);
    pen->brush = brush->logbrush;
    // Copies the engine description whole: unique is the temporary brush's serial, not the pen's,
    // and the pattern surface is shared, so it outlives that brush.
    pen->engine_brush = brush->engine_brush;
    // The lengths are copied, so the caller's array is not needed afterwards.
    if (style == PS_USERSTYLE) pen->user_style.assign(pstyle, pstyle + cStyle);
    return insert_pen(pen);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    LOGBRUSH lb{BS_SOLID, color, 0};
    return CreateBrushIndirect(&lb);
}

HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color) {
    if (iHatch < HS_HORIZONTAL || iHatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGBRUSH lb{BS_HATCHED, color, static_cast<ULONG_PTR>(iHatch)};
    return CreateBrushIndirect(&lb);
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm) {
    LOGBRUSH lb{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(hbm)};
    return CreateBrushIndirect(&lb);
}

HBRUSH WINAPI CreateDIBPatternBrushPt(const void* lpPackedDIB, UINT iUsage) {
    if (!lpPackedDIB || iUsage > DIB_PAL_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The usage travels in lbColor and the pointer in lbHatch, which is where make_brush looks for
    // them.
    LOGBRUSH lb{BS_DIBPATTERNPT, iUsage, reinterpret_cast<ULONG_PTR>(lpPackedDIB)};
    return CreateBrushIndirect(&lb);
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush) {
    if (!plbrush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto brush = make_brush(*plbrush);
    if (!brush) return nullptr;
    return static_cast<HBRUSH>(insert_object(brush));
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
    if (!lplf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HFONT>(insert_object(font_of(*lplf)));
}

HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                         DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                         DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
                         DWORD iPitchAndFamily, LPCWSTR pszFaceName) {
    LOGFONTW lf{};
    lf.lfHeight = cHeight;
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfWeight = cWeight;
    // Comparing with 0 before narrowing keeps every nonzero flag true; 256 cast straight to a BYTE
    // would become 0.
    lf.lfItalic = static_cast<BYTE>(bItalic != 0);
    lf.lfUnderline = static_cast<BYTE>(bUnderline != 0);
    lf.lfStrikeOut = static_cast<BYTE>(bStrikeOut != 0);
    lf.lfCharSet = static_cast<BYTE>(iCharSet);
    lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
    lf.lfQuality = static_cast<BYTE>(iQuality);
    lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
    // A null name leaves the face empty, and a longer one is cut to 31 characters.
    if (pszFaceName)
        for (int i = 0; pszFaceName[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = pszFaceName[i];
    return CreateFontIndirectW(&lf);
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal) {
    // 0x300 is the version a LOGPALETTE has to carry. Past this check at least one entry exists,
    // and palNumEntries must match the array that follows the header.
    if (!plpal || plpal->palVersion != 0x300 || plpal->palNumEntries == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto palette = std::make_shared<PaletteObject>();
    palette->entries.assign(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
    palette->update_colours();
    return static_cast<HPALETTE>(insert_object(palette));
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return nullptr;
    // A handle that is not a palette is refused before the state changes. bForceBkgd has no effect
    // here.
    if (!lookup_as<PaletteObject>(hPal, OBJ_PAL)) return nullptr;
    HPALETTE old = dc->state->palette;
    // Selecting the palette already in place leaves the selection records alone. Otherwise the new
    // one is retained before the old one is released, so the context refers to a retained palette
    // throughout.
    if (old != hPal) {
        retain_selection(hPal, dc);
        dc->state->palette = hPal;
        release_selection(old, dc);
    }
    return old;
}

// Returns the size of the selected palette and changes no state. A bad context gives GDI_ERROR,
// which differs from the 0 for a palette that cannot be looked up.
UINT WINAPI RealizePalette(HDC hdc) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return GDI_ERROR;
    auto palette = lookup_as<PaletteObject>(dc->state->palette, OBJ_PAL);
    return palette ? static_cast<UINT>(palette->entries.size()) : 0;
}

UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries) {
    auto palette = lookup_as<PaletteObject>(hpal, OBJ_PAL);
    if (!palette) return 0;
    UINT total = static_cast<UINT>(palette->entries.size());
    if (!pPalEntries) return total;
    // Has to precede the subtraction, which is unsigned and would wrap. With 256 entries, asking
    // for 10 from 250 returns 6.
    if (iStart >= total) return 0;
    UINT n = std::min(cEntries, total - iStart);
    std::memcpy(pPalEntries, palette->entries.data() + iStart, n * sizeof(PALETTEENTRY));
    return n;
}

// Returns the colour it replaces, or CLR_INVALID for a bad context. The new colour is stored
// unchecked and applies to this context only.
COLORREF WINAPI SetDCBrushColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->state->dc_brush_color;
    dc->state->dc_brush_color = color;
    return old;
}

COLORREF WINAPI GetDCBrushColor(HDC hdc) {
    DeviceContext* dc = dc_from_handle(hdc);
    return dc ? dc->state->dc_brush_color : CLR_INVALID;
}

COLORREF WINAPI SetDCPenColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->state->dc_pen_color;
    dc->state->dc_pen_color = color;
    return old;
}

COLORREF WINAPI GetDCPenColor(HDC hdc) {
    DeviceContext* dc = dc_from_handle(hdc);
    return dc ? dc->state->dc_pen_color : CLR_INVALID;
}

}  // extern "C"
