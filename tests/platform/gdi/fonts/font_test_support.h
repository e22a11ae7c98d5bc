// Logical fonts for the font tests.
#pragma once
#include <algorithm>
#include <string>
#include "gdi/fonts/font.h"

namespace vnx2::gdi::fonts::testing {

// Turns a short description of a font into a LOGFONTW, realises it, and helps tests read the
// result as pixels, summed advances and test names. The defaults describe upright regular Arial
// with a character height of 16, so a test spells out only what it is about. Designated
// initialisers must follow the order of the fields here, so reordering them breaks the callers.
struct FontAsk {
    std::u16string face = u"Arial";
    LONG height = -16;
    LONG weight = FW_NORMAL;
    bool italic = false;
    LONG escapement = 0;
    LONG width = 0;
    BYTE charset = ANSI_CHARSET;
    BYTE pitch_and_family = DEFAULT_PITCH | FF_DONTCARE;
    bool underline = false;
    bool strike_out = false;
};

inline LOGFONTW make_logfont(const FontAsk& ask) {
    LOGFONTW lf{};
    lf.lfHeight = ask.height;
    lf.lfWidth = ask.width;
    lf.lfEscapement = ask.escapement;
    // Kept equal to the escapement, so the glyphs turn together with their baseline.
    lf.lfOrientation = ask.escapement;
    lf.lfWeight = ask.weight;
    lf.lfItalic = ask.italic;
    lf.lfUnderline = ask.underline;
    lf.lfStrikeOut = ask.strike_out;
    lf.lfCharSet = ask.charset;
    lf.lfPitchAndFamily = ask.pitch_and_family;
    // Copies at most 31 characters; the zeroed structure then supplies the terminator.
    std::copy_n(ask.face.begin(), std::min<size_t>(ask.face.size(), LF_FACESIZE - 1), lf.lfFaceName);
    return lf;
}

// A behaviour sentence as a test name: its letters and digits.
inline std::string case_name(const char* behaviour) {
    std::string name;
    bool upper = true;
    for (const char* p = behaviour; *p; ++p) {
        char c = *p;
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Separators vanish and raise the next letter: "-900 is 2700" becomes "900Is2700".
        // GoogleTest does not accept blanks or punctuation in names.
        if (!alnum) { upper = true; continue; }
        name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
    }
    return name;
}

inline std::shared_ptr<RealizedFont> realize(const FontAsk& ask) {
    return RealizedFont::realize(make_logfont(ask));
}

// Pixel (x, y) of a glyph's bitmap.
inline bool ink_at(const Glyph& g, int x, int y) {
    if (x < 0 || y < 0 || x >= g.width || y >= g.height) return false;
    // Rows are padded to whole bytes and the leftmost pixel is the highest bit. With width 10 a
    // row takes 2 bytes, so pixel (9, 1) is in byte 3, shifted down by 6.
    return (g.bits[static_cast<size_t>(y) * ((g.width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
}

// Goes by UTF-16 unit, so a surrogate pair would count as two characters.
inline int advance_of(RealizedFont& font, std::u16string_view text) {
    int sum = 0;
    for (char16_t c : text) sum += font.glyph(font.glyph_index(c)).advance;
    return sum;
}

}  // namespace vnx2::gdi::fonts::testing
