/*
 * Turns a BMP file or a packed DIB into one plain form: a 40-byte header, then colour masks or a
 * full colour table, then uncompressed rows. Both entry points follow the same path: read_header
 * fills a DibLayout from the header fields, the entry point then places the rows and checks table
 * and rows against the bytes present, and build copies or unpacks them into a new buffer. They
 * differ in how the rows are found: straight after the table in a packed DIB, by a stored offset
 * in a file. build takes the layout on trust for the table, so it must run only after those
 * checks. A failure leaves a message in the error string and no DIB.
 */
#include "gdi/metafile/bmp_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vnx2::gdi::bmp {
namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// a * b, or the largest value when it would not fit.
uint64_t mul_sat(uint64_t a, uint64_t b)
{
    // The test divides instead of multiplying, so it cannot overflow itself; a is tested first
    // because it is the divisor.
    if (a && b > std::numeric_limits<uint64_t>::max() / a)
        return std::numeric_limits<uint64_t>::max();
    return a * b;
}

bool valid_header_size(uint32_t size)
{
    // These are the core header, BITMAPINFOHEADER, its two extensions with masks, and the V4 and
    // V5 headers. From 40 bytes up they all begin with the same fields, which lets read_header use
    // one set of offsets for them.
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// The header and what follows it up to the rows: sizes, masks and colour
// table length. The position of the rows is left to the caller.
bool read_header(std::span<const uint8_t> data, UINT usage, DibLayout& l, std::string& error)
{
    // The size field must be present before it can be read; the full header length is tested once
    // that size is known.
    if (data.size() < 4) {
        error = "the bitmap header is truncated";
        return false;
    }
    // The reset keeps values of an earlier bitmap out of a reused layout. bits_offset stays 0
    // until the caller sets it.
    l = DibLayout{};
    l.header_size = le32(data.data());
    if (!valid_header_size(l.header_size)) {
        error = "unknown bitmap header size " + std::to_string(l.header_size);
        return false;
    }
    if (data.size() < l.header_size) {
        error = "the bitmap header is truncated: " + std::to_string(l.header_size) + " bytes needed, " +
                std::to_string(data.size()) + " present";
        return false;
    }
    const uint8_t* h = data.data();
    uint16_t planes = 0;
    uint32_t colours_used = 0;
    // The core header has unsigned 16-bit sizes and no compression field, so such a bitmap is
    // bottom-up and stays BI_RGB.
    if (l.header_size == 12) {
        l.width = le16(h + 4);
        l.height = le16(h + 6);
        planes = le16(h + 8);
        l.bit_count = le16(h + 10);
    } else {
        // The casts keep the sign: a stored height of 0xFFFFFF9C becomes -100, a top-down image of
        // 100 rows.
        l.width = int32_t(le32(h + 4));
        l.height = int32_t(le32(h + 8));
        planes = le16(h + 12);
        l.bit_count = le16(h + 14);
        l.compression = le32(h + 16);
        colours_used = le32(h + 32);
    }
    if (planes != 1) {
        error = "a bitmap must have 1 plane, this one has " + std::to_string(planes);
        return false;
    }
    switch (l.bit_count) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        error = "unsupported bit count " + std::to_string(l.bit_count);
        return false;
    }
    // A negative height only gives the row order, but a negative width has no meaning and would
    // turn into a huge unsigned value in stride().
    if (l.width <= 0 || l.height == 0) {
        error = "bad bitmap size " + std::to_string(l.width) + " x " + std::to_string(l.height);
        return false;
    }
    switch (l.compression) {
    case BI_RGB:
        break;
    case BI_RLE8:
    case BI_RLE4:
        if (l.bit_count != (l.compression == BI_RLE8 ? 8 : 4)) {
            error = "RLE compression does not match the bit count " + std::to_string(l.bit_count);
            return false;
        }
        // decode_rle counts rows upwards from the bottom one, so it has no way to express a
        // top-down image.
        if (l.height < 0) {
            error = "an RLE bitmap cannot be top-down";
            return false;
        }
        break;
    case BI_BITFIELDS:
        if (l.bit_count != 16 && l.bit_count != 32) {
            error = "colour masks need 16 or 32 bits per pixel, not " + std::to_string(l.bit_count);
            return false;
        }
        break;
    default:
        error = "compression " + std::to_string(l.compression) + " is not supported";
        return false;
    }
    if (l.compression == BI_BITFIELDS) {
        const uint8_t* m = nullptr;
        // The masks start at byte 40 in both cases, but only after a 40-byte header do they add to
        // the length. There the colour table starts at byte 52; with a 108-byte header they lie
        // inside it and the table starts at byte 108.
        if (l.header_size >= 52) {
            m = h + 40;
        } else {
            l.masks_size = 12;
            if (data.size() < uint64_t(l.header_size) + 12) {
                error = "the colour masks are truncated";
                return false;
            }
            m = h + l.header_size;
        }
        for (int i = 0; i < 3; ++i)
            l.masks[i] = le32(m + 4 * i);
        if (!l.masks[0] || !l.masks[1] || !l.masks[2]) {
            error = "a colour mask is zero";
            return false;
        }
    }
    // Up to 8 bits the table is bounded by what an index can reach. At 8 bits full is 256: a
    // stored count of 0 or 300 gives 256 entries, a count of 16 stays 16.
    uint32_t full = l.bit_count <= 8 ? (1u << l.bit_count) : 0;
    if (l.bit_count <= 8)
        l.colour_entries = (colours_used == 0 || colours_used > full) ? full : colours_used;
    else
        l.colour_entries = colours_used;  // an optional table that is skipped
    if (usage == DIB_PAL_COLORS)
        l.colour_entry_size = 2;
    else
        l.colour_entry_size = l.header_size == 12 ? 3 : 4;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes. For uncompressed rows this computed size is used and the header's own size field
    // is ignored; an RLE stream's length can only come from that field, and 0 leaves it to the
    // caller.
    uint64_t image = mul_sat(l.stride(), l.rows());
    if (l.compression == BI_RLE8 || l.compression == BI_RLE4)
        l.bits_size = l.header_size == 12 ? 0 : le32(h + 20);
    else
        l.bits_size = image;
    return true;
}

uint64_t table_end(const DibLayout& l)
{
    // Counted from the start of the header, in 64 bits because above 8 bits the entry count may be
    // any 32-bit value. An 8-bit DIB with a 40-byte header and 256 RGBQUADs gives 40 + 0 + 1024 =
    // 1064.
    return uint64_t(l.header_size) + l.masks_size + uint64_t(l.colour_entries) * l.colour_entry_size;
}

// RLE8 and RLE4 streams into bottom-up rows; pixels the stream skips stay
// index 0. A stream that ends without its end-of-bitmap mark ends the image.
bool decode_rle(const DibLayout& l, std::span<const uint8_t> in, uint8_t* out, std::string& error)
{
    const bool four = l.compression == BI_RLE4;
    const uint64_t stride = l.stride();
    const int64_t width = l.width, height = l.height;
    // y counts from the bottom row, which is also the first row of the output. Both are 64-bit, as
    // deltas and long runs may carry x far past the width.
    int64_t x = 0, y = 0;
    auto put = [&](uint8_t index) {
        if (x < width && y < height) {
            uint8_t* row = out + uint64_t(y) * stride;
            if (four) {
                uint8_t& b = row[x / 2];
                // The left pixel of a pair is the high half of the byte, and the other half must
                // survive: index 5 at x = 3 goes into the low half of row[1].
                b = (x & 1) ? uint8_t((b & 0xF0) | (index & 0x0F)) : uint8_t((b & 0x0F) | (index << 4));
            } else {
                row[x] = index;
            }
        }
        // x moves on even for a dropped pixel, so the tail of an overlong run does not wrap onto
        // the next row.
        ++x;
    };
    size_t p = 0;
    // Every code takes at least two bytes, so a lone last byte is ignored. Once y reaches the
    // height nothing more could be drawn.
    while (p + 1 < in.size() && y < height) {
        uint8_t n = in[p], c = in[p + 1];
        p += 2;
        // A non-zero first byte is a run length. In RLE4 the two halves of the second byte
        // alternate: 05 12 gives the pixels 1 2 1 2 1.
        if (n) {
            // Runs past the right edge are cut at the edge (put ignores them).
            for (int i = 0; i < n; ++i)
                put(four ? ((i & 1) ? (c & 0x0F) : (c >> 4)) : c);
            continue;
        }
        if (c == 0) {
            x = 0;
            ++y;
        } else if (c == 1) {
            return true;
        } else if (c == 2) {
            if (p + 2 > in.size()) {
                error = "the RLE data ends inside a delta at byte " + std::to_string(p);
                return false;
            }
            // The delta bytes are unsigned, so the position moves only right and up; the pixels
            // passed over keep the zero that build filled in.
            x += in[p];
            y += in[p + 1];
            p += 2;
        } else {
            // An absolute run is padded to an even length: 5 pixels of RLE4 take 3 bytes and
            // occupy 4, 3 pixels of RLE8 also occupy 4. Without the rounding the next code would
            // be read from the padding.
            size_t bytes = four ? (c + 1) / 2 : c;
            bytes = (bytes + 1) & ~size_t(1);
            if (p + bytes > in.size()) {
                error = "the RLE data ends inside an absolute run of " + std::to_string(c) + " pixels at byte " +
                        std::to_string(p);
                return false;
            }
            for (int i = 0; i < c; ++i)
                put(four ? ((i & 1) ? (in[p + i / 2] & 0x0F) : (in[p + i / 2] >> 4)) : in[p + i]);
            p += bytes;
        }
    }
    return true;
}

// The plain DIB of a checked layout: header at `header`, colour table from
// table_end of the masks, rows in `bits`.
Result build(const DibLayout& l, std::span<const uint8_t> header_and_table, std::span<const uint8_t> bits,
             UINT usage, const Limits& limits)
{
    Result result;
    // The limit is applied to the unpacked size and before the buffer is allocated, so the short
    // length of an RLE stream does not get it past the limit.
    uint64_t image = mul_sat(l.stride(), l.rows());
    if (image > limits.max_bits_bytes) {
        result.error = "the bitmap is too large: " + std::to_string(l.width) + " x " + std::to_string(l.rows()) +
                       " at " + std::to_string(l.bit_count) + " bits";
        return result;
    }
    const bool rle = l.compression == BI_RLE8 || l.compression == BI_RLE4;
    const uint32_t table_entries = l.bit_count <= 8 ? (1u << l.bit_count) : 0;
    const uint32_t out_entry = usage == DIB_PAL_COLORS ? 2 : 4;
    const size_t masks = l.compression == BI_BITFIELDS ? 12 : 0;
    const size_t bits_offset = sizeof(BITMAPINFOHEADER) + masks + size_t(table_entries) * out_entry;
    // The zero fill matters twice: colour entries the source lacks become black (or palette index
    // 0), and pixels an RLE stream skips become index 0.
    std::vector<uint8_t> bytes(bits_offset + image, 0);

    // biClrUsed stays 0, which GDI reads as a full table of 2^biBitCount entries. That agrees with
    // the table written here, however short the source's was.
    BITMAPINFOHEADER out{};
    out.biSize = sizeof(BITMAPINFOHEADER);
    out.biWidth = l.width;
    // The sign is kept because the rows are copied in their source order.
    out.biHeight = l.height;
    out.biPlanes = 1;
    out.biBitCount = l.bit_count;
    out.biCompression = l.compression == BI_BITFIELDS ? BI_BITFIELDS : BI_RGB;
    out.biSizeImage = uint32_t(image);
    if (l.header_size >= 40) {
        out.biXPelsPerMeter = int32_t(le32(header_and_table.data() + 24));
        out.biYPelsPerMeter = int32_t(le32(header_and_table.data() + 28));
    }
    std::memcpy(bytes.data(), &out, sizeof out);
    uint8_t* p = bytes.data() + sizeof out;
    if (masks) {
        for (int i = 0; i < 3; ++i) {
            uint32_t m = l.masks[i];
            uint8_t le[4] = {uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16), uint8_t(m >> 24)};
            std::memcpy(p + 4 * i, le, 4);
        }
        p += 12;
    }
    // Masks and table are found by the source's header size but written after a 40-byte header, so
    // a longer header shrinks to 40 bytes here.
    const uint8_t* table = header_and_table.data() + l.header_size + l.masks_size;
    // The loop stops at the shorter table. Above 8 bits table_entries is 0 and an optional table
    // is dropped.
    for (uint32_t i = 0; i < table_entries && i < l.colour_entries; ++i) {
        const uint8_t* e = table + size_t(i) * l.colour_entry_size;
        if (out_entry == 2) {
            p[2 * i] = e[0];
            p[2 * i + 1] = e[1];
        } else {
            // Three bytes are copied whether the source entry has 3 or 4; the fourth output byte
            // stays 0.
            p[4 * i] = e[0];
            p[4 * i + 1] = e[1];
            p[4 * i + 2] = e[2];
        }
    }
    uint8_t* rows = bytes.data() + bits_offset;
    if (rle) {
        // On failure the message is already in result.error and dib stays empty, so the
        // half-filled buffer is discarded.
        if (!decode_rle(l, bits, rows, result.error))
            return result;
    } else {
        // For uncompressed rows the callers pass exactly this many bytes, since read_header
        // computed bits_size by the same product.
        std::memcpy(rows, bits.data(), image);
    }
    result.dib = Dib(std::move(bytes), bits_offset);
    return result;
}

}  // namespace

uint32_t Dib::colour(size_t i) const
{
    // Above 8 bits no table is stored, so any index gives 0, the same value as black.
    if (bit_count() > 8 || i >= (size_t(1) << bit_count()))
        return 0;
    const RGBQUAD& q = info()->bmiColors[i];
    return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

uint32_t Dib::pixel(int x, int y) const
{
    const BITMAPINFOHEADER& h = header();
    int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (x < 0 || y < 0 || x >= h.biWidth || y >= rows)
        return 0;
    uint64_t stride = ((uint64_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    // y counts from the top but a bottom-up DIB stores the bottom row first: with 10 rows, y = 0
    // is stored row 9.
    const uint8_t* row = bits() + stride * uint64_t(h.biHeight < 0 ? y : rows - 1 - y);
    switch (h.biBitCount) {
    // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 7 - 2 = 5.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
    case 8: return row[x];
    case 16: return le16(row + 2 * x);
    case 24: return uint32_t(row[3 * x]) | (uint32_t(row[3 * x + 1]) << 8) | (uint32_t(row[3 * x + 2]) << 16);
    default: return le32(row + 4 * x);
    }
}

bool measure_packed_dib(std::span<const uint8_t> data, UINT usage, DibLayout& layout, std::string& error,
                        uint32_t rows)
{
    if (!read_header(data, usage, layout, error))
        return false;
    // Here the table's length places the rows: a longer table than the bit
    // count allows cannot be cut down as it can in a file.
    if (layout.header_size >= 40 && layout.bit_count <= 8) {
        // read_header has already cut the count, so the stored one is read again. With 300 entries
        // declared at 8 bits, the cut to 256 would place the rows 44 * 4 = 176 bytes too early.
        uint32_t declared = le32(data.data() + 32);
        if (declared > (1u << layout.bit_count)) {
            error = "a colour table of " + std::to_string(declared) + " entries for " +
                    std::to_string(layout.bit_count) + " bits per pixel";
            return false;
        }
    }
    const bool rle = layout.compression == BI_RLE8 || layout.compression == BI_RLE4;
    // A band of 10 rows from a 100-row DIB needs only 10 strides of data. Compressed rows have no
    // fixed length, so an RLE stream keeps its own size.
    if (rows && !rle)
        layout.bits_size = mul_sat(layout.stride(), std::min<uint64_t>(rows, layout.rows()));
    uint64_t end = table_end(layout);
    // This test must come before the subtraction below, which would wrap if the table ended past
    // the data.
    if (end > data.size()) {
        error = "the colour table of " + std::to_string(layout.colour_entries) + " entries is truncated";
        return false;
    }
    layout.bits_offset = end;
    uint64_t present = data.size() - end;
    if (rle && layout.bits_size == 0)
        layout.bits_size = present;
    if (layout.bits_size > present) {
        error = "the pixel data is truncated: " + std::to_string(layout.bits_size) + " bytes needed, " +
                std::to_string(present) + " present";
        return false;
    }
    return true;
}

Result decode_packed_dib(std::span<const uint8_t> packed, UINT usage, const Limits& limits)
{
    Result result;
    DibLayout l;
    if (!measure_packed_dib(packed, usage, l, result.error))
        return result;
    // The first slice holds header, masks and table, the second exactly the pixel data;
    // measure_packed_dib has checked that both fit.
    return build(l, packed.first(size_t(l.bits_offset)), packed.subspan(size_t(l.bits_offset), size_t(l.bits_size)),
                 usage, limits);
}

Result read_bmp_file(std::span<const uint8_t> file, const Limits& limits)
{
    Result result;
    constexpr size_t kFileHeader = sizeof(BITMAPFILEHEADER);
    // The 4 bytes beyond the file header are the size field with which the bitmap header begins.
    if (file.size() < kFileHeader + 4) {
        result.error = "the file is too short for a BMP file";
        return result;
    }
    if (file[0] != 'B' || file[1] != 'M') {
        result.error = "not a BMP file (no \"BM\" signature)";
        return result;
    }
    uint32_t off_bits = le32(file.data() + 10);
    DibLayout l;
    auto rest = file.subspan(kFileHeader);
    if (!read_header(rest, DIB_RGB_COLORS, l, result.error))
        return result;
    if (l.bit_count > 8)
        l.colour_entries = 0;  // an optional table: the offset finds the rows
    // Offsets are now counted from the start of the file, as the stored one is: 14 + 1064 = 1078
    // for a full 8-bit table.
    uint64_t end = kFileHeader + table_end(l);
    if (end > file.size()) {
        result.error = "the colour table of " + std::to_string(l.colour_entries) + " entries is truncated";
        return result;
    }
    // Some writers leave the offset 0: the rows follow the table.
    uint64_t bits_at = off_bits ? off_bits : end;
    // The upper bound also keeps the subtraction that gives the bytes present from wrapping.
    if (bits_at < kFileHeader + l.header_size + l.masks_size || bits_at > file.size()) {
        result.error = "the pixel data offset " + std::to_string(off_bits) + " lies outside the file";
        return result;
    }
    if (bits_at < end) {
        result.error = "the colour table overlaps the pixel data";
        return result;
    }
    uint64_t present = file.size() - bits_at;
    const bool rle = l.compression == BI_RLE8 || l.compression == BI_RLE4;
    if (rle && l.bits_size == 0)
        l.bits_size = present;
    // Only missing bytes are an error; extra bytes after the rows are left out of the slice given
    // to build.
    if (l.bits_size > present) {
        result.error = "the pixel data is truncated: " + std::to_string(l.bits_size) + " bytes needed, " +
                       std::to_string(present) + " present";
        return result;
    }
    // The first slice is counted from the bitmap header, hence the subtraction; the second is
    // counted from the start of the file.
    return build(l, rest.first(size_t(end - kFileHeader)),
                 file.subspan(size_t(bits_at), size_t(l.bits_size)), DIB_RGB_COLORS, limits);
}

}  // namespace vnx2::gdi::bmp
