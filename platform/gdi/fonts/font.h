// Fonts realised at a device size: faces found with fontconfig (Windows
// face names map to metric-compatible installed fonts), glyphs rendered
// with FreeType and cached per realised font.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <wingdi.h>
#include "gdi/raster/geometry.h"
#include "gdi/raster/path.h"

namespace vnx2::gdi::fonts {

struct Glyph {
    uint32_t index = 0;
    int32_t advance = 0;            // device pixels along the baseline (hinted)
    int32_t abc_a = 0;              // ABC widths in device pixels
    uint32_t abc_b = 0;
    int32_t abc_c = 0;
    // One bit a pixel, 1 = ink, rows of (width + 7) / 8 bytes; `origin` is
    // the top-left pixel relative to the glyph origin on the baseline
    // (y grows downwards). Empty for blanks.
    raster::Point origin;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bits;
    raster::Rect ink;               // relative to the glyph origin
    // The pen's move on the device in 28.4 (y down): `advance` turned by
    // the escapement; {advance * 16, 0} for upright fonts.
    raster::FixPoint advance_vector;
};

// A line drawn under or through the text: its top edge below the baseline
// (negative: above it) and its thickness, in device pixels, measured
// across the baseline.
struct TextLine {
    int32_t offset = 0;
    int32_t thickness = 1;
};

class RealizedFont {
public:
    // lfHeight < 0: character height, > 0: cell height, 0: a default of 12
    // points, all in device pixels already mapped by the caller.
    static std::shared_ptr<RealizedFont> realize(const LOGFONTW& logfont);
    // The same for a device of `dpi` dots an inch (the default height and
    // tmDigitizedAspectX/Y follow it). Null only when no font is installed.
    static std::shared_ptr<RealizedFont> realize(const LOGFONTW& logfont, int32_t dpi);
    virtual ~RealizedFont() = default;

    virtual const TEXTMETRICW& metrics() const = 0;
    virtual std::u16string face_name() const = 0;     // the Windows name asked for or mapped
    virtual std::string file() const = 0;             // the font file used
    virtual const LOGFONTW& logfont() const = 0;
    virtual uint32_t glyph_index(char32_t ch) const = 0;  // 0 when missing
    // Cached; rotated by the escapement of the logfont.
    virtual const Glyph& glyph(uint32_t index) = 0;
    // The glyph's outline in device 28.4 coordinates at the origin.
    virtual raster::Path outline(uint32_t index, raster::FixPoint origin) = 0;
    virtual uint64_t unique() const = 0;              // stable identity of this realisation

    // Where lfUnderline and lfStrikeOut draw their lines (the caller draws
    // them, whatever the logfont asks).
    virtual TextLine underline() const;
    virtual TextLine strikeout() const;
    // The escapement in tenths of a degree, counter-clockwise, 0..3599.
    virtual int32_t escapement() const;
};

// The face a Windows face name maps to ("Arial" -> "Liberation Sans" ...).
std::string mapped_family(const std::u16string& windows_face, BYTE pitch_and_family);

// Drops every realised font from the process cache (fonts in use live on).
void flush_font_cache();

}  // namespace vnx2::gdi::fonts
