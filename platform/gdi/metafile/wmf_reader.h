// Windows metafiles from outside, read and checked before anything plays
// them: the placeable header if present, the METAHEADER, then the records,
// each with its size, counts, indices and embedded bitmaps checked against
// the record and the data. The player only sees records that passed.
#pragma once

#include <wingdi.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vnx2::gdi::wmf {

inline constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
inline constexpr size_t kPlaceableSize = 22;

struct PlaceableHeader {
    int16_t left = 0, top = 0, right = 0, bottom = 0;  // in metafile units
    uint16_t units_per_inch = 0;
    uint16_t checksum = 0;
    // Readers accept a wrong checksum (many writers get it wrong); this says
    // whether it was right.
    bool checksum_ok = false;
};

// One record in the data it was read from.
struct Record {
    uint32_t number = 0;   // 0 for the first record after the header
    uint16_t function = 0;
    size_t offset = 0;     // of the record, in bytes from the METAHEADER
    std::span<const uint8_t> params;  // the parameter words

    size_t words() const { return params.size() / 2; }
    // Parameter word i; 0 past the end (the checks make that unreachable).
    uint16_t word(size_t i) const
    {
        return 2 * i + 1 < params.size() ? uint16_t(params[2 * i] | (params[2 * i + 1] << 8)) : 0;
    }
    int16_t s16(size_t i) const { return int16_t(word(i)); }
    // A DWORD stored as two words, low word first.
    uint32_t dword(size_t i) const { return uint32_t(word(i)) | (uint32_t(word(i + 1)) << 16); }
    std::span<const uint8_t> bytes_from(size_t word_index) const
    {
        return 2 * word_index <= params.size() ? params.subspan(2 * word_index) : std::span<const uint8_t>();
    }
    // The record as METARECORD (size, function, parameters).
    const METARECORD* raw() const { return reinterpret_cast<const METARECORD*>(params.data() - 6); }
};

enum class Error {
    None,
    Truncated,          // shorter than the headers
    BadPlaceableKey,
    BadHeader,          // type, header size or version
    RecordTooSmall,     // fewer than 3 words
    RecordPastEnd,      // larger than what remains
    ParamsTooShort,     // fewer parameters than the record needs
    CountPastRecord,    // points, polygons, characters, scans beyond the record
    DibOverrun,         // an embedded bitmap beyond the record
    ObjectIndex,        // an index at or beyond mtNoObjects
};

struct Metafile {
    std::optional<PlaceableHeader> placeable;
    METAHEADER header{};
    std::span<const uint8_t> bits;  // from the METAHEADER to the end of META_EOF
    std::vector<Record> records;    // without META_EOF
};

struct Result {
    std::optional<Metafile> metafile;
    Error error = Error::None;
    std::string message;
    explicit operator bool() const { return metafile.has_value(); }
};

// Reads a metafile, with or without a placeable header. The records point
// into `data`, which must outlive the result.
Result parse(std::span<const uint8_t> data);

// Checks one record's parameters against its function; object indices are
// checked against object_count. Error::None when it is well formed.
Error check_record(uint16_t function, std::span<const uint8_t> params, uint32_t object_count, std::string& problem);

// "META_POLYGON", or "record 0x1234" for functions without a name here.
std::string function_name(uint16_t function);

// Whether an old-style or DIB transfer record carries a bitmap (the short
// form draws with the brush only).
bool has_bitmap(uint16_t function, size_t words);

// The checksum of a placeable header: the XOR of its first ten words.
uint16_t placeable_checksum(std::span<const uint8_t, kPlaceableSize> header);

}  // namespace vnx2::gdi::wmf
