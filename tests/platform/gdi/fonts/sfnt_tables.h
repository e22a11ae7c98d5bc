// A reader of the few TrueType tables the font tests check against,
// independent of FreeType: the expected metrics come from the file itself.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vnx2::gdi::fonts::testing {

// Loads the whole font file into memory, walks its table directory once and keeps the offsets of
// five tables. The accessors then decode big-endian fields at fixed distances from those offsets
// at each call. A table that is not found leaves its offset 0, and its accessors then read from
// the start of the file, so check ok() before using their values.
class SfntTables {
public:
    explicit SfntTables(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bytes_.size() < 12) return;
        uint16_t tables = u16(4);
        for (uint16_t i = 0; i < tables; ++i) {
            // The directory follows the 12-byte file header with 16 bytes per table, so record 2
            // starts at 44. A record cut by the end of the file ends the walk.
            size_t record = 12 + size_t{i} * 16;
            if (record + 16 > bytes_.size()) break;
            std::string tag(reinterpret_cast<const char*>(&bytes_[record]), 4);
            uint32_t offset = u32(record + 8);
            if (tag == "head") head_ = offset;
            if (tag == "hhea") hhea_ = offset;
            if (tag == "hmtx") hmtx_ = offset;
            if (tag == "OS/2") os2_ = offset;
            if (tag == "post") post_ = offset;
        }
    }

    bool ok() const { return head_ && hhea_ && hmtx_ && os2_ && post_; }
    int units_per_em() const { return u16(head_ + 18); }
    int ascender() const { return s16(hhea_ + 4); }
    int descender() const { return s16(hhea_ + 6); }
    int line_gap() const { return s16(hhea_ + 8); }
    int advance_width_max() const { return u16(hhea_ + 10); }
    int weight_class() const { return u16(os2_ + 4); }
    int strikeout_size() const { return s16(os2_ + 26); }
    int strikeout_position() const { return s16(os2_ + 28); }
    int win_ascent() const { return u16(os2_ + 74); }
    int win_descent() const { return u16(os2_ + 76); }
    int underline_position() const { return s16(post_ + 8); }
    int underline_thickness() const { return s16(post_ + 10); }
    int advance(uint32_t glyph) const {
        uint32_t metrics = u16(hhea_ + 34);
        // Glyphs past the last full entry share its advance: with 3 metrics, glyph 7 reads entry
        // 2, 8 bytes into the table.
        uint32_t entry = glyph < metrics ? glyph : metrics - 1;
        return u16(hmtx_ + size_t{entry} * 4);
    }

private:
    // Positions past the end read as 0, so a truncated file gives wrong numbers instead of an
    // out-of-range access.
    uint32_t byte(size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(byte(at) << 8 | byte(at + 1)); }
    int16_t s16(size_t at) const { return static_cast<int16_t>(u16(at)); }
    uint32_t u32(size_t at) const { return uint32_t{u16(at)} << 16 | u16(at + 2); }

    std::vector<uint8_t> bytes_;
    size_t head_ = 0, hhea_ = 0, hmtx_ = 0, os2_ = 0, post_ = 0;
};

}  // namespace vnx2::gdi::fonts::testing
