// Text output and measuring: glyphs of the selected font placed on the
// device from the font's advances (or the caller's), the text alignment and
// the escapement, then handed to the engine or recorded as outlines.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>
#include <windows.h>
#include "dc_state.h"
#include "drawing_internal.h"
#include "text_internal.h"

namespace vnx2::gdi::text {

namespace {

// Limits that keep a bad count from hanging or exhausting memory.
constexpr UINT kMaxChars = 1u << 24;

// Lengths keep their sign: negative distances move backwards.
int32_t signed_x(const DeviceContext& dc, LONG v) { return v < 0 ? -length_to_device_x(dc, v) : length_to_device_x(dc, v); }
int32_t signed_y(const DeviceContext& dc, LONG v) { return v < 0 ? -length_to_device_y(dc, v) : length_to_device_y(dc, v); }

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A string laid out along its baseline on the device.
struct Run {
    // One entry per glyph, not per UTF-16 unit: a surrogate pair gives a single glyph. The vector
    // of advances runs in step with it.
    std::vector<uint32_t> glyphs;
    std::vector<double> advances;   // device pixels along the baseline
    // Stays empty without ETO_PDY, so it must be tested before it is indexed.
    std::vector<double> rises;      // ETO_PDY: device pixels towards the font's top
    double width = 0;               // along the baseline
    double rise = 0;
};

// Two unit vectors at right angles; the defaults describe text that is not turned.
struct Direction {
    double ux = 1, uy = 0;   // along the baseline (device, y down)
    double vx = 0, vy = 1;   // towards the font's bottom
};

// The escapement is in tenths of a degree, counterclockwise, and the sine is negated for uy
// because device y grows downwards. With 900 the angle is a quarter turn: the baseline runs up the
// device (0, -1) and the font's bottom points right (1, 0).
Direction direction_of(const fonts::RealizedFont& font) {
    const int32_t esc = font.escapement();
    Direction d;
    if (esc == 0) return d;
    const double a = esc * std::numbers::pi / 1800.0;
    d.ux = std::cos(a);
    d.uy = -std::sin(a);
    d.vx = std::sin(a);
    d.vy = std::cos(a);
    return d;
}

// Glyphs and advances of a string: the font's advances with the character
// extra and the justification, or the caller's distances (logical units).
Run layout(DeviceContext& dc, fonts::RealizedFont& font, const WCHAR* s, UINT n, UINT options, const INT* dx) {
    Run run;
    const bool indices = options & ETO_GLYPH_INDEX;
    const bool pdy = options & ETO_PDY;
    const TEXTMETRICW& tm = font.metrics();
    // With glyph indices there are no characters to compare, so break characters are recognised by
    // the glyph they map to.
    const uint32_t break_glyph = indices ? font.glyph_index(tm.tmBreakChar) : 0;
    const double extra = signed_x(dc, dc.state->char_extra);
    const int32_t justify = dc.state->justify_count > 0 ? signed_x(dc, dc.state->justify_extra) : 0;
    // At least 1, so the divisions by it below are defined even when no justification is set.
    const int32_t count = std::max(dc.state->justify_count, 1);
    int breaks = 0;
    run.glyphs.reserve(n);
    run.advances.reserve(n);
    for (UINT i = 0; i < n; ++i) {
        uint32_t glyph;
        UINT units = 1;
        bool is_break;
        if (indices) {
            glyph = s[i];
            is_break = glyph == break_glyph;
        } else {
            char32_t ch = s[i];
            // The second unit is looked at only if it lies within n. A surrogate without its
            // partner is looked up as it stands.
            if (is_high_surrogate(s[i]) && i + 1 < n && is_low_surrogate(s[i + 1])) {
                ch = 0x10000 + ((char32_t(s[i]) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
                units = 2;
            }
            glyph = font.glyph_index(ch);
            is_break = ch == tm.tmBreakChar;
        }
        double advance = 0, rise = 0;
        if (dx) {
            // The caller gives a distance for each UTF-16 unit, so a pair's glyph takes the sum of
            // both. With ETO_PDY the array holds x and y in turn: unit 3 reads entries 6 and 7.
            // Character extra and justification play no part here.
            for (UINT k = 0; k < units; ++k) {
                const UINT at = i + k;
                if (pdy) {
                    advance += signed_x(dc, dx[2 * at]);
                    rise += signed_y(dc, dx[2 * at + 1]);
                } else {
                    advance += signed_x(dc, dx[at]);
                }
            }
        } else {
            // A pair counts as two units and so gets the character extra twice; extent_of does the
            // same.
            advance = font.glyph(glyph).advance + extra * units;
            if (is_break && justify) {
                // Shares the whole pixels out exactly, the remainder going to the first breaks: 10
                // over 3 breaks gives 4, 3, 3, and -10 gives -4, -3, -3. Breaks past the count
                // still get the quotient. extent_of repeats this sum, and the two must stay alike
                // or measured and drawn widths differ.
                advance += justify / count + (breaks < std::abs(justify % count) ? (justify < 0 ? -1 : 1) : 0);
                ++breaks;
            }
        }
        run.glyphs.push_back(glyph);
        run.advances.push_back(advance);
        if (pdy) run.rises.push_back(rise);
        run.width += advance;
        run.rise += rise;
        // Steps over the low surrogate; the loop's own increment does the rest.
        i += units - 1;
    }
    return run;
}

fonts::RealizedFont& font_of(DeviceContext& dc) { return selected_font(dc); }

// Fixed-point coordinates are in sixteenths of a pixel: 2.5 becomes 40.
raster::FixPoint fix(double x, double y) {
    return {static_cast<int32_t>(std::lround(x * 16)), static_cast<int32_t>(std::lround(y * 16))};
}

// A band along the baseline: `along` from a to b, `across` from c to d
// (towards the font's bottom), from a device origin on the baseline.
raster::Path band(double ox, double oy, const Direction& d, double a, double b, double c, double e) {
    raster::Path p;
    auto at = [&](double s, double t) { return fix(ox + d.ux * s + d.vx * t, oy + d.uy * s + d.vy * t); };
    p.move_to(at(a, c));
    p.line_to(at(b, c));
    p.line_to(at(b, e));
    p.line_to(at(a, e));
    p.close_figure();
    return p;
}

// An empty rectangle must not count: its zero corners would stretch the result to the device
// origin.
raster::Rect unite(const raster::Rect& a, const raster::Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Lays the string out, finds the baseline origin and places each glyph. An open path then takes
// just the outlines and ends the call; otherwise the background, glyphs and lines are drawn. Both
// ways end by moving the current position, but a call that fails before drawing leaves it alone.
bool text_out(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR s, UINT n, const INT* dx) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return false;
    // A null string is fine with n = 0, which still allows a call that just fills the rectangle.
    if ((n > 0 && !s) || n > kMaxChars) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    fonts::RealizedFont& font = font_of(*dc);
    const TEXTMETRICW& tm = font.metrics();
    const Run run = layout(*dc, font, s, n, options, dx);
    const Direction d = direction_of(font);
    const UINT align = dc->state->text_align;
    const bool update_cp = align & TA_UPDATECP;
    // With TA_UPDATECP the x and y arguments are ignored.
    const POINT ref_logical = update_cp ? dc->state->current_position : POINT{x, y};
    const raster::FixPoint ref_fix = to_device_fix(*dc, ref_logical.x, ref_logical.y);
    const double rx = ref_fix.x / 16.0, ry = ref_fix.y / 16.0;

    double along = 0;
    // TA_CENTER contains the TA_RIGHT bit, so the masked value is compared as a whole; testing
    // single bits would take centred text for right-aligned.
    switch (align & (TA_CENTER | TA_RIGHT)) {
        case TA_CENTER: along = -run.width / 2; break;
        case TA_RIGHT: along = -run.width; break;
        default: break;
    }
    double across = 0;
    // TA_BASELINE covers both vertical bits and serves as the mask. The offset leads from the
    // reference point to the baseline: for top alignment it lies one ascent further down, for
    // bottom alignment one descent further up.
    switch (align & TA_BASELINE) {
        case TA_BASELINE: break;
        case TA_BOTTOM: across = -tm.tmDescent; break;
        default: across = tm.tmAscent; break;
    }
    // The baseline origin of the first glyph, on a pixel when upright.
    double ox = rx + d.ux * along + d.vx * across, oy = ry + d.uy * along + d.vy * across;
    const bool upright = font.escapement() == 0;
    // Keeps the cell, underline and strike-out on whole pixels, and makes the plain integer casts
    // of ox and oy below exact.
    if (upright) {
        ox = std::round(ox);
        oy = std::round(oy);
    }

    // Where each glyph goes.
    std::vector<engine::GlyphPosition> glyphs(run.glyphs.size());
    std::vector<raster::FixPoint> fix_origins(run.glyphs.size());
    double pen = 0, rise = 0;
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
        // The pen keeps its fractions and only the placed origin is rounded, so errors do not add
        // up: advances of 5.4 from 0 put glyphs at 0, 5 and 11, not 0, 5 and 10. The rise is
        // subtracted because v points towards the font's bottom.
        const double gx = ox + d.ux * pen - d.vx * rise, gy = oy + d.uy * pen - d.vy * rise;
        glyphs[i].index = run.glyphs[i];
        glyphs[i].origin = {static_cast<int32_t>(std::lround(gx)), static_cast<int32_t>(std::lround(gy))};
        fix_origins[i] = fix(gx, gy);
        pen += run.advances[i];
        if (!run.rises.empty()) rise += run.rises[i];
    }

    // Starts from the reference point, not from ox and oy, so neither the vertical alignment nor
    // the rounding shifts the position. Left-aligned text moves it on by the width, right-aligned
    // text back by the width, and centred text leaves it.
    auto update_position = [&] {
        if (!update_cp) return;
        double move = 0;
        switch (align & (TA_CENTER | TA_RIGHT)) {
            case TA_CENTER: return;
            case TA_RIGHT: move = -run.width; break;
            default: move = run.width; break;
        }
        dc->state->current_position =
            drawing::logical_of_fix(*dc, fix(rx + d.ux * move, ry + d.uy * move));
    };

    PathRecording& rec = dc->state->path;
    // Recording comes before begin_drawing and touches no surface. It uses the fixed-point
    // origins, so outlines keep sub-pixel places; background, clipping and underline are not
    // recorded.
    if (rec.open) {
        for (size_t i = 0; i < glyphs.size(); ++i)
            drawing::append_path(rec.path, font.outline(glyphs[i].index, fix_origins[i]), false);
        update_position();
        return true;
    }

    DrawContext ctx;
    if (!begin_drawing(hdc, ctx)) return false;

    raster::Region clip = ctx.clip;
    std::optional<raster::Rect> box;
    // Without ETO_OPAQUE or ETO_CLIPPED the caller's rectangle has no effect.
    if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) box = to_device_rect(*dc, *rect);
    if (box && (options & ETO_CLIPPED)) clip = clip.intersected(*box);

    // The cell box: from the top of the cell to its bottom along the text.
    const double top = -tm.tmAscent, bottom = tm.tmDescent;
    raster::Rect cell{};
    if (upright && run.width > 0) {
        cell = {static_cast<int32_t>(ox), static_cast<int32_t>(oy - tm.tmAscent),
                static_cast<int32_t>(std::lround(ox + run.width)), static_cast<int32_t>(oy + tm.tmDescent)};
        if (cell.right < cell.left) std::swap(cell.left, cell.right);
    }
    // Ink may reach outside the cell, as with slanted letters, so the bounds take in both. For
    // turned text the cell is empty and the ink alone counts.
    raster::Rect bounds = cell;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const fonts::Glyph& g = font.glyph(glyphs[i].index);
        if (g.ink.empty()) continue;
        bounds = unite(bounds, {g.ink.left + glyphs[i].origin.x, g.ink.top + glyphs[i].origin.y,
                                g.ink.right + glyphs[i].origin.x, g.ink.bottom + glyphs[i].origin.y});
    }

    engine::DrawState plain = ctx.state;
    // Background and line fills ignore the raster operation set in the device context; the glyphs
    // get ctx.state unchanged.
    plain.rop2 = R2_COPYPEN;
    bool ok = true;
    const raster::Rect* opaque = nullptr;
    raster::Rect opaque_rect;
    // An opaque rectangle takes the place of the text's own background, even in OPAQUE mode.
    // Otherwise upright text hands its cell to the engine as the background, and turned text,
    // whose cell is no upright rectangle, fills a band at once.
    if (box && (options & ETO_OPAQUE)) {
        opaque_rect = *box;
        opaque = &opaque_rect;
    } else if (ctx.state.bk_mode == OPAQUE && run.width != 0) {
        if (upright) {
            opaque_rect = cell;
            opaque = &opaque_rect;
        } else {
            ok = engine::fill_path(*ctx.surface, band(ox, oy, d, -0.5, run.width - 0.5, top - 0.5, bottom - 0.5),
                                   raster::FillRule::Winding, clip, drawing::solid_brush(ctx.state.bk_color),
                                   plain) && ok;
        }
    }
    // Without glyphs the width is 0, so a background can only come from the caller's rectangle. It
    // is painted here because the engine's text call is not reached.
    if (glyphs.empty()) {
        if (opaque)
            ok = engine::paint_region(*ctx.surface, raster::Region(*opaque).intersected(ctx.clip),
                                      drawing::solid_brush(ctx.state.bk_color), plain);
        update_position();
        return ok;
    }
    // Underline and strike-out in the text colour. Upright, they are whole
    // pixel rectangles that go with the glyphs (a printer driver fills them
    // as its own rectangles); turned text fills them as bands.
    const LOGFONTW& lf = font.logfont();
    std::vector<fonts::TextLine> lines;
    if (lf.lfUnderline) lines.push_back(font.underline());
    if (lf.lfStrikeOut) lines.push_back(font.strikeout());
    std::vector<raster::Rect> extras;
    if (upright) {
        // The columns a band from ox - 0.5 to ox + width - 0.5 covers.
        const double a = std::lround((ox - 0.5) * 16) / 16.0, b = std::lround((ox + run.width - 0.5) * 16) / 16.0;
        // Rounding both ends up makes the range half-open: with ox = 10 and a width of 5 the band
        // runs from 9.5 to 14.5 and covers columns 10 to 14, so right is 15. The min and max allow
        // for a negative width.
        const int32_t left = static_cast<int32_t>(std::ceil(std::min(a, b)));
        const int32_t right = static_cast<int32_t>(std::ceil(std::max(a, b)));
        for (const fonts::TextLine& l : lines) {
            // Line offsets count downwards from the baseline. A thickness below 1 is raised to 1
            // so that the line does not vanish.
            const int32_t y = static_cast<int32_t>(oy) + l.offset;
            if (right > left) extras.push_back({left, y, right, y + std::max(l.thickness, 1)});
        }
    }
    // The call comes first and ok last, so the text is still drawn after a failed background fill
    // and the failure is still reported.
    ok = engine::text_out(*ctx.surface, font, glyphs, bounds, opaque, clip, ctx.state, extras) && ok;
    // Turned lines come after the glyphs and are shifted by half a pixel like the background band,
    // so that they line up with it.
    if (!upright)
        for (const fonts::TextLine& l : lines) {
            const raster::Path p = band(ox, oy, d, -0.5, run.width - 0.5, l.offset - 0.5,
                                        l.offset + std::max(l.thickness, 1) - 0.5);
            ok = engine::fill_path(*ctx.surface, p, raster::FillRule::Winding, clip,
                                   drawing::solid_brush(ctx.state.text_color), plain) && ok;
        }
    update_position();
    return ok;
}

}  // namespace

// Converts a copy, so the font keeps its device pixel metrics for layout. Only the lengths change;
// fields such as the weight or the break character pass through.
TEXTMETRICW logical_metrics(DeviceContext& dc) {
    TEXTMETRICW tm = font_of(dc).metrics();
    auto y = [&](LONG& v) { v = drawing::logical_length_y(dc, v); };
    auto x = [&](LONG& v) { v = drawing::logical_length_x(dc, v); };
    y(tm.tmHeight);
    y(tm.tmAscent);
    y(tm.tmDescent);
    y(tm.tmInternalLeading);
    y(tm.tmExternalLeading);
    x(tm.tmAveCharWidth);
    x(tm.tmMaxCharWidth);
    x(tm.tmOverhang);
    return tm;
}

// The metrics are taken once here and the widths on first use. A Measure must therefore not be
// kept across a change of font, mapping or character extra.
Measure::Measure(DeviceContext& dc) : dc_(dc), font_(font_of(dc)), metrics_(logical_metrics(dc)) {}

int Measure::width(char16_t ch) {
    auto it = widths_.find(ch);
    if (it != widths_.end()) return it->second;
    // The character extra is already logical and is added after the conversion. Justification is
    // left out, and each half of a surrogate pair would be measured alone.
    const int w = drawing::logical_length_x(dc_, font_.glyph(font_.glyph_index(ch)).advance) + dc_.state->char_extra;
    widths_.emplace(ch, w);
    return w;
}

// Takes the top of the text cell, not the baseline, which is found by adding the ascent in device
// pixels. The ends may come in either order, and the line is level at the first end's height.
bool draw_underline(HDC hdc, LONG x0, LONG x1, LONG top) {
    DrawContext ctx;
    if (!begin_drawing(hdc, ctx)) return false;
    DeviceContext& dc = *ctx.dc;
    fonts::RealizedFont& font = font_of(dc);
    const fonts::TextLine l = font.underline();
    const raster::Point a = to_device(dc, x0, top), b = to_device(dc, x1, top);
    const int32_t baseline = a.y + font.metrics().tmAscent;
    const raster::Rect r{std::min(a.x, b.x), baseline + l.offset, std::max(a.x, b.x),
                         baseline + l.offset + std::max(l.thickness, 1)};
    // Equal ends leave nothing to paint, which counts as success.
    if (r.empty()) return true;
    engine::DrawState plain = ctx.state;
    plain.rop2 = R2_COPYPEN;
    return engine::paint_region(*ctx.surface, raster::Region(r).intersected(ctx.clip),
                                drawing::solid_brush(ctx.state.text_color), plain);
}

}  // namespace vnx2::gdi::text

using namespace vnx2::gdi;
namespace raster = vnx2::raster;

namespace {

// Returns false so that BOOL functions can return the call itself; those with another failure
// value call it and return their own.
bool invalid_parameter() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

// The device width of a string without caller distances, as the extents see it.
struct Extent {
    // Both units of a surrogate pair hold the total after the whole pair, so a string is not cut
    // between them.
    std::vector<double> partial;   // device, after each UTF-16 unit
    double width = 0;
};

// Follows the same steps as text::layout for a string without caller distances. It keeps device
// totals with their fractions, and callers convert the running sums, not single advances, so
// rounding does not build up.
Extent extent_of(DeviceContext& dc, LPCWSTR s, int n) {
    Extent e;
    e.partial.assign(static_cast<size_t>(n), 0);
    // Per unit, so that partial extents line up with the string's units.
    fonts::RealizedFont& font = selected_font(dc);
    const TEXTMETRICW& tm = font.metrics();
    const double extra = text::signed_x(dc, dc.state->char_extra);
    const int32_t justify = dc.state->justify_count > 0 ? text::signed_x(dc, dc.state->justify_extra) : 0;
    const int32_t count = std::max(dc.state->justify_count, 1);
    int breaks = 0;
    for (int i = 0; i < n; ++i) {
        char32_t ch = s[i];
        int units = 1;
        if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ch = 0x10000 + ((ch - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
            units = 2;
        }
        double advance = font.glyph(font.glyph_index(ch)).advance + extra * units;
        if (ch == tm.tmBreakChar && justify) {
            advance += justify / count + (breaks < std::abs(justify % count) ? (justify < 0 ? -1 : 1) : 0);
            ++breaks;
        }
        e.width += advance;
        for (int k = 0; k < units; ++k) e.partial[static_cast<size_t>(i + k)] = e.width;
        i += units - 1;
    }
    return e;
}

// The same limit as kMaxChars, as an int for the signed counts. It also holds the partial extents
// to 128 MiB of doubles.
constexpr int kMaxExtentChars = 1 << 24;

}  // namespace

extern "C" {

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
    // Checked before the cast, which would turn -1 into a huge unsigned count. The handle is
    // tested first, so a bad one is not reported as a bad count.
    if (c < 0) {
        if (!dc_from_handle(hdc)) return FALSE;
        return invalid_parameter();
    }
    return text::text_out(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                        const INT* lpDx) {
    return text::text_out(hdc, x, y, options, lprect, lpString, c, lpDx);
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    if (!psizl || c < 0 || c > kMaxExtentChars || (c > 0 && !lpString)) return invalid_parameter();
    const Extent e = extent_of(*dc, lpString, c);
    psizl->cx = drawing::logical_length_x(*dc, e.width);
    psizl->cy = drawing::logical_length_y(*dc, selected_font(*dc).metrics().tmHeight);
    return TRUE;
}

BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit,
                                  LPINT lpnDx, LPSIZE lpSize) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    if (cchString < 0 || cchString > kMaxExtentChars || (cchString > 0 && !lpszString)) return invalid_parameter();
    const Extent e = extent_of(*dc, lpszString, cchString);
    int fit = cchString;
    // Stops at the first unit that ends beyond the limit: partial extents 5, 10 and 15 with a
    // limit of 10 give a fit of 2. With a null lpnFit or a negative limit the whole string counts
    // as fitting.
    if (lpnFit && nMaxExtent >= 0) {
        fit = 0;
        while (fit < cchString &&
               drawing::logical_length_x(*dc, e.partial[static_cast<size_t>(fit)]) <= nMaxExtent)
            ++fit;
    }
    if (lpnFit) *lpnFit = fit;
    // Only the units that fit get an extent, so later entries stay unwritten; lpSize still covers
    // the whole string.
    if (lpnDx)
        for (int i = 0; i < fit; ++i) lpnDx[i] = drawing::logical_length_x(*dc, e.partial[static_cast<size_t>(i)]);
    if (lpSize) {
        lpSize->cx = drawing::logical_length_x(*dc, e.width);
        lpSize->cy = drawing::logical_length_y(*dc, selected_font(*dc).metrics().tmHeight);
    }
    return TRUE;
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    if (!lptm) return invalid_parameter();
    *lptm = text::logical_metrics(*dc);
    return TRUE;
}

int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return 0;
    const std::u16string face = selected_font(*dc).face_name();
    // A null buffer asks for the size, with the terminator counted.
    if (!lpName) return static_cast<int>(face.size()) + 1;
    if (c <= 0) {
        invalid_parameter();
        return 0;
    }
    // One place is kept for the terminator: with c = 4, "Arial" is cut to "Ari" and 4 is returned.
    const size_t n = std::min(face.size(), static_cast<size_t>(c) - 1);
    std::memcpy(lpName, face.data(), n * sizeof(WCHAR));
    lpName[n] = 0;
    return static_cast<int>(n) + 1;
}

BOOL WINAPI GetCharWidth32W(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    // The upper limit also lets the loop below end, since its counter cannot wrap. The buffer
    // needs iLast - iFirst + 1 entries.
    if (!lpBuffer || iFirst > iLast || iLast > 0x10FFFF) return invalid_parameter();
    fonts::RealizedFont& font = selected_font(*dc);
    // These are the font's own advances, without the character extra or justification that the
    // extents include.
    for (UINT ch = iFirst; ch <= iLast; ++ch)
        lpBuffer[ch - iFirst] = drawing::logical_length_x(*dc, font.glyph(font.glyph_index(ch)).advance);
    return TRUE;
}

BOOL WINAPI GetCharABCWidthsW(HDC hdc, UINT wFirst, UINT wLast, LPABC lpABC) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return FALSE;
    if (!lpABC || wFirst > wLast || wLast > 0x10FFFF) return invalid_parameter();
    fonts::RealizedFont& font = selected_font(*dc);
    for (UINT ch = wFirst; ch <= wLast; ++ch) {
        const fonts::Glyph& g = font.glyph(font.glyph_index(ch));
        ABC& abc = lpABC[ch - wFirst];
        abc.abcA = drawing::logical_length_x(*dc, g.abc_a);
        // The cast is there because abcB is unsigned in ABC, while abcA and abcC are signed and
        // may be negative where ink overhangs.
        abc.abcB = static_cast<UINT>(drawing::logical_length_x(*dc, g.abc_b));
        abc.abcC = drawing::logical_length_x(*dc, g.abc_c);
    }
    return TRUE;
}

DWORD WINAPI GetGlyphIndicesW(HDC hdc, LPCWSTR lpstr, int c, LPWORD pgi, DWORD fl) {
    DeviceContext* dc = dc_from_handle(hdc);
    if (!dc) return GDI_ERROR;
    if (c < 0 || (c > 0 && (!lpstr || !pgi))) {
        invalid_parameter();
        return GDI_ERROR;
    }
    fonts::RealizedFont& font = selected_font(*dc);
    for (int i = 0; i < c; ++i) {
        // Each unit is looked up alone, so a surrogate pair gives two entries and the output lines
        // up with the input.
        const uint32_t index = font.glyph_index(lpstr[i]);
        // Index 0 is the font's missing glyph. It is written as 0xFFFF only if the caller asks for
        // the mark, and as 0 otherwise.
        pgi[i] = index == 0 && (fl & GGI_MARK_NONEXISTING_GLYPHS) ? 0xFFFF : static_cast<WORD>(index);
    }
    return static_cast<DWORD>(c);
}

}  // extern "C"
