// Brush realisation and pattern identifiers: hatch and pattern brushes as
// 32 x 32 one-bit patterns, solid colours and pens as gray levels.
#include "brushes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitmaps_into_bands.h"
#include "drawing_hooks.h"
#include "halftone_format.h"
#include "page_objects.h"

namespace {

constexpr UINT kCell = 32;          // the realised pattern's side
constexpr UINT kRowBytes = 4;       // bytes of one pattern row
constexpr UINT kGrid = kCell;       // at most this much of a brush's bitmap is read
constexpr BYTE kTransparentBackground = 0xAA;

constexpr WORD kHatchIds[HATCH_STYLES] = {0x8000, 0x8001, 0x8002, 0x8003, 0x8004, 0x8005};
// Horizontal and vertical exchanged, and the two diagonals: the page lies
// across the sheet.
constexpr WORD kTurnedHatchIds[HATCH_STYLES] = {0x8001, 0x8000, 0x8003, 0x8002, 0x8004, 0x8005};

LONG Clamp(LONG v, LONG low, LONG high) { return std::min(std::max(v, low), high); }

bool Is600(const DeviceState* device) { return device->Resolution == 600; }

// Bv - 256 + Bv: what brightness adds to each component of a brush colour.
LONG BrushColorOffset(const DeviceState* device) { return 2 * BrightnessValue(device) - 256; }

const BYTE* RecordPattern(const DeviceState* device, UINT record)
{
    if (!device->HalftoneData || record == 0 || record >= device->HalftoneRecordCount) return nullptr;
    return device->HalftoneData + static_cast<size_t>(record) * HALFTONE_RECORD_BYTES + HALFTONE_RECORD_HEADER_BYTES;
}

bool PatternBit(const BYTE* pattern, UINT x, UINT y)
{
    return (pattern[y * kRowBytes + x / 8] >> (7 - x % 8)) & 1;
}

// A level's ink at (x, y) of the 32 x 32 cell; without its record the level
// is split at mid gray, so that a brush still prints.
bool GrayBit(const DeviceState* device, LONG level, UINT x, UINT y)
{
    const BYTE* pattern = GrayLevelPattern(device, level);
    return pattern ? PatternBit(pattern, x, y) : level < 128;
}

// Entry `index` of a table translation, else colour 0.
ULONG TranslationEntry(const XLATEOBJ* xlate, ULONG index)
{
    if (xlate && (xlate->flXlate & XO_TABLE) && xlate->pulXlate && index < xlate->cEntries)
        return xlate->pulXlate[index];
    return 0;
}

bool TrivialTranslation(const XLATEOBJ* xlate) { return !xlate || (xlate->flXlate & XO_TRIVIAL) || !(xlate->flXlate & XO_TABLE); }

// (NOT lines AND background) OR (lines AND line gray), 32 rows.
bool ComposeHatch(const DeviceState* device, WORD record, LONG background, LONG line, BYTE* out)
{
    const BYTE* lines = RecordPattern(device, record);
    if (!lines) return false;
    for (UINT y = 0; y < kCell; ++y)
        for (UINT x = 0; x < kCell; ++x) {
            bool ink = PatternBit(lines, x, y) ? GrayBit(device, line, x, y) : GrayBit(device, background, x, y);
            BYTE mask = static_cast<BYTE>(0x80 >> (x % 8));
            BYTE& b = out[y * kRowBytes + x / 8];
            b = static_cast<BYTE>(ink ? (b | mask) : (b & ~mask));
        }
    return true;
}

// The pixels of a brush's bitmap, read by its own format and size and never
// past its rows: at most 32 x 32 of them from the top-left corner.
class PatternSurface {
public:
    explicit PatternSurface(const SURFOBJ* surface) { valid_ = surface && Open(*surface); }
    bool Valid() const { return valid_; }
    UINT Width() const { return width_; }
    UINT Height() const { return height_; }
    ULONG Format() const { return format_; }

    // The pixel's value: a palette index for 1, 4 and 8 bpp, else the
    // colour 0x00BBGGRR.
    ULONG Pixel(UINT x, UINT y) const
    {
        const BYTE* row = scan0_ + static_cast<ptrdiff_t>(y) * delta_;
        switch (format_) {
        case BMF_1BPP: return (row[x / 8] >> (7 - x % 8)) & 1;
        case BMF_4BPP: return (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
        case BMF_8BPP: return row[x];
        case BMF_16BPP: {
            // 5-5-5, as the engine's 16-bpp surfaces hold them.
            ULONG v = row[2 * x] | (row[2 * x + 1] << 8);
            auto wide = [](ULONG c) { return (c << 3) | (c >> 2); };
            return wide((v >> 10) & 31) | (wide((v >> 5) & 31) << 8) | (wide(v & 31) << 16);
        }
        case BMF_24BPP: return Rgb(row + 3 * x);
        case BMF_32BPP: return Rgb(row + 4 * x);
        default: return 0;
        }
    }
    bool Indexed() const { return format_ == BMF_1BPP || format_ == BMF_4BPP || format_ == BMF_8BPP; }

private:
    static ULONG Rgb(const BYTE* bgr) { return bgr[2] | (bgr[1] << 8) | (static_cast<ULONG>(bgr[0]) << 16); }


    bool Open(const SURFOBJ& s)
    {
        UINT bpp = BitsPerPixelOfFormat(s.iBitmapFormat);
        if (!bpp || s.sizlBitmap.cx <= 0 || s.sizlBitmap.cy <= 0) return false;
        format_ = s.iBitmapFormat;
        width_ = static_cast<UINT>(std::min<LONG>(s.sizlBitmap.cx, kGrid));
        UINT rows = static_cast<UINT>(std::min<LONG>(s.sizlBitmap.cy, kGrid));
        delta_ = s.lDelta;
        size_t rowBytes = (static_cast<size_t>(s.sizlBitmap.cx) * bpp + 7) / 8;
        size_t stride = static_cast<size_t>(std::llabs(static_cast<long long>(delta_)));
        if (stride < rowBytes && s.sizlBitmap.cy > 1) return false;
        if (s.pvScan0) {
            scan0_ = static_cast<const BYTE*>(s.pvScan0);
        } else if (s.pvBits) {
            // The first stored row is the top one only when top-down.
            const BYTE* bits = static_cast<const BYTE*>(s.pvBits);
            if (s.fjBitmap & BMF_TOPDOWN) {
                scan0_ = bits;
                delta_ = static_cast<LONG>(stride);
            } else {
                scan0_ = bits + stride * static_cast<size_t>(s.sizlBitmap.cy - 1);
                delta_ = -static_cast<LONG>(stride);
            }
        } else {
            return false;
        }
        // When the engine says how many bytes the bits hold, read no row
        // that lies outside them.
        if (s.pvBits && s.cjBits) {
            const BYTE* first = static_cast<const BYTE*>(s.pvBits);
            const BYTE* end = first + s.cjBits;
            UINT inside = 0;
            while (inside < rows) {
                const BYTE* row = scan0_ + static_cast<ptrdiff_t>(inside) * delta_;
                if (row < first || row + (width_ * bpp + 7) / 8 > end) break;
                ++inside;
            }
            rows = inside;
        }
        height_ = rows;
        return height_ > 0;
    }

    bool valid_ = false;
    ULONG format_ = 0;
    UINT width_ = 0;
    UINT height_ = 0;
    const BYTE* scan0_ = nullptr;
    LONG delta_ = 0;
};

// A brush's bitmap as levels (0 black .. 256 white) or as ink bits, at most
// 32 x 32, turned with the page when it lies across the sheet.
struct PatternGrid {
    UINT Width = 0;
    UINT Height = 0;
    bool Ink = false;  // values are ink bits (1 = black), not levels
    LONG Value[kGrid][kGrid] = {};

    void Turn()
    {
        // Pixel (x, y) goes to (y, w - 1 - x), as every turned drawing does.
        PatternGrid turned;
        turned.Width = Height;
        turned.Height = Width;
        turned.Ink = Ink;
        for (UINT y = 0; y < Height; ++y)
            for (UINT x = 0; x < Width; ++x) turned.Value[Width - 1 - x][y] = Value[y][x];
        *this = turned;
    }
};

// A 24-bit 8 x 8 brush under a trivial translation is thresholded against
// Bv; every other brush goes through its translation to gray levels.
bool ReadPatternGrid(const DeviceState* device, SURFOBJ* pattern, XLATEOBJ* xlate, PatternGrid* grid)
{
    PatternSurface surface(pattern);
    if (!surface.Valid()) return false;
    LONG offset = BrushColorOffset(device);
    bool threshold = TrivialTranslation(xlate) && surface.Format() == BMF_24BPP && pattern->sizlBitmap.cx == 8 &&
                     pattern->sizlBitmap.cy == 8 && surface.Height() == 8;
    grid->Width = surface.Width();
    grid->Height = surface.Height();
    grid->Ink = threshold;
    LONG bv = BrightnessValue(device);
    for (UINT y = 0; y < grid->Height; ++y)
        for (UINT x = 0; x < grid->Width; ++x) {
            ULONG value = surface.Pixel(x, y);
            // Palette indices through the table; direct colours are their
            // own, which no table can describe.
            ULONG color = surface.Indexed() ? TranslationEntry(xlate, value) : value;
            LONG level = ColorGrayLevel(color, offset);
            grid->Value[y][x] = threshold ? (level < bv ? 1 : 0) : level;
        }
    return true;
}

// Tiles the grid over the 32 x 32 cell.
void ComposePattern(const DeviceState* device, const PatternGrid& grid, BYTE* out)
{
    std::memset(out, 0, PATTERN_BYTES);
    for (UINT y = 0; y < kCell; ++y)
        for (UINT x = 0; x < kCell; ++x) {
            LONG v = grid.Value[y % grid.Height][x % grid.Width];
            bool ink = grid.Ink ? v != 0 : GrayBit(device, v, x, y);
            if (ink) out[y * kRowBytes + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
}

RealizedBrush* RealisationOf(BRUSHOBJ* brush)
{
    void* r = brush->pvRbrush ? brush->pvRbrush : BRUSHOBJ_pvGetRbrush(brush);
    return static_cast<RealizedBrush*>(r);
}

bool IsHatchId(WORD id) { return id >= PATTERN_ID_HATCH && id < PATTERN_ID_HATCH + HATCH_STYLES; }

// The pattern object of `bytes`: the one made last time while the table
// still holds it with the same bits, else a new one.
WORD BrushPatternNumber(DeviceState* device, RealizedBrush* realised, const BYTE* bytes)
{
    PageObjectTable* table = device->PageObjects;
    if (!table) return PATTERN_ID_BLACK;
    WORD known = realised->ObjectNumber;
    if (known && known < PAGE_OBJECT_ITEMS && table->Items[known] &&
        table->Items[known]->Type == DISPLAY_OBJECT_PATTERN) {
        auto* object = reinterpret_cast<PatternObject*>(table->Items[known]);
        if (object->Common.Size && std::memcmp(object->Pattern, bytes, PATTERN_BYTES) == 0) {
            // Stamped for this sheet, so that its bands are handed it.
            object->Common.PageNumber = static_cast<WORD>(device->PageCount);
            object->Common.SheetNumber = static_cast<WORD>(device->PageCount);
            return known;
        }
    }
    PatternObject* object = NewBrushPattern(table, bytes);
    if (!object) return PATTERN_ID_BLACK;
    realised->ObjectNumber = static_cast<WORD>(object->Common.Identifier & 0xFFFF);
    return realised->ObjectNumber;
}

// Gray identifiers as band lists carry them; 0 (memory gone) draws black.
WORD GrayNumber(DeviceState* device, WORD id)
{
    WORD number = PatternNumber(device->PageObjects, id);
    return number ? number : PATTERN_ID_BLACK;
}

WORD GrayId(const DeviceState* device, LONG darkness)
{
    return static_cast<WORD>((Is600(device) ? PATTERN_ID_GRAY_600 : PATTERN_ID_GRAY_300) + darkness);
}

}  // namespace

SHORT MulDivRound(SHORT a, SHORT b, SHORT c)
{
    int64_t product = static_cast<int64_t>(a) * b;
    int sign = (product < 0) != (c < 0) ? -1 : 1;
    if (c == 0) return static_cast<SHORT>(product < 0 ? -0x7FFF : 0x7FFF);
    int64_t half = std::llabs(static_cast<long long>(c)) / 2;
    int64_t quotient = (product + (product < 0 ? -half : half)) / c;
    if (quotient > 0x7FFF || quotient < -0x8000) return static_cast<SHORT>(sign * 0x7FFF);
    return static_cast<SHORT>(quotient);
}

BYTE ColorComponent(ULONG color, int which)
{
    if ((color & 0xFFFFFF) == 0xFFFFFF || which < 1 || which > 3) return 0;
    return static_cast<BYTE>(color >> (8 * (which - 1)));
}

LONG RgbGray(LONG red, LONG green, LONG blue) { return (30 * red + 59 * green + 11 * blue) / 100; }

LONG ColorGrayLevel(ULONG color, LONG offset)
{
    LONG r = Clamp(static_cast<LONG>(color & 0xFF) + offset, 0, 255);
    LONG g = Clamp(static_cast<LONG>((color >> 8) & 0xFF) + offset, 0, 255);
    LONG b = Clamp(static_cast<LONG>((color >> 16) & 0xFF) + offset, 0, 255);
    return RgbGray(r, g, b) + (r == 255 ? 1 : 0);
}

LONG BrightnessValue(const DeviceState* device)
{
    // The device keeps Brightness x 256 / 100 already.
    return device ? Clamp(device->BrightnessOffset, 0, 256) : 128;
}

LONG ContrastGain(LONG contrast)
{
    if (contrast <= 50) return contrast;
    return MulDivRound(50, 50, static_cast<SHORT>(100 - contrast));
}

LONG ApplyContrast(LONG v, LONG bv, LONG contrast, LONG gain)
{
    if (contrast == 50) return v;
    if (contrast == 100) {
        LONG t = bv > 0 ? static_cast<BYTE>(bv - 1) : 0;
        if (t == 255 && v == 255) return 255;
        return v > t ? 255 : 0;
    }
    LONG pivot = Clamp(2 * bv - 128, 0, 255);
    LONG d = v - pivot;
    SHORT k = static_cast<SHORT>(Clamp(gain, -0x7FFF, 0x7FFF));
    if (d > 0) return std::min<LONG>(255, pivot + MulDivRound(static_cast<SHORT>(d), k, 50));
    return std::max<LONG>(0, pivot - MulDivRound(static_cast<SHORT>(-d), k, 50));
}

const BYTE* GrayLevelPattern(const DeviceState* device, LONG level)
{
    if (!device) return nullptr;
    level = std::max<LONG>(level, 0);
    UINT record = Is600(device) ? 263 - std::min<LONG>(level, 256) : 71 - std::min<LONG>(level / 4, 64);
    return RecordPattern(device, record);
}

BOOL SolidGrayId(DeviceState* device, ULONG color, SolidGray* gray)
{
    if (!device || !gray) return FALSE;
    LONG darkness = 0;
    if ((color & 0xFFFFFF) != 0xFFFFFF) {
        LONG bv = BrightnessValue(device);
        LONG v = RgbGray(ColorComponent(color, 1), ColorComponent(color, 2), ColorComponent(color, 3));
        v = Clamp(v + 2 * bv - 256, 0, 255);
        v = ApplyContrast(v, bv, device->Contrast, ContrastGain(device->Contrast));
        if (v == 255) v = 256;
        darkness = Is600(device) ? 256 - v : 64 - (v >> 2);
    }
    gray->Darkness = static_cast<WORD>(darkness);
    gray->Id = GrayId(device, darkness);
    return TRUE;
}

WORD PenBrushId(DeviceState* device, BRUSHOBJ* pen)
{
    if (!device || !pen || pen->iSolidColor == 0xFFFFFFFF) return PATTERN_ID_BLACK;
    ULONG color = pen->iSolidColor;
    LONG darkness = 0;
    if ((color & 0xFFFFFF) != 0xFFFFFF) {
        LONG gray = RgbGray(ColorComponent(color, 1), ColorComponent(color, 2), ColorComponent(color, 3));
        darkness = Is600(device) ? 256 - gray : 64 - gray / 4;
    }
    // A gray pen prints as its gray: the level's pattern object, not black.
    return GrayNumber(device, GrayId(device, darkness));
}

WORD RealizeBrushId(DeviceState* device, BRUSHOBJ* brush)
{
    if (!device || !brush) return PATTERN_ID_BLACK;
    if (brush->iSolidColor != 0xFFFFFFFF) {
        SolidGray gray{};
        SolidGrayId(device, brush->iSolidColor, &gray);
        return GrayNumber(device, gray.Id);
    }
    RealizedBrush* realised = RealisationOf(brush);
    if (!realised) return PATTERN_ID_UNREALISABLE;
    if ((realised->Id & 0x8000) && !IsHatchId(realised->Id)) return GrayNumber(device, realised->Id);
    BYTE pattern[PATTERN_BYTES];
    std::memcpy(pattern, realised->Pattern, PATTERN_BYTES);
    if (IsHatchId(realised->Id) && realised->HatchRecord) {
        // Composed for this call's background: the engine keeps one
        // realisation for opaque and transparent uses alike.
        bool transparent = ((device->CurrentRop >> 8) & 0xFF) == kTransparentBackground;
        LONG background = transparent ? GRAY_LEVEL_WHITE : realised->BackgroundLevel;
        ComposeHatch(device, realised->HatchRecord, background, realised->LineLevel, pattern);
    }
    return BrushPatternNumber(device, realised, pattern);
}

BYTE BrushForegroundRop(BRUSHOBJ* brush, DWORD rop)
{
    BYTE foreground = static_cast<BYTE>(rop);
    BYTE background = static_cast<BYTE>(rop >> 8);
    if (background != kTransparentBackground || foreground == kTransparentBackground || !brush ||
        brush->iSolidColor != 0xFFFFFFFF)
        return foreground;
    RealizedBrush* realised = RealisationOf(brush);
    if (!realised || !IsHatchId(realised->Id)) return foreground;
    // Where the pattern is white (Windows' 1) the destination stays; where it
    // has ink, the foreground ROP as it was with a black pattern.
    return static_cast<BYTE>(0xA0 | (foreground & 0x0F));
}

BOOL BuildBrushRealisation(DeviceState* device, SURFOBJ* pattern, XLATEOBJ* xlate, ULONG hatch, RealizedBrush* out)
{
    if (!device || !out) return FALSE;
    RealizedBrush built{};
    LONG offset = BrushColorOffset(device);
    if (hatch < HATCH_STYLES) {
        built.Id = device->Turned ? kTurnedHatchIds[hatch] : kHatchIds[hatch];
        // The lines of the identifier's own record: turned with the page.
        built.HatchRecord = PatternRecordOfId(built.Id);
        bool transparent = ((device->CurrentRop >> 8) & 0xFF) == kTransparentBackground;
        built.BackgroundLevel = static_cast<WORD>(ColorGrayLevel(TranslationEntry(xlate, 0), offset));
        built.LineLevel = static_cast<WORD>(ColorGrayLevel(TranslationEntry(xlate, 1), offset));
        if (!ComposeHatch(device, built.HatchRecord, transparent ? GRAY_LEVEL_WHITE : built.BackgroundLevel,
                          built.LineLevel, built.Pattern))
            return FALSE;
    } else {
        built.Id = PATTERN_ID_REALISED;
        PatternGrid grid;
        if (!ReadPatternGrid(device, pattern, xlate, &grid)) return FALSE;
        if (device->Turned) grid.Turn();
        ComposePattern(device, grid, built.Pattern);
    }
    *out = built;
    return TRUE;
}

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                              XLATEOBJ* pxlo, ULONG iHatch)
{
    (void)psoMask;
    auto* device = psoTarget ? reinterpret_cast<DeviceState*>(psoTarget->dhpdev) : nullptr;
    if (!IsDeviceState(device) || !pbo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Built aside first: a brush that cannot be read keeps no realisation.
    RealizedBrush built{};
    if (!BuildBrushRealisation(device, psoPattern, pxlo, iHatch, &built)) return FALSE;
    auto* realised = static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(pbo, sizeof(RealizedBrush)));
    if (!realised) return FALSE;
    *realised = built;
    pbo->pvRbrush = realised;
    return TRUE;
}
