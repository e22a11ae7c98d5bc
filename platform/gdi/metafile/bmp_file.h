// BMP files and packed DIBs from outside: every size is checked against the
// bytes given, and the result is a plain packed DIB that StretchDIBits takes
// as it is (a BITMAPINFOHEADER, the colour masks or a full colour table, the
// rows), or a message saying what is wrong.
#pragma once

#include <wingdi.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vnx2::gdi::bmp {

struct Limits {
    // The decoded rows may not exceed this (a 600-dpi A4 page in 24 bits is
    // about 105 MB); a small RLE file must not become gigabytes.
    uint64_t max_bits_bytes = 256ull << 20;
};

// Where the parts of a packed DIB lie, as checked by measure_packed_dib.
struct DibLayout {
    uint32_t header_size = 0;   // 12, 40, 52, 56, 108 or 124
    uint32_t masks_size = 0;    // 12 when three DWORD masks follow a 40-byte header
    uint32_t colour_entries = 0;
    uint32_t colour_entry_size = 0;  // 4 (RGBQUAD), 3 (core RGBTRIPLE), 2 (palette index)
    uint64_t bits_offset = 0;   // from the start of the header
    uint64_t bits_size = 0;     // bytes of pixel data (the RLE stream when compressed)
    int32_t width = 0;
    int32_t height = 0;         // negative: top-down
    uint16_t bit_count = 0;
    uint32_t compression = BI_RGB;
    uint32_t masks[3] = {};     // BI_BITFIELDS red, green, blue
    uint64_t stride() const { return ((uint64_t(width) * bit_count + 31) / 32) * 4; }
    uint64_t rows() const { return height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height); }
};

// A decoded DIB: the header (always 40 bytes, BI_RGB or BI_BITFIELDS), then
// the three masks or a colour table of 2^bit_count entries for 1 to 8 bits
// (entries the file did not give are black, so that no index reads past
// the table), then the rows.
class Dib {
public:
    Dib() = default;
    Dib(std::vector<uint8_t> bytes, size_t bits_offset) : bytes_(std::move(bytes)), bits_offset_(bits_offset) {}

    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(bytes_.data()); }
    const BITMAPINFOHEADER& header() const { return info()->bmiHeader; }
    const uint8_t* bits() const { return bytes_.data() + bits_offset_; }
    uint8_t* bits() { return bytes_.data() + bits_offset_; }
    size_t bits_size() const { return bytes_.size() - bits_offset_; }
    size_t bits_offset() const { return bits_offset_; }
    // The whole packed DIB (header, table, rows).
    std::span<const uint8_t> packed() const { return bytes_; }
    int width() const { return header().biWidth; }
    int height() const { return header().biHeight; }
    int bit_count() const { return header().biBitCount; }
    // Colour table entry i (1 to 8 bits), as 0x00RRGGBB.
    uint32_t colour(size_t i) const;
    // The pixel at (x, y) counted from the top row: a colour table index for
    // 1 to 8 bits, else the raw pixel value.
    uint32_t pixel(int x, int y) const;

private:
    std::vector<uint8_t> bytes_;
    size_t bits_offset_ = 0;
};

struct Result {
    std::optional<Dib> dib;
    std::string error;
    explicit operator bool() const { return dib.has_value(); }
};

// Checks a packed DIB (header, colour table, rows) lying in `data`; the
// table has 2-byte entries for DIB_PAL_COLORS. Returns false with a message.
// `rows` other than 0 asks for that many rows of pixel data instead of the
// header's height (SetDIBitsToDevice bands).
bool measure_packed_dib(std::span<const uint8_t> data, UINT usage, DibLayout& layout, std::string& error,
                        uint32_t rows = 0);

// A BMP file in memory.
Result read_bmp_file(std::span<const uint8_t> file, const Limits& limits = {});

// A packed DIB in memory (as metafiles and clipboards hold them), decoded
// the same way; DIB_PAL_COLORS tables stay indices (2 bytes each).
Result decode_packed_dib(std::span<const uint8_t> packed, UINT usage, const Limits& limits = {});

}  // namespace vnx2::gdi::bmp
