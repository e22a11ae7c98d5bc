/*
 * Replays metafile records on a device context, one record for each call of play, which picks the
 * GDI function by the record's function number. Simple records become a single call; text, bitmaps
 * and object creation go through helper methods that first convert the record's data. Created
 * objects share the caller's table: create puts each in the first free slot, and later records
 * name it by index. depth_ counts the states the metafile has saved, and restore_dc uses it to
 * leave the caller's own saved state alone. Objects that cannot be deleted while selected wait in
 * deferred_ until the context has been restored. Parameters are read at fixed word positions, so a
 * record's length must be checked before it is played.
 */
#include "gdi/metafile/wmf_player.h"

#include "gdi/metafile/bmp_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vnx2::gdi::wmf {
namespace {

// The high byte is cleared because GDI would take it as a marker for a palette index or a
// palette-relative colour.
COLORREF colour(const Record& r, size_t i) { return r.dword(i) & 0x00FFFFFF; }

// Metafile DIBs lie at 2-byte boundaries inside the record and may be
// compressed or have a core header: GDI gets an aligned, plain copy.
std::optional<bmp::Dib> plain_dib(const Record& r, size_t word, UINT usage)
{
    // The reader's message is dropped: callers only need to know that there is no bitmap to draw.
    // The default size limit applies.
    auto result = bmp::decode_packed_dib(r.bytes_from(word), usage);
    if (!result)
        return std::nullopt;
    return std::move(result.dib);
}

// The code page of a font's charset, for the 8-bit strings of records.
UINT code_page_of(BYTE charset)
{
    // DEFAULT_CHARSET follows the system's ANSI code page. Charsets without a case, ANSI_CHARSET
    // among them, are read as 1252.
    switch (charset) {
    case RUSSIAN_CHARSET: return 1251;
    case 238: return 1250;  // Eastern European
    case 161: return 1253;  // Greek
    case 162: return 1254;  // Turkish
    case 177: return 1255;  // Hebrew
    case 178: return 1256;  // Arabic
    case 186: return 1257;  // Baltic
    case DEFAULT_CHARSET: return CP_ACP;
    default: return 1252;
    }
}

std::u16string to_utf16(UINT code_page, const uint8_t* bytes, size_t length)
{
    std::u16string out;
    // MultiByteToWideChar treats a length of 0 as an error, so an empty string is answered here.
    if (!length)
        return out;
    auto text = reinterpret_cast<LPCSTR>(bytes);
    // The first call only measures; the second fills a string of that size. If either gives
    // nothing, the byte-by-byte fallback below replaces the result.
    int n = MultiByteToWideChar(code_page, 0, text, int(length), nullptr, 0);
    if (n > 0) {
        out.resize(size_t(n));
        n = MultiByteToWideChar(code_page, 0, text, int(length), out.data(), n);
    }
    if (n <= 0) {
        // A code page the machine lacks: Latin-1 keeps one character per byte.
        out.assign(length, u'\0');
        for (size_t i = 0; i < length; ++i)
            out[i] = char16_t(bytes[i]);
    } else {
        out.resize(size_t(n));
    }
    return out;
}

}  // namespace

Player::~Player()
{
    // Covers callers that never call delete_deferred themselves. After an explicit call the list
    // is empty and this does nothing.
    delete_deferred();
}

// Call this only once the device context has its earlier objects back. DeleteObject fails on an
// object still selected, and the list is cleared whatever the result, so there is no second try.
void Player::delete_deferred()
{
    for (HGDIOBJ h : deferred_)
        DeleteObject(h);
    deferred_.clear();
}

bool Player::create(HGDIOBJ object, int stock)
{
    // An object GDI refused still takes its slot (as a stock object), so
    // that the indices of the records after it keep their meaning.
    bool made = object != nullptr;
    // Regions have no stock object, so their callers pass -1 and an empty region takes the slot.
    if (!made)
        object = stock >= 0 ? GetStockObject(stock) : CreateRectRgn(0, 0, 0, 0);
    // Creation records carry no index: the number is implied by the first free slot. With slots 0
    // to 2 filled and slot 1 then deleted, the next object becomes number 1. Any other search
    // order would make later records select the wrong objects.
    for (uint32_t i = 0; i < count_; ++i) {
        if (!table_[i]) {
            table_[i] = object;
            // A refused object returns false even though its slot is now filled, so the failure is
            // reported while the numbering holds.
            return made;
        }
    }
    DeleteObject(object);  // the table is full: the record fails
    return false;
}

UINT Player::text_code_page()
{
    // Text records do not name their charset, so it comes from the font selected at that moment;
    // the font must already be selected when the text is decoded.
    LOGFONTW lf{};
    HGDIOBJ font = GetCurrentObject(hdc_, OBJ_FONT);
    // GetObjectW returns the number of bytes it wrote; the charset counts only if the result
    // reaches that field.
    if (font && GetObjectW(font, sizeof lf, &lf) >= int(offsetof(LOGFONTW, lfCharSet) + 1))
        return code_page_of(lf.lfCharSet);
    return 1252;
}

std::u16string Player::decode_text(const uint8_t* bytes, size_t length)
{
    return to_utf16(text_code_page(), bytes, length);
}

bool Player::text_out(const Record& r)
{
    // Word 0 is the length in bytes, the string follows padded to a whole word, and y and x come
    // last. For 5 characters after is 1 + 3 = 4, so y is word 4 and x is word 5.
    size_t length = size_t(r.s16(0));
    size_t after = 1 + (length + 1) / 2;
    auto text = decode_text(r.params.data() + 2, length);
    return TextOutW(hdc_, r.s16(after + 1), r.s16(after), text.c_str(), int(text.size()));
}

bool Player::ext_text_out(const Record& r)
{
    int y = r.s16(0), x = r.s16(1);
    size_t length = size_t(r.s16(2));
    UINT options = r.word(3);
    size_t at = 4;
    RECT rect{};
    bool has_rect = options & (ETO_OPAQUE | ETO_CLIPPED);
    // The rectangle is stored only when one of these two options asks for it. It then occupies
    // words 4 to 7 and moves the string from word 4 to word 8.
    if (has_rect) {
        rect = {r.s16(4), r.s16(5), r.s16(6), r.s16(7)};
        at = 8;
    }
    auto text = decode_text(r.params.data() + 2 * at, length);
    at += (length + 1) / 2;
    // The spacing array is optional: present when the record holds it.
    std::vector<INT> dx;
    // Spacing is stored per byte, so it is used only when each byte became one UTF-16 unit;
    // otherwise the text gets its normal spacing. With 4 characters and no rectangle the string
    // fills words 4 and 5, the array starts at word 6, and the record needs 10 words.
    if (r.words() >= at + length && text.size() == length) {
        dx.resize(length);
        for (size_t i = 0; i < length; ++i)
            dx[i] = r.s16(at + i);
    }
    options &= ~UINT(ETO_GLYPH_INDEX);  // 8-bit strings are characters here
    return ExtTextOutW(hdc_, x, y, options, has_rect ? &rect : nullptr, text.c_str(), UINT(text.size()),
                       dx.empty() ? nullptr : dx.data());
}

// The transfer records with a DIB or with an old device-dependent bitmap;
// the short form without a bitmap draws with the brush.
bool Player::blit(const Record& r, bool stretch, bool device_independent)
{
    // The raster operation fills the first two words in all these forms; what follows depends on
    // whether the source is stretched and whether a bitmap is present.
    DWORD rop = r.dword(0);
    if (!has_bitmap(r.function, r.words())) {
        // A reserved word precedes the extents.
        size_t e = stretch ? 7 : 5;
        // Because of the reserved word the same fields sit one further on than in the form with a
        // bitmap: without stretching, the height is word 5 here and word 4 below. The source
        // position is not used.
        return PatBlt(hdc_, r.s16(e + 3), r.s16(e + 2), r.s16(e + 1), r.s16(e), rop);
    }
    Transfer t;
    size_t at;
    if (stretch) {
        // Every pair is stored with y before x and height before width.
        t.src_h = r.s16(2), t.src_w = r.s16(3), t.src_y = r.s16(4), t.src_x = r.s16(5);
        t.h = r.s16(6), t.w = r.s16(7), t.y = r.s16(8), t.x = r.s16(9);
        at = 10;
    } else {
        t.src_y = r.s16(2), t.src_x = r.s16(3), t.h = r.s16(4), t.w = r.s16(5), t.y = r.s16(6), t.x = r.s16(7);
        // The unstretched form stores one pair of extents, which serves both as source and as
        // destination.
        t.src_h = t.h, t.src_w = t.w;
        at = 8;
    }
    if (!device_independent)
        return old_bitmap(r, at, rop, t);
    auto dib = plain_dib(r, at, DIB_RGB_COLORS);
    if (!dib)
        return false;
    // The record counts source rows from the top; StretchDIBits counts them
    // from the bottom of a bottom-up DIB.
    int rows = dib->height() < 0 ? -dib->height() : dib->height();
    // With 100 rows, a source starting 10 rows from the top and 20 rows high starts 100 - 10 - 20
    // = 70 rows from the bottom. A top-down DIB needs no change.
    int dib_y = dib->height() > 0 ? rows - t.src_y - t.src_h : t.src_y;
    return StretchDIBits(hdc_, t.x, t.y, t.w, t.h, t.src_x, dib_y, t.src_w, t.src_h, dib->bits(), dib->info(),
                         DIB_RGB_COLORS, rop) != 0;
}

// Wraps the old bitmap's bits in a packed DIB, because StretchDIBits accepts no other form.
bool Player::old_bitmap(const Record& r, size_t at, DWORD rop, const Transfer& t)
{
    // The device-dependent bitmap: rows top-down, word-aligned. Monochrome
    // ones take the text and background colours, as a blit from a
    // monochrome bitmap does; 24 and 32 bits are copied; others are skipped.
    int width = r.s16(at + 1), height = r.s16(at + 2), width_bytes = r.s16(at + 3);
    // The low byte of this word is the plane count and the high byte the bits per pixel: 0x0101 is
    // one plane with 1 bit.
    int bits = r.word(at + 4) >> 8;
    // A depth that is not handled counts as played, so the caller does not see it as a failed
    // call.
    if (bits != 1 && bits != 24 && bits != 32)
        return true;
    const uint8_t* src = r.params.data() + 2 * (at + 5);
    // DIB rows are padded to 4 bytes and the source's only to 2, so a 10-pixel monochrome row
    // grows from 2 bytes to 4. This is why the rows are copied one at a time below.
    size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    size_t table = bits == 1 ? 2 : 0;
    std::vector<uint8_t> packed(sizeof(BITMAPINFOHEADER) + table * 4 + stride * size_t(height), 0);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    // The negative height declares the rows top-down, as the source stores them, so the record's
    // source y can be passed on without turning it over.
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = WORD(bits);
    std::memcpy(packed.data(), &header, sizeof header);
    if (bits == 1) {
        // In a monochrome blit a 0 bit takes the text colour and a 1 bit the background colour,
        // which sets the order of the two entries. The colours are those in force when the record
        // is played.
        COLORREF fore = GetTextColor(hdc_), back = GetBkColor(hdc_);
        RGBQUAD q[2] = {{GetBValue(fore), GetGValue(fore), GetRValue(fore), 0},
                        {GetBValue(back), GetGValue(back), GetRValue(back), 0}};
        std::memcpy(packed.data() + sizeof header, q, sizeof q);
    }
    uint8_t* rows = packed.data() + sizeof header + table * 4;
    // The smaller of the two row lengths keeps each copy inside both its source row and its output
    // row; bytes not covered stay 0.
    size_t copy = std::min(stride, size_t(width_bytes));
    for (int row = 0; row < height; ++row)
        std::memcpy(rows + stride * size_t(row), src + size_t(width_bytes) * size_t(row), copy);
    // An empty bitmap has nothing to draw and is not a failure.
    if (width == 0 || height == 0)
        return true;
    return StretchDIBits(hdc_, t.x, t.y, t.w, t.h, t.src_x, t.src_y, t.src_w, t.src_h, rows,
                         reinterpret_cast<const BITMAPINFO*>(packed.data()), DIB_RGB_COLORS, rop) != 0;
}

bool Player::stretch_dib(const Record& r)
{
    // Usage is word 2, after the raster operation, and the DIB starts at word 11. It goes both to
    // the decoder and to GDI, which must agree on 2-byte or 4-byte table entries.
    UINT usage = r.word(2);
    auto dib = plain_dib(r, 11, usage);
    if (!dib)
        return false;
    // The source y is passed unchanged, unlike in blit: this record holds the arguments of a
    // StretchDIBits call, already counted as that function expects.
    return StretchDIBits(hdc_, r.s16(10), r.s16(9), r.s16(8), r.s16(7), r.s16(6), r.s16(5), r.s16(4), r.s16(3),
                         dib->bits(), dib->info(), usage, r.dword(0)) != 0;
}

bool Player::set_dib_to_device(const Record& r)
{
    UINT usage = r.word(0);
    // A band of rows: copied as it is, aligned, without decoding.
    auto bytes = r.bytes_from(9);
    bmp::DibLayout layout;
    std::string error;
    // Word 1 is the number of rows in the band and word 2 the first of them. Measuring with the
    // band's count matters because the header gives the height of the whole image, and its rows
    // need not all be present.
    if (!bmp::measure_packed_dib(bytes, usage, layout, error, r.word(1)))
        return false;
    // A vector of 32-bit words gives the 4-byte alignment the record lacks. The size is rounded
    // up: 1066 bytes take 267 words.
    std::vector<uint32_t> aligned((bytes.size() + 3) / 4);
    std::memcpy(aligned.data(), bytes.data(), bytes.size());
    auto base = reinterpret_cast<const uint8_t*>(aligned.data());
    // Core headers and RLE streams are the exception to the plain copy: they are turned into a
    // 40-byte header and uncompressed rows first.
    if (layout.header_size == 12 || layout.compression == BI_RLE8 || layout.compression == BI_RLE4) {
        auto dib = plain_dib(r, 9, usage);
        if (!dib)
            return false;
        return SetDIBitsToDevice(hdc_, r.s16(8), r.s16(7), DWORD(r.s16(6)), DWORD(r.s16(5)), r.s16(4), r.s16(3),
                                 r.word(2), r.word(1), dib->bits(), dib->info(), usage) != 0;
    }
    // Here the header and table are the record's own, so the rows are found by the measured offset
    // and not by the size of a full table.
    return SetDIBitsToDevice(hdc_, r.s16(8), r.s16(7), DWORD(r.s16(6)), DWORD(r.s16(5)), r.s16(4), r.s16(3),
                             r.word(2), r.word(1), base + layout.bits_offset,
                             reinterpret_cast<const BITMAPINFO*>(base), usage) != 0;
}

bool Player::create_font(const Record& r)
{
    LOGFONTW lf{};
    // The 16-bit fields are widened with their sign. A negative height must stay negative, since
    // GDI takes it as character height and a positive one as cell height.
    lf.lfHeight = r.s16(0);
    lf.lfWidth = r.s16(1);
    lf.lfEscapement = r.s16(2);
    lf.lfOrientation = r.s16(3);
    lf.lfWeight = r.s16(4);
    // Five words come first, then eight single bytes from byte 10, then the face name from byte
    // 18. The record must therefore hold at least 18 bytes, or the subtraction for the name's room
    // would wrap.
    const uint8_t* b = r.params.data() + 10;
    lf.lfItalic = b[0];
    lf.lfUnderline = b[1];
    lf.lfStrikeOut = b[2];
    lf.lfCharSet = b[3];
    lf.lfOutPrecision = b[4];
    lf.lfClipPrecision = b[5];
    lf.lfQuality = b[6];
    lf.lfPitchAndFamily = b[7];
    // The face name: up to 32 bytes, NUL-terminated if shorter, in the
    // font's own code page.
    size_t room = std::min<size_t>(r.params.size() - 18, LF_FACESIZE);
    const uint8_t* face = r.params.data() + 18;
    size_t length = 0;
    // The name ends at its NUL or, if it has none, where the field or the record ends.
    while (length < room && face[length])
        ++length;
    auto name = to_utf16(code_page_of(lf.lfCharSet), face, length);
    // At most 31 characters are copied, so the last element of the zeroed array remains as the
    // terminator.
    name.resize(std::min<size_t>(name.size(), LF_FACESIZE - 1));
    std::copy(name.begin(), name.end(), lf.lfFaceName);
    return create(CreateFontIndirectW(&lf), SYSTEM_FONT);
}

bool Player::create_region(const Record& r)
{
    // Scans of rectangle pairs (top, bottom, then left/right pairs) become
    // one list of rectangles.
    std::vector<RECT> rects;
    // Word 5 is the number of scans, and the first scan begins at word 11. The bounds stored in
    // between are not read; they are computed again from the rectangles.
    int scans = r.s16(5);
    size_t at = 11;
    for (int i = 0; i < scans; ++i) {
        // The count is of single left and right values, so one rectangle has a count of 2.
        size_t count = r.word(at);
        int top = r.s16(at + 1), bottom = r.s16(at + 2);
        for (size_t k = 0; k + 1 < count; k += 2) {
            RECT rc{r.s16(at + 3 + k), top, r.s16(at + 4 + k), bottom};
            // Empty or reversed rectangles are left out, so they cannot stretch the bounds
            // computed below.
            if (rc.left < rc.right && rc.top < rc.bottom)
                rects.push_back(rc);
        }
        // A scan is its count, top, bottom, the values, and the count repeated. With a count of 2
        // starting at word 11, the values are words 14 and 15 and the next scan starts at word 17.
        at += 4 + count;
    }
    // A region without area still has to take its slot, so an empty one is made directly.
    if (rects.empty())
        return create(CreateRectRgn(0, 0, 0, 0), -1);
    std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    RGNDATAHEADER h{};
    h.dwSize = sizeof h;
    h.iType = RDH_RECTANGLES;
    h.nCount = DWORD(rects.size());
    h.nRgnSize = DWORD(rects.size() * sizeof(RECT));
    // The bounds start from the first rectangle; starting from zero would pull the origin into
    // every region.
    h.rcBound = rects[0];
    for (const RECT& rc : rects) {
        h.rcBound.left = std::min(h.rcBound.left, rc.left);
        h.rcBound.top = std::min(h.rcBound.top, rc.top);
        h.rcBound.right = std::max(h.rcBound.right, rc.right);
        h.rcBound.bottom = std::max(h.rcBound.bottom, rc.bottom);
    }
    std::memcpy(data.data(), &h, sizeof h);
    std::memcpy(data.data() + sizeof h, rects.data(), rects.size() * sizeof(RECT));
    return create(ExtCreateRegion(nullptr, DWORD(data.size()), reinterpret_cast<const RGNDATA*>(data.data())), -1);
}

bool Player::create_dib_brush(const Record& r)
{
    // For BS_PATTERN the usage word is ignored and the table is read as RGB colours.
    UINT usage = r.word(0) == BS_PATTERN ? DIB_RGB_COLORS : r.word(1);
    auto dib = plain_dib(r, 2, usage);
    // An unreadable bitmap still goes through create, so that a black brush takes the slot and
    // later indices stay right.
    if (!dib)
        return create(nullptr, BLACK_BRUSH);
    return create(CreateDIBPatternBrushPt(dib->packed().data(), usage), BLACK_BRUSH);
}

bool Player::create_palette(const Record& r)
{
    size_t n = r.word(1);
    // LOGPALETTE already includes one entry, so the buffer has one to spare and is large enough
    // even when n is 0.
    std::vector<uint8_t> data(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY));
    auto* pal = reinterpret_cast<LOGPALETTE*>(data.data());
    // GDI accepts only this version number, so it is written here instead of being taken from word
    // 0 of the record.
    pal->palVersion = 0x300;
    pal->palNumEntries = WORD(n);
    std::memcpy(pal->palPalEntry, r.params.data() + 4, n * sizeof(PALETTEENTRY));
    return create(CreatePalette(pal), DEFAULT_PALETTE);
}

bool Player::restore_dc(int16_t which)
{
    // Only the levels the metafile saved itself may be restored.
    if (which < 0) {
        // A negative value is relative: with 3 levels saved, -2 leaves 1. Going further back would
        // pop the state saved by the caller, and PlayMetaFile could not restore it at the end.
        if (-which > depth_)
            return false;
        depth_ += which;
    } else {
        // A positive value names a level as SaveDC returned it. With base level 4 and depth 3 the
        // metafile owns levels 5 to 7; restoring 6 removes 6 and 7 and leaves depth 6 - 4 - 1 = 1.
        if (which <= base_level_ || which > base_level_ + depth_)
            return false;
        depth_ = which - base_level_ - 1;
    }
    return RestoreDC(hdc_, which);
}

// Returns whether the GDI call succeeded; PlayMetaFile ignores the result and PlayMetaFileRecord
// passes it on. Most coordinates are stored in the reverse of the GDI argument order, so y
// precedes x: META_LINETO with the words 20, 10 draws to (10, 20).
bool Player::play(const Record& r)
{
    switch (r.function) {
    case META_SETBKCOLOR: return SetBkColor(hdc_, colour(r, 0)) != CLR_INVALID;
    case META_SETBKMODE: return SetBkMode(hdc_, r.word(0)) != 0;
    case META_SETMAPMODE: return SetMapMode(hdc_, r.word(0)) != 0;
    case META_SETROP2: return SetROP2(hdc_, r.word(0)) != 0;
    case META_SETPOLYFILLMODE: return SetPolyFillMode(hdc_, r.word(0)) != 0;
    case META_SETSTRETCHBLTMODE: return SetStretchBltMode(hdc_, r.word(0)) != 0;
    // The return value is the previous spacing, which may well be 0, so it is not used as a sign
    // of failure.
    case META_SETTEXTCHAREXTRA: SetTextCharacterExtra(hdc_, r.s16(0)); return true;
    case META_SETTEXTCOLOR: return SetTextColor(hdc_, colour(r, 0)) != CLR_INVALID;
    case META_SETTEXTJUSTIFICATION: return SetTextJustification(hdc_, r.s16(1), r.s16(0));
    case META_SETTEXTALIGN: return SetTextAlign(hdc_, r.word(0)) != GDI_ERROR;
    case META_SETWINDOWORG: return SetWindowOrgEx(hdc_, r.s16(1), r.s16(0), nullptr);
    case META_SETWINDOWEXT: return SetWindowExtEx(hdc_, r.s16(1), r.s16(0), nullptr);
    case META_SETVIEWPORTORG: return SetViewportOrgEx(hdc_, r.s16(1), r.s16(0), nullptr);
    case META_SETVIEWPORTEXT: return SetViewportExtEx(hdc_, r.s16(1), r.s16(0), nullptr);
    case META_OFFSETWINDOWORG: return OffsetWindowOrgEx(hdc_, r.s16(1), r.s16(0), nullptr);
    case META_OFFSETVIEWPORTORG: return OffsetViewportOrgEx(hdc_, r.s16(1), r.s16(0), nullptr);
    case META_SCALEWINDOWEXT: return ScaleWindowExtEx(hdc_, r.s16(3), r.s16(2), r.s16(1), r.s16(0), nullptr);
    case META_SCALEVIEWPORTEXT: return ScaleViewportExtEx(hdc_, r.s16(3), r.s16(2), r.s16(1), r.s16(0), nullptr);
    case META_LINETO: return LineTo(hdc_, r.s16(1), r.s16(0));
    case META_MOVETO: return MoveToEx(hdc_, r.s16(1), r.s16(0), nullptr);
    // The clipping calls return the kind of region that results. An empty one is still a success;
    // only ERROR is a failure.
    case META_EXCLUDECLIPRECT: return ExcludeClipRect(hdc_, r.s16(3), r.s16(2), r.s16(1), r.s16(0)) != ERROR;
    case META_INTERSECTCLIPRECT: return IntersectClipRect(hdc_, r.s16(3), r.s16(2), r.s16(1), r.s16(0)) != ERROR;
    case META_OFFSETCLIPRGN: return OffsetClipRgn(hdc_, r.s16(1), r.s16(0)) != ERROR;
    case META_ARC:
        return Arc(hdc_, r.s16(7), r.s16(6), r.s16(5), r.s16(4), r.s16(3), r.s16(2), r.s16(1), r.s16(0));
    case META_PIE:
        return Pie(hdc_, r.s16(7), r.s16(6), r.s16(5), r.s16(4), r.s16(3), r.s16(2), r.s16(1), r.s16(0));
    case META_CHORD:
        return Chord(hdc_, r.s16(7), r.s16(6), r.s16(5), r.s16(4), r.s16(3), r.s16(2), r.s16(1), r.s16(0));
    case META_ELLIPSE: return Ellipse(hdc_, r.s16(3), r.s16(2), r.s16(1), r.s16(0));
    case META_RECTANGLE: return Rectangle(hdc_, r.s16(3), r.s16(2), r.s16(1), r.s16(0));
    case META_ROUNDRECT: return RoundRect(hdc_, r.s16(5), r.s16(4), r.s16(3), r.s16(2), r.s16(1), r.s16(0));
    case META_PATBLT: return PatBlt(hdc_, r.s16(5), r.s16(4), r.s16(3), r.s16(2), r.dword(0));
    case META_SETPIXEL: return SetPixel(hdc_, r.s16(3), r.s16(2), colour(r, 0)) != CLR_INVALID;
    case META_SAVEDC:
        if (!SaveDC(hdc_))
            return false;
        // Only a save that succeeded is counted, which keeps depth_ in step with the context's
        // real levels.
        ++depth_;
        return true;
    case META_RESTOREDC: return restore_dc(r.s16(0));
    case META_TEXTOUT: return text_out(r);
    case META_EXTTEXTOUT: return ext_text_out(r);
    case META_POLYGON:
    case META_POLYLINE: {
        std::vector<POINT> points(size_t(r.s16(0)));
        // Points in an array are stored x first, unlike single coordinates: point i is in words 1
        // + 2i and 2 + 2i.
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = {r.s16(1 + 2 * i), r.s16(2 + 2 * i)};
        if (r.function == META_POLYGON)
            return Polygon(hdc_, points.data(), int(points.size()));
        return Polyline(hdc_, points.data(), int(points.size()));
    }
    case META_POLYPOLYGON: {
        size_t polygons = r.word(0);
        std::vector<INT> counts(polygons);
        size_t total = 0;
        // All the counts come before the first point. Two polygons of 3 and 4 points have their
        // counts in words 1 and 2 and their 7 points from word 3 on.
        for (size_t i = 0; i < polygons; ++i)
            total += counts[i] = r.word(1 + i);
        std::vector<POINT> points(total);
        for (size_t i = 0; i < total; ++i)
            points[i] = {r.s16(1 + polygons + 2 * i), r.s16(2 + polygons + 2 * i)};
        return PolyPolygon(hdc_, points.data(), counts.data(), int(polygons));
    }
    case META_SELECTOBJECT: {
        HGDIOBJ h = object(r.word(0));
        return h && SelectObject(hdc_, h) != nullptr;
    }
    case META_DELETEOBJECT: {
        uint16_t i = r.word(0);
        HGDIOBJ h = object(i);
        if (!h)
            return false;
        // The slot is emptied even if the deletion is refused, so the next creation record can
        // take this number. It also leaves the handle to deferred_ alone, with no second owner in
        // the table.
        table_[i] = nullptr;
        if (!DeleteObject(h))
            deferred_.push_back(h);  // still selected: deleted after the play
        return true;
    }
    case META_SELECTPALETTE: {
        HGDIOBJ h = object(r.word(0));
        return h && SelectPalette(hdc_, static_cast<HPALETTE>(h), FALSE) != nullptr;
    }
    case META_REALIZEPALETTE: RealizePalette(hdc_); return true;
    case META_SELECTCLIPREGION: {
        HGDIOBJ h = object(r.word(0));
        return h && SelectClipRgn(hdc_, static_cast<HRGN>(h)) != ERROR;
    }
    case META_FILLREGION: {
        HGDIOBJ rgn = object(r.word(0)), brush = object(r.word(1));
        return rgn && brush && FillRgn(hdc_, static_cast<HRGN>(rgn), static_cast<HBRUSH>(brush));
    }
    case META_FRAMEREGION: {
        HGDIOBJ rgn = object(r.word(0)), brush = object(r.word(1));
        return rgn && brush &&
               FrameRgn(hdc_, static_cast<HRGN>(rgn), static_cast<HBRUSH>(brush), r.s16(3), r.s16(2));
    }
    case META_INVERTREGION: {
        HGDIOBJ rgn = object(r.word(0));
        return rgn && InvertRgn(hdc_, static_cast<HRGN>(rgn));
    }
    case META_PAINTREGION: {
        HGDIOBJ rgn = object(r.word(0));
        return rgn && PaintRgn(hdc_, static_cast<HRGN>(rgn));
    }
    case META_CREATEPENINDIRECT: {
        // The width is stored as a point of which only x matters, so the colour begins at word 3.
        LOGPEN pen{r.word(0), {r.s16(1), r.s16(2)}, colour(r, 3)};
        // Drawing programs add end caps and joins to the style: that is a
        // geometric pen.
        HPEN made = nullptr;
        if (pen.lopnStyle & (PS_ENDCAP_MASK | PS_JOIN_MASK)) {
            LOGBRUSH solid{BS_SOLID, pen.lopnColor, 0};
            DWORD style = PS_GEOMETRIC | (pen.lopnStyle & (PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK));
            // The width is made positive and at least 1, so a stored width of 0 becomes 1.
            made = ExtCreatePen(style, DWORD(std::max<LONG>(1, std::abs(pen.lopnWidth.x))), &solid, 0, nullptr);
            // If the geometric pen could not be made, CreatePenIndirect is tried next; it knows
            // only the basic line styles, so the cap and join bits are removed.
            pen.lopnStyle &= PS_STYLE_MASK;
        }
        if (!made)
            made = CreatePenIndirect(&pen);
        return create(made, BLACK_PEN);
    }
    case META_CREATEBRUSHINDIRECT: {
        LOGBRUSH brush{r.word(0), colour(r, 1), r.word(3)};
        // This record cannot carry a bitmap: pattern styles become solid.
        if (brush.lbStyle != BS_SOLID && brush.lbStyle != BS_NULL && brush.lbStyle != BS_HATCHED)
            brush.lbStyle = BS_SOLID;
        return create(CreateBrushIndirect(&brush), BLACK_BRUSH);
    }
    case META_CREATEFONTINDIRECT: return create_font(r);
    case META_CREATEPALETTE: return create_palette(r);
    case META_CREATEREGION: return create_region(r);
    case META_DIBCREATEPATTERNBRUSH: return create_dib_brush(r);
    case META_CREATEPATTERNBRUSH:
        // An old device-dependent pattern: a placeholder keeps the numbering.
        return create(CreateSolidBrush(RGB(128, 128, 128)), GRAY_BRUSH);
    // The two flags tell blit whether source extents are stored and whether the bitmap is a DIB or
    // an old device-dependent one.
    case META_DIBBITBLT: return blit(r, false, true);
    case META_DIBSTRETCHBLT: return blit(r, true, true);
    case META_BITBLT: return blit(r, false, false);
    case META_STRETCHBLT: return blit(r, true, false);
    case META_STRETCHDIB: return stretch_dib(r);
    case META_SETDIBTODEV: return set_dib_to_device(r);
    // These records and unknown function numbers have no effect but count as played, so a metafile
    // that contains them still runs to its end.
    case META_ESCAPE:          // printer escapes do not replay
    case META_SETMAPPERFLAGS:  // font mapping is the font module's own
    case META_SETRELABS:
    case META_SETLAYOUT:
    case META_SETPALENTRIES:
    case META_ANIMATEPALETTE:
    case META_RESIZEPALETTE:
    case META_FLOODFILL:
    case META_EXTFLOODFILL:
    default:
        return true;
    }
}

}  // namespace vnx2::gdi::wmf
