/*
 * Turns the bytes of a Windows metafile into a header and a list of records, and refuses the data
 * when a count, size, object index or bitmap in a known record doesn't fit. parse() handles the
 * optional placeable header and the metafile header, then walks the records by their own sizes. It
 * passes each one before META_EOF to check_record() and keeps it only if that succeeds. The first
 * error ends the walk, and the result then carries a message instead of a metafile. Record
 * parameters are views into the caller's bytes, so that buffer must outlive the parsed metafile.
 */
#include "gdi/metafile/wmf_reader.h"

#include "gdi/metafile/bmp_file.h"

#include <cstdio>

namespace vnx2::gdi::wmf {
namespace {

// Assembled byte by byte, so the address may be odd and the host's byte order doesn't matter: 34
// 12 gives 0x1234. The caller makes sure that two bytes are there.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The high half is widened before the shift; as a promoted int, a half of 0x8000 or more would
// overflow when shifted by 16.
uint32_t le32(const uint8_t* p) { return uint32_t(le16(p)) | (uint32_t(le16(p + 2)) << 16); }

// min_words is only a lower bound. Parts whose length depends on a count inside the record are
// measured in check_record().
struct Shape {
    uint16_t function;
    const char* name;
    uint8_t min_words;  // fixed parameters every well-formed record has
};

// Every record the reader knows: its name for messages, its fixed part.
constexpr Shape kShapes[] = {
    {META_EOF, "META_EOF", 0},
    {META_SETBKCOLOR, "META_SETBKCOLOR", 2},
    {META_SETBKMODE, "META_SETBKMODE", 1},
    {META_SETMAPMODE, "META_SETMAPMODE", 1},
    {META_SETROP2, "META_SETROP2", 1},
    {META_SETRELABS, "META_SETRELABS", 0},
    {META_SETPOLYFILLMODE, "META_SETPOLYFILLMODE", 1},
    {META_SETSTRETCHBLTMODE, "META_SETSTRETCHBLTMODE", 1},
    {META_SETTEXTCHAREXTRA, "META_SETTEXTCHAREXTRA", 1},
    {META_SETTEXTCOLOR, "META_SETTEXTCOLOR", 2},
    {META_SETTEXTJUSTIFICATION, "META_SETTEXTJUSTIFICATION", 2},
    {META_SETWINDOWORG, "META_SETWINDOWORG", 2},
    {META_SETWINDOWEXT, "META_SETWINDOWEXT", 2},
    {META_SETVIEWPORTORG, "META_SETVIEWPORTORG", 2},
    {META_SETVIEWPORTEXT, "META_SETVIEWPORTEXT", 2},
    {META_OFFSETWINDOWORG, "META_OFFSETWINDOWORG", 2},
    {META_SCALEWINDOWEXT, "META_SCALEWINDOWEXT", 4},
    {META_OFFSETVIEWPORTORG, "META_OFFSETVIEWPORTORG", 2},
    {META_SCALEVIEWPORTEXT, "META_SCALEVIEWPORTEXT", 4},
    {META_LINETO, "META_LINETO", 2},
    {META_MOVETO, "META_MOVETO", 2},
    {META_EXCLUDECLIPRECT, "META_EXCLUDECLIPRECT", 4},
    {META_INTERSECTCLIPRECT, "META_INTERSECTCLIPRECT", 4},
    {META_ARC, "META_ARC", 8},
    {META_ELLIPSE, "META_ELLIPSE", 4},
    {META_FLOODFILL, "META_FLOODFILL", 4},
    {META_PIE, "META_PIE", 8},
    {META_RECTANGLE, "META_RECTANGLE", 4},
    {META_ROUNDRECT, "META_ROUNDRECT", 6},
    {META_PATBLT, "META_PATBLT", 6},
    {META_SAVEDC, "META_SAVEDC", 0},
    {META_SETPIXEL, "META_SETPIXEL", 4},
    {META_OFFSETCLIPRGN, "META_OFFSETCLIPRGN", 2},
    {META_TEXTOUT, "META_TEXTOUT", 1},
    {META_BITBLT, "META_BITBLT", 8},
    {META_STRETCHBLT, "META_STRETCHBLT", 10},
    {META_POLYGON, "META_POLYGON", 1},
    {META_POLYLINE, "META_POLYLINE", 1},
    {META_ESCAPE, "META_ESCAPE", 2},
    {META_RESTOREDC, "META_RESTOREDC", 1},
    {META_FILLREGION, "META_FILLREGION", 2},
    {META_FRAMEREGION, "META_FRAMEREGION", 4},
    {META_INVERTREGION, "META_INVERTREGION", 1},
    {META_PAINTREGION, "META_PAINTREGION", 1},
    {META_SELECTCLIPREGION, "META_SELECTCLIPREGION", 1},
    {META_SELECTOBJECT, "META_SELECTOBJECT", 1},
    {META_SETTEXTALIGN, "META_SETTEXTALIGN", 1},
    {META_CHORD, "META_CHORD", 8},
    {META_SETMAPPERFLAGS, "META_SETMAPPERFLAGS", 2},
    {META_EXTTEXTOUT, "META_EXTTEXTOUT", 4},
    {META_SETDIBTODEV, "META_SETDIBTODEV", 9},
    {META_SELECTPALETTE, "META_SELECTPALETTE", 1},
    {META_REALIZEPALETTE, "META_REALIZEPALETTE", 0},
    {META_ANIMATEPALETTE, "META_ANIMATEPALETTE", 2},
    {META_SETPALENTRIES, "META_SETPALENTRIES", 2},
    {META_POLYPOLYGON, "META_POLYPOLYGON", 1},
    {META_RESIZEPALETTE, "META_RESIZEPALETTE", 1},
    {META_DIBBITBLT, "META_DIBBITBLT", 8},
    {META_DIBSTRETCHBLT, "META_DIBSTRETCHBLT", 10},
    {META_DIBCREATEPATTERNBRUSH, "META_DIBCREATEPATTERNBRUSH", 2},
    {META_STRETCHDIB, "META_STRETCHDIB", 11},
    {META_EXTFLOODFILL, "META_EXTFLOODFILL", 5},
    {META_SETLAYOUT, "META_SETLAYOUT", 1},
    {META_DELETEOBJECT, "META_DELETEOBJECT", 1},
    {META_CREATEPALETTE, "META_CREATEPALETTE", 2},
    {META_CREATEPATTERNBRUSH, "META_CREATEPATTERNBRUSH", 5},
    {META_CREATEPENINDIRECT, "META_CREATEPENINDIRECT", 5},
    {META_CREATEFONTINDIRECT, "META_CREATEFONTINDIRECT", 9},
    {META_CREATEBRUSHINDIRECT, "META_CREATEBRUSHINDIRECT", 4},
    {META_CREATEREGION, "META_CREATEREGION", 11},
};

// Matches the whole function number, high byte included. Null means an unknown record, which the
// callers accept rather than report.
const Shape* shape_of(uint16_t function)
{
    for (const Shape& s : kShapes)
        if (s.function == function)
            return &s;
    return nullptr;
}

// The words of a record's parameters, read without going past them.
struct Params {
    std::span<const uint8_t> bytes;
    size_t words() const { return bytes.size() / 2; }
    // A word past the end reads as 0 instead of failing, so a length must be checked before a zero
    // is believed. With 6 bytes, word(2) is the last real one and word(3) gives 0.
    uint16_t word(size_t i) const { return 2 * i + 1 < bytes.size() ? le16(bytes.data() + 2 * i) : 0; }
    // Reads the word as signed, so a count of 0xFFFF becomes -1 and can be refused as negative.
    int16_t s16(size_t i) const { return int16_t(word(i)); }
};

std::string need(const char* what, uint64_t words, size_t have)
{
    return std::string(what) + " need " + std::to_string(words) + " words, the record has " + std::to_string(have);
}

// Tests the index only against the number of slots the header declares. Whether the slot holds an
// object at that moment is known only during playing.
Error check_index(Params p, size_t i, uint32_t object_count, std::string& problem)
{
    uint16_t index = p.word(i);
    if (index >= object_count) {
        problem = "object index " + std::to_string(index) + " is beyond the " + std::to_string(object_count) +
                  " objects of the metafile";
        return Error::ObjectIndex;
    }
    return Error::None;
}

// `at` counts words and is doubled to get bytes. subspan() needs a start within the record; that
// holds because each caller's `at` equals the min_words of its record, which check_record() has
// already tested. The measured layout is dropped, as only success matters here.
Error check_dib(Params p, size_t at, UINT usage, std::string& problem, uint32_t rows = 0)
{
    bmp::DibLayout layout;
    std::string why;
    if (!bmp::measure_packed_dib(p.bytes.subspan(2 * at), usage, layout, why, rows)) {
        problem = "embedded bitmap: " + why;
        return Error::DibOverrun;
    }
    return Error::None;
}

// The old device-dependent bitmap of META_BITBLT and META_STRETCHBLT.
Error check_bitmap16(Params p, size_t at, std::string& problem)
{
    // The header takes five words: one not examined here, then width, height, bytes per row, and
    // planes with bits per pixel. Passing this test also keeps the subtraction below from
    // wrapping.
    if (p.words() < at + 5) {
        problem = "embedded bitmap: the header is truncated";
        return Error::DibOverrun;
    }
    int16_t width = p.s16(at + 1), height = p.s16(at + 2), width_bytes = p.s16(at + 3);
    // One word holds both values, planes in the low byte and bits per pixel in the high byte:
    // 0x0401 is 1 plane of 4 bits.
    uint8_t planes = uint8_t(p.word(at + 4)), bits_pixel = uint8_t(p.word(at + 4) >> 8);
    // A row must be able to hold its pixels: 10 pixels of 24 bits are 240 bits, so width_bytes
    // must be at least 30. A zero width or height passes.
    if (width < 0 || height < 0 || width_bytes < 0 || planes != 1 || bits_pixel == 0 || bits_pixel > 32 ||
        uint64_t(width) * bits_pixel > uint64_t(width_bytes) * 8) {
        problem = "embedded bitmap: bad size or format";
        return Error::DibOverrun;
    }
    uint64_t bytes = uint64_t(width_bytes) * uint64_t(height);
    if (bytes > p.bytes.size() - 2 * (at + 5)) {
        problem = "embedded bitmap: " + std::to_string(bytes) + " bytes of rows, the record has " +
                  std::to_string(p.bytes.size() - 2 * (at + 5));
        return Error::DibOverrun;
    }
    return Error::None;
}

}  // namespace

std::string function_name(uint16_t function)
{
    if (const Shape* s = shape_of(function))
        return s->name;
    char text[24];
    std::snprintf(text, sizeof text, "record 0x%04X", function);
    return text;
}

// The high byte of these function numbers is the parameter count of the form without a bitmap.
// META_DIBBITBLT is 0x0940, so 9 words mean no bitmap and any other count means one follows.
// `words` excludes the three words of the record header.
bool has_bitmap(uint16_t function, size_t words)
{
    return words != size_t(function >> 8);
}

// XOR of the ten words before the stored checksum, which sits at byte 20 and stays out of the sum.
uint16_t placeable_checksum(std::span<const uint8_t, kPlaceableSize> header)
{
    uint16_t sum = 0;
    for (size_t i = 0; i < 10; ++i)
        sum ^= le16(header.data() + 2 * i);
    return sum;
}

// Checks one record without playing it; `problem` is written only on failure. Sizes are summed in
// 64 bits so that large counts can't wrap and look small. Words beyond the needed ones are
// accepted.
Error check_record(uint16_t function, std::span<const uint8_t> params, uint32_t object_count, std::string& problem)
{
    Params p{params};
    const size_t have = p.words();
    const Shape* shape = shape_of(function);
    if (!shape)
        return Error::None;  // unknown records are skipped when played
    // Must come before the switch: a missing count would read as 0 and pass, and the bitmap checks
    // would start beyond the record.
    if (have < shape->min_words) {
        problem = need("the parameters", shape->min_words, have);
        return Error::ParamsTooShort;
    }
    switch (function) {
    case META_TEXTOUT: {
        int16_t length = p.s16(0);
        if (length < 0) {
            problem = "negative string length " + std::to_string(length);
            return Error::CountPastRecord;
        }
        // The count, the characters padded to a whole word, then two words of position. Five
        // characters need 1 + 3 + 2 = 6 words.
        uint64_t words = 1 + (uint64_t(length) + 1) / 2 + 2;
        if (words > have) {
            problem = need((std::to_string(length) + " characters and the position").c_str(), words, have);
            return Error::CountPastRecord;
        }
        return Error::None;
    }
    case META_EXTTEXTOUT: {
        int16_t length = p.s16(2);
        uint16_t options = p.word(3);
        if (length < 0) {
            problem = "negative string length " + std::to_string(length);
            return Error::CountPastRecord;
        }
        // The rectangle is present only when one of these two options is set. Five characters with
        // ETO_CLIPPED need 4 + 4 + 3 = 11 words. Character spacing after the string is not
        // required here.
        uint64_t words = 4 + ((options & (ETO_OPAQUE | ETO_CLIPPED)) ? 4 : 0) + (uint64_t(length) + 1) / 2;
        if (words > have) {
            problem = need((std::to_string(length) + " characters").c_str(), words, have);
            return Error::CountPastRecord;
        }
        return Error::None;
    }
    case META_POLYGON:
    case META_POLYLINE: {
        int16_t count = p.s16(0);
        if (count < 0) {
            problem = "negative point count " + std::to_string(count);
            return Error::CountPastRecord;
        }
        // Each point is two words, so 3 points need 7.
        uint64_t words = 1 + 2 * uint64_t(count);
        if (words > have) {
            problem = need((std::to_string(count) + " points").c_str(), words, have);
            return Error::CountPastRecord;
        }
        return Error::None;
    }
    case META_POLYPOLYGON: {
        uint64_t polygons = p.word(0);
        // The array of counts must fit before it is summed, because counts past the end would read
        // as 0 and make the total too small.
        if (1 + polygons > have) {
            problem = need((std::to_string(polygons) + " polygon counts").c_str(), 1 + polygons, have);
            return Error::CountPastRecord;
        }
        uint64_t points = 0;
        for (size_t i = 0; i < polygons; ++i)
            points += p.word(1 + i);
        // Two polygons of 3 and 4 points need 1 + 2 + 14 = 17 words.
        uint64_t words = 1 + polygons + 2 * points;
        if (words > have) {
            problem = need((std::to_string(points) + " points").c_str(), words, have);
            return Error::CountPastRecord;
        }
        return Error::None;
    }
    case META_ESCAPE: {
        // Word 1 counts bytes, rounded up to words: 3 bytes of data need 2 + 2 = 4 words.
        uint64_t words = 2 + (uint64_t(p.word(1)) + 1) / 2;
        if (words > have) {
            problem = need((std::to_string(p.word(1)) + " bytes of escape data").c_str(), words, have);
            return Error::CountPastRecord;
        }
        return Error::None;
    }
    case META_CREATEPALETTE:
    case META_SETPALENTRIES:
    case META_ANIMATEPALETTE: {
        // A palette entry is four bytes, so 2 entries need 2 + 4 = 6 words.
        uint64_t words = 2 + 2 * uint64_t(p.word(1));
        if (words > have) {
            problem = need((std::to_string(p.word(1)) + " palette entries").c_str(), words, have);
            return Error::CountPastRecord;
        }
        return Error::None;
    }
    case META_CREATEREGION: {
        int16_t scans = p.s16(5);
        if (scans < 0) {
            problem = "negative scan count " + std::to_string(scans);
            return Error::CountPastRecord;
        }
        // Scans start after the 11 fixed words and vary in length, so each one has to be measured
        // to find the next.
        size_t at = 11;
        for (int i = 0; i < scans; ++i) {
            // Makes sure the scan's own count word exists before it is read, so the message below
            // doesn't quote a count of 0 that isn't in the record.
            if (at + 1 > have) {
                problem = "scan " + std::to_string(i) + " of " + std::to_string(scans) + " lies beyond the record";
                return Error::CountPastRecord;
            }
            // A scan has its coordinates plus four other words. With a count of 2 it takes 6
            // words, and `at` moves from 11 to 17.
            uint64_t words = 4 + uint64_t(p.word(at));
            if (at + words > have) {
                problem = "scan " + std::to_string(i) + " of " + std::to_string(p.word(at)) +
                          " coordinates lies beyond the record";
                return Error::CountPastRecord;
            }
            at += size_t(words);
        }
        return Error::None;
    }
    case META_SELECTOBJECT:
    case META_DELETEOBJECT:
    case META_SELECTPALETTE:
    case META_SELECTCLIPREGION:
    case META_INVERTREGION:
    case META_PAINTREGION:
        return check_index(p, 0, object_count, problem);
    case META_FILLREGION:
    case META_FRAMEREGION:
        // These two use a region and a brush, so both slots are checked; the first bad one is
        // reported.
        if (Error e = check_index(p, 0, object_count, problem); e != Error::None)
            return e;
        return check_index(p, 1, object_count, problem);
    case META_DIBBITBLT:
        // The bitmap starts at word 8. The form without one has an unused word there, which makes
        // its count 9.
        return has_bitmap(function, have) ? check_dib(p, 8, DIB_RGB_COLORS, problem) : Error::None;
    case META_DIBSTRETCHBLT:
        return has_bitmap(function, have) ? check_dib(p, 10, DIB_RGB_COLORS, problem) : Error::None;
    case META_STRETCHDIB:
        // Unlike the blit records, this one has no form without a bitmap, so the bitmap is always
        // measured. Word 2 says how its colour table is to be read.
        return check_dib(p, 11, p.word(2), problem);
    case META_SETDIBTODEV:
        // The only caller that passes a row count, since this record may carry just some of the
        // bitmap's scan lines.
        return check_dib(p, 9, p.word(0), problem, p.word(1));
    case META_DIBCREATEPATTERNBRUSH:
        // For BS_PATTERN the colour usage in word 1 is ignored and the table is taken as RGB;
        // other styles use word 1 as it stands.
        return check_dib(p, 2, p.word(0) == BS_PATTERN ? DIB_RGB_COLORS : p.word(1), problem);
    case META_BITBLT:
        return has_bitmap(function, have) ? check_bitmap16(p, 8, problem) : Error::None;
    case META_STRETCHBLT:
        return has_bitmap(function, have) ? check_bitmap16(p, 10, problem) : Error::None;
    default:
        return Error::None;
    }
}

// Accepts a metafile with or without a placeable header. Empty data fails as truncated.
Result parse(std::span<const uint8_t> data)
{
    Result result;
    auto fail = [&](Error e, std::string message) {
        result.error = e;
        result.message = std::move(message);
        return result;
    };
    // Filled locally and moved into the result only at the end, so a failed parse never hands out
    // a partial metafile.
    Metafile mf;
    size_t at = 0;
    if (data.size() >= 4 && le32(data.data()) == kPlaceableKey) {
        if (data.size() < kPlaceableSize)
            return fail(Error::Truncated, "the placeable header is truncated");
        PlaceableHeader ph;
        const uint8_t* h = data.data();
        // The two bytes after the key, a handle field, are skipped.
        ph.left = int16_t(le16(h + 6));
        ph.top = int16_t(le16(h + 8));
        ph.right = int16_t(le16(h + 10));
        ph.bottom = int16_t(le16(h + 12));
        ph.units_per_inch = le16(h + 14);
        ph.checksum = le16(h + 20);
        // A wrong checksum is recorded for the caller and doesn't stop the parse.
        ph.checksum_ok = ph.checksum == placeable_checksum(data.first<kPlaceableSize>());
        mf.placeable = ph;
        at = kPlaceableSize;
    } else if (data.size() >= 4 && (le16(data.data()) == (kPlaceableKey & 0xFFFF) ||
                                    le16(data.data() + 2) == (kPlaceableKey >> 16))) {
        // Reached when just one half of the key matches. That is reported as a damaged key, which
        // says more than the header type error it would otherwise get.
        char text[96];
        std::snprintf(text, sizeof text, "bad placeable header key 0x%08X (0x%08X expected)", le32(data.data()),
                      kPlaceableKey);
        return fail(Error::BadPlaceableKey, text);
    }
    // `at` is 0 or a size already known to fit, so the subtraction can't wrap.
    if (data.size() - at < sizeof(METAHEADER))
        return fail(Error::Truncated, "the metafile header is truncated: " + std::to_string(data.size() - at) +
                                          " bytes, 18 needed");
    const uint8_t* h = data.data() + at;
    METAHEADER& mh = mf.header;
    // Read field by field, as the bytes may be unaligned. mtSize and mtMaxRecord are only stored;
    // the walk below is bounded by the bytes actually present.
    mh.mtType = le16(h);
    mh.mtHeaderSize = le16(h + 2);
    mh.mtVersion = le16(h + 4);
    mh.mtSize = le32(h + 6);
    mh.mtNoObjects = le16(h + 10);
    mh.mtMaxRecord = le32(h + 12);
    mh.mtNoParameters = le16(h + 16);
    if (mh.mtType != 1 && mh.mtType != 2)
        return fail(Error::BadHeader, "not a metafile: header type " + std::to_string(mh.mtType));
    // The size is in words: 9 words are the 18 bytes of METAHEADER.
    if (mh.mtHeaderSize != 9)
        return fail(Error::BadHeader, "bad metafile header size " + std::to_string(mh.mtHeaderSize) + " words");
    if (mh.mtVersion != 0x0100 && mh.mtVersion != 0x0300) {
        char text[64];
        std::snprintf(text, sizeof text, "unknown metafile version 0x%04X", mh.mtVersion);
        return fail(Error::BadHeader, text);
    }
    // Starts at the metafile header, so record offsets don't count a placeable header. Messages
    // add `at` back to give the position in the whole data.
    auto body = data.subspan(at);
    size_t offset = sizeof(METAHEADER);
    uint32_t number = 0;
    // A stream that stops cleanly at a record boundary without META_EOF is
    // taken as ended there; a record cut short is an error.
    while (offset < body.size()) {
        auto where = [&] {
            char text[96];
            std::snprintf(text, sizeof text, "record %u at byte 0x%zX", number, offset + at);
            return std::string(text);
        };
        size_t remaining = body.size() - offset;
        // A record header is six bytes, a 32-bit size and a 16-bit function, and both are read
        // next.
        if (remaining < 6)
            return fail(Error::RecordPastEnd, where() + ": " + std::to_string(remaining) +
                                                  " bytes left, too few for a record");
        uint32_t size = le32(body.data() + offset);
        uint16_t function = le16(body.data() + offset + 4);
        std::string name = " (" + function_name(function) + ")";
        // The size includes the three header words. A smaller one would make the parameter length
        // below wrap, and a size of 0 would never advance the walk.
        if (size < 3)
            return fail(Error::RecordTooSmall, where() + name + ": size " + std::to_string(size) +
                                                   " words, at least 3 needed");
        // Doubled in 64 bits: 0x80000000 words would wrap to 0 bytes in 32 and pass.
        if (uint64_t(size) * 2 > remaining)
            return fail(Error::RecordPastEnd, where() + name + ": size " + std::to_string(size) + " words, only " +
                                                  std::to_string(remaining / 2) + " left in the data");
        // The end record is not stored, but its bytes count towards `bits`. Anything after it is
        // ignored.
        if (function == META_EOF) {
            offset += size_t(size) * 2;
            break;
        }
        Record r;
        r.number = number;
        r.function = function;
        r.offset = offset;
        // A view of the bytes after the record header; a record of 3 words gets an empty one.
        r.params = body.subspan(offset + 6, size_t(size) * 2 - 6);
        std::string problem;
        // Object indexes are held to the header's mtNoObjects, so a table for playing needs at
        // least that many slots to cover them.
        if (Error e = check_record(function, r.params, mh.mtNoObjects, problem); e != Error::None)
            return fail(e, where() + name + ": " + problem);
        mf.records.push_back(r);
        offset += size_t(size) * 2;
        ++number;
    }
    // From the metafile header through the last record read, without the placeable header or
    // trailing bytes.
    mf.bits = body.first(offset);
    result.metafile = std::move(mf);
    return result;
}

}  // namespace vnx2::gdi::wmf
