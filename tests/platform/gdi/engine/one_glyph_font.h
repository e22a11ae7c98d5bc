// A font with one glyph for the engine's tests.
#pragma once
#include "gdi/fonts/font.h"

namespace vnx2::gdi::engine {

// A font with one 3 x 2 glyph whose top-left pixel lies 2 above the baseline.
class OneGlyphFont final : public fonts::RealizedFont {
public:
    OneGlyphFont() {
        glyph_.index = 1;
        glyph_.width = 3;
        glyph_.height = 2;
        glyph_.origin = {0, -2};
        glyph_.bits = {0b10100000, 0b01000000};
        glyph_.advance = 4;
    }
    const TEXTMETRICW& metrics() const override { return tm_; }
    std::u16string face_name() const override { return u"Test"; }
    std::string file() const override { return {}; }
    const LOGFONTW& logfont() const override { return lf_; }
    uint32_t glyph_index(char32_t) const override { return 1; }
    const fonts::Glyph& glyph(uint32_t) override { return glyph_; }
    raster::Path outline(uint32_t, raster::FixPoint) override { return {}; }
    uint64_t unique() const override { return 7; }

private:
    fonts::Glyph glyph_;
    TEXTMETRICW tm_{};
    LOGFONTW lf_{};
};

}  // namespace vnx2::gdi::engine
