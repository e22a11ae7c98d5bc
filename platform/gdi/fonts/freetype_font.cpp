// Realised fonts over FreeType faces: Windows' text metrics from the
// face's own tables, mono glyph bitmaps hinted for 1-bpp output, outlines,
// and a glyph cache whose hit path takes no lock.
#include "freetype_font.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <mutex>
#include <unordered_map>
#include "face_files.h"

namespace vnx2::gdi::fonts {
namespace {

// Sizes beyond this are not text any more; they would only exhaust memory.
constexpr int32_t kMaxPixels = 16384;
// Glyph indices below this are found without a lock.
constexpr uint32_t kFastGlyphs = 4096;
// Characters below this (Latin, Greek, Cyrillic) are mapped without a lock.
constexpr char32_t kFastChars = 0x500;
constexpr uint32_t kUnmapped = 0xFFFFFFFF;
// Simulated italics lean by about 11 degrees, as a slanted face would.
constexpr FT_Fixed kItalicShear = 0x3333;

// One FreeType library for the process. Opening and closing faces takes
// its lock; a face is then used by one thread at a time under its font's
// own lock, which is what FreeType asks of a shared library.
class FreeTypeLibrary {
public:
    static FreeTypeLibrary& instance() {
        // Never destroyed: fonts held by static objects may close their
        // faces during exit.
        static FreeTypeLibrary* library = new FreeTypeLibrary();
        return *library;
    }

    bool ok() const { return library_ != nullptr; }

    // The bytes of a font file, read once and shared by every face on it.
    std::shared_ptr<const std::vector<FT_Byte>> file_bytes(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto it = files_.find(path);
        if (it != files_.end()) return it->second;
        std::ifstream in(path, std::ios::binary);
        if (!in) return nullptr;
        auto bytes = std::make_shared<std::vector<FT_Byte>>(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>());
        if (bytes->empty()) return nullptr;
        files_.emplace(path, bytes);
        return bytes;
    }

    FT_Face open(const std::vector<FT_Byte>& bytes, int index) {
        std::lock_guard lock(mutex_);
        FT_Face face = nullptr;
        if (!library_ ||
            FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), index, &face) != 0)
            return nullptr;
        return face;
    }

    void close(FT_Face face) {
        std::lock_guard lock(mutex_);
        FT_Done_Face(face);
    }

private:
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    }

    std::mutex mutex_;
    FT_Library library_ = nullptr;
    std::map<std::string, std::shared_ptr<const std::vector<FT_Byte>>> files_;
};

// Weights of the lower-case letters and the space in text, a..z then ' ',
// per thousand: the classic definition of a face's average width.
constexpr int kLetterWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6,  35, 20, 56,
                                    56, 17, 4,  49, 56, 71,  31, 10, 18, 3,  18, 2,  166};

int32_t round_to_int(double v) {
    return static_cast<int32_t>(std::lround(std::clamp(v, -1e9, 1e9)));
}

// 26.6 pixels to whole pixels, rounding halves up.
int32_t pixels_of_26_6(FT_Pos v) { return static_cast<int32_t>((v + 32) >> 6); }
int32_t floor_26_6(FT_Pos v) { return static_cast<int32_t>(v >> 6); }
int32_t ceil_26_6(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

struct FaceTables {
    const TT_OS2* os2 = nullptr;
    const TT_HoriHeader* hhea = nullptr;
    const TT_Postscript* post = nullptr;
};

FaceTables tables_of(FT_Face face) {
    FaceTables t;
    t.os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (t.os2 && t.os2->version == 0xFFFF) t.os2 = nullptr;
    t.hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    t.post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    return t;
}

// The family bits of tmPitchAndFamily from the face's classification.
BYTE family_of(FT_Face face, const FaceTables& t) {
    if (FT_IS_FIXED_WIDTH(face)) return FF_MODERN;
    if (!t.os2) return FF_DONTCARE;
    switch (t.os2->sFamilyClass >> 8) {
    case 1: case 2: case 3: case 4: case 5: case 7: return FF_ROMAN;
    case 8: return FF_SWISS;
    case 10: return FF_SCRIPT;
    case 9: case 12: return FF_DECORATIVE;
    default: break;
    }
    const FT_Byte* panose = t.os2->panose;
    if (panose[0] == 3) return FF_SCRIPT;
    if (panose[0] == 4 || panose[0] == 5) return FF_DECORATIVE;
    if (panose[0] == 2) {
        if (panose[3] == 9) return FF_MODERN;              // monospaced proportion
        if (panose[1] >= 2 && panose[1] <= 10) return FF_ROMAN;
        if (panose[1] >= 11 && panose[1] <= 15) return FF_SWISS;
    }
    return FF_DONTCARE;
}

std::u16string face_name_of(const LOGFONTW& lf) {
    const WCHAR* name = lf.lfFaceName;
    size_t n = 0;
    while (n < LF_FACESIZE && name[n]) ++n;
    return std::u16string(name, n);
}

class FreeTypeFont final : public RealizedFont {
public:
    FreeTypeFont(const LOGFONTW& lf, std::u16string face_name, FaceFile file,
                 std::shared_ptr<const std::vector<FT_Byte>> bytes, FT_Face face, bool symbolic)
        : logfont_(lf), face_name_(std::move(face_name)), file_(std::move(file)),
          bytes_(std::move(bytes)), face_(face), unique_(next_unique()), symbolic_(symbolic) {
        for (auto& c : chars_) c.store(kUnmapped, std::memory_order_relaxed);
        for (auto& g : fast_) g.store(nullptr, std::memory_order_relaxed);
    }

    ~FreeTypeFont() override { FreeTypeLibrary::instance().close(face_); }

    bool setup(int32_t dpi);

    const TEXTMETRICW& metrics() const override { return metrics_; }
    std::u16string face_name() const override { return face_name_; }
    std::string file() const override { return file_.path; }
    const LOGFONTW& logfont() const override { return logfont_; }
    uint64_t unique() const override { return unique_; }
    TextLine underline() const override { return underline_; }
    TextLine strikeout() const override { return strikeout_; }
    int32_t escapement() const override { return escapement_; }

    uint32_t glyph_index(char32_t ch) const override {
        if (ch < kFastChars) {
            uint32_t index = chars_[ch].load(std::memory_order_relaxed);
            if (index != kUnmapped) return index;
        }
        uint32_t index;
        {
            std::lock_guard lock(mutex_);
            index = lookup_char(ch);
        }
        if (ch < kFastChars) chars_[ch].store(index, std::memory_order_relaxed);
        return index;
    }

    const Glyph& glyph(uint32_t index) override {
        if (index < kFastGlyphs) {
            if (const Glyph* g = fast_[index].load(std::memory_order_acquire)) return *g;
        }
        // Indices past the face are refused here, so that junk indices
        // cannot grow the cache.
        if (index >= static_cast<uint32_t>(face_->num_glyphs)) return missing_;
        std::lock_guard lock(mutex_);
        auto [it, inserted] = glyphs_.try_emplace(index);
        if (inserted) render(index, it->second);
        if (index < kFastGlyphs) fast_[index].store(&it->second, std::memory_order_release);
        return it->second;
    }

    raster::Path outline(uint32_t index, raster::FixPoint origin) override;

private:
    static uint64_t next_unique() {
        static std::atomic<uint64_t> counter{0};
        return ++counter;
    }

    uint32_t lookup_char(char32_t ch) const {
        // Symbol faces: codes 0x20..0xFF, or the same at U+F020..U+F0FF,
        // are the face's own symbol encoding.
        const bool symbol_codes = symbolic_ || !main_map_;
        if (symbol_codes && ((ch >= 0x20 && ch < 0x100) || (ch >= 0xF020 && ch < 0xF100))) {
            FT_ULong code = ch & 0xFF;
            if (symbol_map_) {
                FT_Set_Charmap(face_, symbol_map_);
                uint32_t index = FT_Get_Char_Index(face_, symbol_map_->encoding == FT_ENCODING_MS_SYMBOL ? code | 0xF000 : code);
                if (main_map_) FT_Set_Charmap(face_, main_map_);
                if (index) return index;
            }
            // Some symbol faces keep their symbol codes in a Unicode map.
            if (main_map_ && ch >= 0xF020)
                if (uint32_t index = FT_Get_Char_Index(face_, code)) return index;
        }
        return main_map_ ? FT_Get_Char_Index(face_, ch) : 0;
    }

    // Loads the glyph into the face's slot with the simulations applied,
    // short of the rotation. False for a glyph that cannot be loaded.
    bool load(uint32_t index, FT_Pos* advance) {
        if (FT_Load_Glyph(face_, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return false;
        FT_GlyphSlot slot = face_->glyph;
        *advance = slot->advance.x;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
        if (bold_strength_ > 0) {
            FT_Outline_EmboldenXY(&slot->outline, bold_strength_, 0);
            *advance += bold_strength_;
        }
        if (oblique_) {
            FT_Matrix shear{0x10000, kItalicShear, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
        return true;
    }

    void render(uint32_t index, Glyph& g);
    double average_width_units(const FaceTables& t) const;

    LOGFONTW logfont_;
    std::u16string face_name_;
    FaceFile file_;
    std::shared_ptr<const std::vector<FT_Byte>> bytes_;
    FT_Face face_;
    uint64_t unique_;
    TEXTMETRICW metrics_{};
    TextLine underline_;
    TextLine strikeout_;
    int32_t escapement_ = 0;
    double cos_ = 1.0, sin_ = 0.0;    // of the escapement, counter-clockwise on the page
    FT_Matrix rotation_{0x10000, 0, 0, 0x10000};
    FT_Pos bold_strength_ = 0;        // 26.6; 0 when the face is bold already
    bool oblique_ = false;
    bool symbolic_ = false;
    FT_CharMap main_map_ = nullptr;     // Unicode when the face has it
    FT_CharMap symbol_map_ = nullptr;   // the built-in encoding of a symbol face

    mutable std::mutex mutex_;        // the face, the glyph map
    std::unordered_map<uint32_t, Glyph> glyphs_;   // nodes stay put: references handed out live on
    const Glyph missing_{};                          // for indices the face does not have
    std::array<std::atomic<const Glyph*>, kFastGlyphs> fast_;
    mutable std::array<std::atomic<uint32_t>, kFastChars> chars_;
};

bool FreeTypeFont::setup(int32_t dpi) {
    if (!FT_IS_SCALABLE(face_) || face_->units_per_EM == 0) return false;
    for (int i = 0; i < face_->num_charmaps; ++i) {
        FT_CharMap map = face_->charmaps[i];
        if (map->encoding == FT_ENCODING_MS_SYMBOL ||
            (symbolic_ && map->encoding == FT_ENCODING_ADOBE_CUSTOM && !symbol_map_))
            symbol_map_ = map;
    }
    if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) == 0) main_map_ = face_->charmap;
    else if (symbol_map_) FT_Set_Charmap(face_, symbol_map_);
    else if (face_->num_charmaps > 0 && FT_Set_Charmap(face_, face_->charmaps[0]) == 0) main_map_ = face_->charmap;
    const FaceTables t = tables_of(face_);
    const double upem = face_->units_per_EM;

    // Windows spaces lines by the OS/2 "win" ascent and descent.
    double ascent_units = 0, descent_units = 0;
    if (t.os2 && t.os2->usWinAscent + t.os2->usWinDescent > 0) {
        ascent_units = t.os2->usWinAscent;
        descent_units = t.os2->usWinDescent;
    } else if (t.hhea && t.hhea->Ascender - t.hhea->Descender > 0) {
        ascent_units = t.hhea->Ascender;
        descent_units = -t.hhea->Descender;
    } else if (face_->ascender - face_->descender > 0) {
        ascent_units = face_->ascender;
        descent_units = -face_->descender;
    } else {
        ascent_units = face_->bbox.yMax;
        descent_units = -face_->bbox.yMin;
    }
    if (ascent_units + descent_units <= 0) {
        ascent_units = upem * 0.9;
        descent_units = upem * 0.2;
    }

    int32_t ppem;
    if (logfont_.lfHeight < 0)
        ppem = static_cast<int32_t>(std::min<int64_t>(-static_cast<int64_t>(logfont_.lfHeight), kMaxPixels));
    else if (logfont_.lfHeight > 0)
        ppem = round_to_int(logfont_.lfHeight * upem / (ascent_units + descent_units));
    else
        ppem = round_to_int(12.0 * dpi / 72.0);
    ppem = std::clamp(ppem, 1, kMaxPixels);

    double average_units = average_width_units(t);

    int32_t width_ppem = ppem;
    if (logfont_.lfWidth != 0) {
        double asked = std::abs(static_cast<double>(logfont_.lfWidth));
        width_ppem = std::clamp(round_to_int(asked * upem / average_units), 1, kMaxPixels);
    }
    if (FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(width_ppem), static_cast<FT_UInt>(ppem)) != 0) return false;

    const double sy = ppem / upem;
    const double sx = width_ppem / upem;
    const bool want_bold = logfont_.lfWeight >= FW_SEMIBOLD;
    const bool want_italic = logfont_.lfItalic != 0;
    // The face's own style decides what must be simulated (fontconfig
    // reports a simulated style as if it were the face's).
    const bool face_bold = (face_->style_flags & FT_STYLE_FLAG_BOLD) || (t.os2 && t.os2->usWeightClass >= FW_SEMIBOLD);
    const bool face_italic = (face_->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    int32_t bold_pixels = 0;
    if (want_bold && !face_bold) {
        bold_pixels = std::max(1, round_to_int(ppem / 24.0));
        bold_strength_ = bold_pixels * 64;
    }
    oblique_ = want_italic && !face_italic;

    escapement_ = logfont_.lfEscapement % 3600;
    if (escapement_ < 0) escapement_ += 3600;
    switch (escapement_) {
    case 0: cos_ = 1; sin_ = 0; break;
    case 900: cos_ = 0; sin_ = 1; break;
    case 1800: cos_ = -1; sin_ = 0; break;
    case 2700: cos_ = 0; sin_ = -1; break;
    default: {
        double angle = escapement_ * std::numbers::pi / 1800.0;
        cos_ = std::cos(angle);
        sin_ = std::sin(angle);
    }
    }
    // FreeType's y axis points up, so the page's counter-clockwise turn is
    // the usual rotation matrix.
    rotation_ = FT_Matrix{static_cast<FT_Fixed>(std::lround(cos_ * 0x10000)),
                          static_cast<FT_Fixed>(std::lround(-sin_ * 0x10000)),
                          static_cast<FT_Fixed>(std::lround(sin_ * 0x10000)),
                          static_cast<FT_Fixed>(std::lround(cos_ * 0x10000))};

    TEXTMETRICW& tm = metrics_;
    // The cell is rounded as a whole, so that lines are spaced as the
    // face's full height says; the descent takes what the ascent leaves.
    tm.tmHeight = std::max(1, round_to_int((ascent_units + descent_units) * sy));
    tm.tmAscent = std::min(round_to_int(ascent_units * sy), static_cast<int32_t>(tm.tmHeight));
    tm.tmDescent = tm.tmHeight - tm.tmAscent;
    tm.tmInternalLeading = std::max(0, static_cast<int32_t>(tm.tmHeight) - ppem);
    if (t.hhea) {
        double gap = t.hhea->Line_Gap -
                     ((ascent_units + descent_units) - (t.hhea->Ascender - t.hhea->Descender));
        tm.tmExternalLeading = std::max(0, round_to_int(gap * sy));
    }
    tm.tmAveCharWidth = std::max(1, round_to_int(average_units * sx)) + bold_pixels;
    double max_units = t.hhea ? t.hhea->advance_Width_Max : face_->max_advance_width;
    tm.tmMaxCharWidth = std::max(round_to_int(max_units * sx) + bold_pixels, static_cast<int32_t>(tm.tmAveCharWidth));
    tm.tmWeight = t.os2 && t.os2->usWeightClass ? t.os2->usWeightClass : (face_bold ? FW_BOLD : FW_NORMAL);
    if (bold_pixels) tm.tmWeight = FW_BOLD;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = dpi;
    tm.tmDigitizedAspectY = dpi;
    // Windows starts a Unicode face two below its first character and
    // gives the one between as the default character.
    WCHAR first = t.os2 ? t.os2->usFirstCharIndex : 0x20;
    WCHAR last = t.os2 ? t.os2->usLastCharIndex : 0xFFFC;
    tm.tmFirstChar = first >= 2 ? static_cast<WCHAR>(first - 2) : 0;
    tm.tmDefaultChar = first >= 1 ? static_cast<WCHAR>(first - 1) : 0;
    tm.tmLastChar = std::max(last, tm.tmFirstChar);
    tm.tmBreakChar = 0x20;
    tm.tmItalic = want_italic ? 255 : 0;
    tm.tmUnderlined = logfont_.lfUnderline ? 255 : 0;
    tm.tmStruckOut = logfont_.lfStrikeOut ? 255 : 0;
    // The pitch bit is set for variable pitch: Windows' inverted sense.
    tm.tmPitchAndFamily = static_cast<BYTE>(TMPF_TRUETYPE | TMPF_VECTOR |
                                            (FT_IS_FIXED_WIDTH(face_) ? 0 : TMPF_FIXED_PITCH) |
                                            family_of(face_, t));
    if (logfont_.lfCharSet == RUSSIAN_CHARSET) tm.tmCharSet = RUSSIAN_CHARSET;
    else if (symbol_map_ && (symbolic_ || logfont_.lfCharSet == SYMBOL_CHARSET)) tm.tmCharSet = SYMBOL_CHARSET;
    else tm.tmCharSet = ANSI_CHARSET;

    // Lines under and through the text stay inside the cell.
    if (t.post && t.post->underlineThickness > 0) {
        underline_.thickness = std::max(1, round_to_int(t.post->underlineThickness * sy));
        underline_.offset = round_to_int(-t.post->underlinePosition * sy);
    } else {
        underline_.thickness = std::max(1, round_to_int(ppem / 14.0));
        underline_.offset = std::max(1, round_to_int(tm.tmDescent / 2.0));
    }
    underline_.offset = std::clamp(underline_.offset, 1,
                                   std::max(1, static_cast<int32_t>(tm.tmDescent) - underline_.thickness));
    if (t.os2 && t.os2->yStrikeoutSize > 0) {
        strikeout_.thickness = std::max(1, round_to_int(t.os2->yStrikeoutSize * sy));
        strikeout_.offset = -round_to_int(t.os2->yStrikeoutPosition * sy);
    } else {
        strikeout_.thickness = underline_.thickness;
        strikeout_.offset = -round_to_int(tm.tmAscent * 0.3);
    }
    return true;
}

// The average width in font units. Windows' own faces carry the weighted
// average of the lower-case letters in xAvgCharWidth, while newer faces
// (the metric-compatible ones among them) average every glyph there; the
// letters give the figure Windows shows for the face stood in for.
double FreeTypeFont::average_width_units(const FaceTables& t) const {
    double weighted = 0;
    for (int i = 0; i < 27; ++i) {
        FT_UInt index = FT_Get_Char_Index(face_, i < 26 ? 'a' + i : ' ');
        FT_Fixed advance = 0;
        if (!index || FT_Get_Advance(face_, index, FT_LOAD_NO_SCALE, &advance) != 0 || advance <= 0) {
            weighted = 0;
            break;
        }
        weighted += kLetterWeights[i] * static_cast<double>(advance);
    }
    if (weighted > 0) return weighted / 1000.0;
    if (t.os2 && t.os2->xAvgCharWidth > 0) return t.os2->xAvgCharWidth;
    FT_UInt x = FT_Get_Char_Index(face_, 'x');
    FT_Fixed advance = 0;
    if (x && FT_Get_Advance(face_, x, FT_LOAD_NO_SCALE, &advance) == 0 && advance > 0) return static_cast<double>(advance);
    return face_->units_per_EM / 2.0;
}

// Rows of a FreeType mono bitmap, whichever way it flows.
const uint8_t* bitmap_row(const FT_Bitmap& bm, int y) {
    if (bm.pitch >= 0) return bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    return bm.buffer + static_cast<ptrdiff_t>(bm.rows - 1 - y) * -bm.pitch;
}

void FreeTypeFont::render(uint32_t index, Glyph& g) {
    g.index = index;
    FT_Pos advance = 0;
    if (!load(index, &advance)) return;
    FT_GlyphSlot slot = face_->glyph;
    g.advance = pixels_of_26_6(advance);
    const bool rotated = escapement_ != 0;
    g.advance_vector = {round_to_int(advance / 4.0 * cos_), round_to_int(-advance / 4.0 * sin_)};

    const bool has_outline = slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0;
    FT_BBox box{};
    if (has_outline) {
        FT_Outline_Get_BBox(&slot->outline, &box);
        if (rotated) FT_Outline_Transform(&slot->outline, &rotation_);
    }
    if ((has_outline || slot->format == FT_GLYPH_FORMAT_BITMAP) &&
        FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        const FT_Bitmap& bm = slot->bitmap;
        const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
        int min_x = w, max_x = -1, min_y = h, max_y = -1;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = bitmap_row(bm, y);
            for (int b = 0; b < (w + 7) / 8; ++b) {
                uint8_t v = row[b];
                if (!v) continue;
                min_x = std::min(min_x, b * 8 + __builtin_clz(v) - 24);
                max_x = std::max(max_x, b * 8 + 7 - __builtin_ctz(v));
                min_y = std::min(min_y, y);
                max_y = y;
            }
        }
        max_x = std::min(max_x, w - 1);
        if (max_x >= min_x && max_y >= min_y) {
            g.width = max_x - min_x + 1;
            g.height = max_y - min_y + 1;
            g.origin = {slot->bitmap_left + min_x, -slot->bitmap_top + min_y};
            const int out_stride = (g.width + 7) / 8;
            const int in_bytes = (w + 7) / 8;
            g.bits.assign(static_cast<size_t>(out_stride) * g.height, 0);
            const int shift = min_x & 7;
            for (int y = 0; y < g.height; ++y) {
                const uint8_t* in = bitmap_row(bm, min_y + y) + (min_x >> 3);
                const int avail = in_bytes - (min_x >> 3);
                uint8_t* out = g.bits.data() + static_cast<size_t>(y) * out_stride;
                for (int b = 0; b < out_stride; ++b) {
                    unsigned v = static_cast<unsigned>(in[b]) << shift;
                    if (shift && b + 1 < avail) v |= in[b + 1] >> (8 - shift);
                    out[b] = static_cast<uint8_t>(v);
                }
                if (g.width & 7) out[out_stride - 1] &= static_cast<uint8_t>(0xFF00 >> (g.width & 7));
            }
            g.ink = {g.origin.x, g.origin.y, g.origin.x + g.width, g.origin.y + g.height};
        }
    }

    // ABC widths run along the baseline: from the drawn ink when upright,
    // from the outline's bounds when the glyph is turned.
    if (!rotated && g.width > 0) {
        g.abc_a = g.ink.left;
        g.abc_b = static_cast<uint32_t>(g.width);
    } else if (rotated && has_outline) {
        g.abc_a = floor_26_6(box.xMin);
        g.abc_b = static_cast<uint32_t>(std::max(0, ceil_26_6(box.xMax) - g.abc_a));
    }
    g.abc_c = g.advance - g.abc_a - static_cast<int32_t>(g.abc_b);
}

struct OutlineSink {
    raster::Path* path;
    raster::FixPoint origin;
    FT_Vector last{};
    bool open = false;

    // 26.6 with y up to 28.4 with y down.
    raster::FixPoint fix(double x, double y) const {
        auto clamped = [](double v) {
            return static_cast<int32_t>(std::clamp(std::round(v), double{INT32_MIN}, double{INT32_MAX}));
        };
        return {clamped(origin.x + x / 4.0), clamped(origin.y - y / 4.0)};
    }
};

int sink_move(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    if (s->open) s->path->close_figure();
    s->path->move_to(s->fix(to->x, to->y));
    s->last = *to;
    s->open = true;
    return 0;
}

int sink_line(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->path->line_to(s->fix(to->x, to->y));
    s->last = *to;
    return 0;
}

// A quadratic arc is the cubic with control points two thirds of the way
// to its one control point.
int sink_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    double c1x = s->last.x + 2.0 / 3.0 * (control->x - s->last.x);
    double c1y = s->last.y + 2.0 / 3.0 * (control->y - s->last.y);
    double c2x = to->x + 2.0 / 3.0 * (control->x - to->x);
    double c2y = to->y + 2.0 / 3.0 * (control->y - to->y);
    s->path->bezier_to(s->fix(c1x, c1y), s->fix(c2x, c2y), s->fix(to->x, to->y));
    s->last = *to;
    return 0;
}

int sink_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->path->bezier_to(s->fix(c1->x, c1->y), s->fix(c2->x, c2->y), s->fix(to->x, to->y));
    s->last = *to;
    return 0;
}

raster::Path FreeTypeFont::outline(uint32_t index, raster::FixPoint origin) {
    raster::Path path;
    std::lock_guard lock(mutex_);
    FT_Pos advance = 0;
    if (!load(index, &advance) || face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return path;
    FT_Outline& outline = face_->glyph->outline;
    if (escapement_ != 0) FT_Outline_Transform(&outline, &rotation_);
    FT_Outline_Funcs funcs{sink_move, sink_line, sink_conic, sink_cubic, 0, 0};
    OutlineSink sink{&path, origin};
    FT_Outline_Decompose(&outline, &funcs, &sink);
    if (sink.open) path.close_figure();
    return path;
}

}  // namespace

std::shared_ptr<RealizedFont> realize_with_freetype(const LOGFONTW& logfont, int32_t dpi) {
    FreeTypeLibrary& library = FreeTypeLibrary::instance();
    if (!library.ok()) return nullptr;
    std::u16string asked = face_name_of(logfont);
    std::string family = mapped_family(asked, logfont.lfPitchAndFamily);
    FaceFile file = find_face_file(family, logfont.lfWeight >= FW_SEMIBOLD, logfont.lfItalic != 0);
    if (file.path.empty()) return nullptr;
    auto bytes = library.file_bytes(file.path);
    if (!bytes) return nullptr;
    FT_Face face = library.open(*bytes, file.index);
    if (!face) return nullptr;
    std::u16string name = asked.empty() ? utf8_to_utf16(family) : asked;
    // The font owns the face from here, and closes it if setup fails.
    auto font = std::make_shared<FreeTypeFont>(logfont, std::move(name), std::move(file), std::move(bytes), face,
                                               is_symbol_face(asked));
    if (!font->setup(dpi > 0 ? dpi : 96)) return nullptr;
    return font;
}

}  // namespace vnx2::gdi::fonts
