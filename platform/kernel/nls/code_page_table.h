// The character tables of the single- and double-byte code pages the
// platform knows, built once per code page from the host's iconv converters.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vnx2::nls {

class CodePageTable {
public:
    static constexpr char16_t kNoChar = 0xFFFF;   // bytes that stand for no character
    static constexpr uint16_t kNoBytes = 0xFFFF;  // a character the code page lacks

    UINT id() const { return id_; }
    bool is_double_byte() const { return double_byte_; }
    bool is_lead_byte(uint8_t b) const { return row_of_lead_[b] >= 0; }
    // OEM code pages show 0x01-0x1F and 0x7F as glyphs with MB_USEGLYPHCHARS.
    bool has_glyph_chars() const { return glyph_chars_; }

    // The character of a single byte; kNoChar for lead bytes and holes.
    char16_t single(uint8_t b) const { return single_[b]; }
    // The character of a lead and a trail byte; kNoChar when the pair is unassigned.
    char16_t pair(uint8_t lead, uint8_t trail) const
    {
        int row = row_of_lead_[lead];
        return row < 0 ? kNoChar : rows_[size_t(row)][trail];
    }
    // The bytes of a character: one byte, or lead << 8 | trail; kNoBytes when missing.
    uint16_t bytes_of(char16_t c) const { return from_unicode_[c]; }

    // What MultiByteToWideChar puts for bytes without a character.
    char16_t unicode_default() const { return unicode_default_; }
    // GetCPInfo's lead byte ranges, pairs of first and last, zero-terminated.
    const std::array<BYTE, MAX_LEADBYTES>& lead_ranges() const { return lead_ranges_; }

private:
    friend class CodePageTableBuilder;

    UINT id_ = 0;
    bool double_byte_ = false;
    bool glyph_chars_ = false;
    char16_t unicode_default_ = u'?';
    std::array<BYTE, MAX_LEADBYTES> lead_ranges_{};
    std::array<char16_t, 256> single_{};
    std::array<int16_t, 256> row_of_lead_{};
    std::vector<std::array<char16_t, 256>> rows_;
    std::vector<uint16_t> from_unicode_;
};

// The table of a single- or double-byte code page, built on first use;
// nullptr when the platform does not know the code page. Aliases such as
// CP_ACP must be resolved before, and UTF-8 has no table.
const CodePageTable* find_code_page_table(UINT code_page);

}  // namespace vnx2::nls
