// The layout of the halftone data file VNX2HT.BIN (little-endian): a table
// of pattern sets, the sets of 134-byte pattern records, then four blocks of
// threshold matrices. Its checker and its writer, shared by the driver and
// the build's generator; no Windows dependency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Pattern sets by index: 300 dpi set 1, 600 dpi set 1, 300 dpi set 2, 600 dpi set 2.
constexpr uint32_t HALFTONE_SET_COUNT = 4;
constexpr uint32_t HALFTONE_RECORD_BYTES = 134;
constexpr uint32_t HALFTONE_RECORD_HEADER_BYTES = 6;
constexpr uint32_t HALFTONE_RECORDS_300 = 72;
constexpr uint32_t HALFTONE_RECORDS_600 = 264;
constexpr uint32_t HALFTONE_BLOCK_COUNT = 4;
constexpr uint32_t HALFTONE_MATRIX16_BYTES = 256;
constexpr uint32_t HALFTONE_MATRIX8_BYTES = 64;

struct HalftoneFileHeader {
    uint32_t EntryCount;
};
struct HalftoneSetEntry {
    uint32_t Offset;  // from the start of the file
    uint32_t Size;    // bytes
};
struct HalftoneBlockHeader {
    uint32_t Length;  // bytes that follow
};
static_assert(sizeof(HalftoneFileHeader) == 4);
static_assert(sizeof(HalftoneSetEntry) == 8);
static_assert(offsetof(HalftoneSetEntry, Size) == 4);
static_assert(sizeof(HalftoneBlockHeader) == 4);

// One pattern record: a 6-byte header of our own (little-endian record
// index, kind and value) and the 32 x 32 pattern, MSB leftmost, 1 = black.
enum HalftoneRecordKind : uint16_t { HALFTONE_RECORD_UNUSED = 0, HALFTONE_RECORD_HATCH = 1, HALFTONE_RECORD_GRAY = 2 };
struct HalftoneRecord {
    uint16_t Index;
    uint16_t Kind;
    uint16_t Value;  // hatch style, or darkness
    uint8_t Pattern[128];
};
static_assert(sizeof(HalftoneRecord) == HALFTONE_RECORD_BYTES);
static_assert(offsetof(HalftoneRecord, Pattern) == HALFTONE_RECORD_HEADER_BYTES);

// Records a set holds: odd sets are the 600-dpi ones.
inline uint32_t HalftoneRecordsOfSet(uint32_t set) { return (set & 1) ? HALFTONE_RECORDS_600 : HALFTONE_RECORDS_300; }

enum class HalftoneFileError {
    None,
    HeaderOutside,      // the count or the set table passes the end
    NoSets,             // an entry count of 0
    SetMissing,         // the set asked for is past the count
    SetOutside,         // a set's bytes pass the end or overlap the table
    SetSize,            // the set asked for is not exactly its records
    BlockCountOutside,  // no room for the block count behind the last set
    BlockCount,         // a block count other than 4
    BlockOutside,       // a block's length word or bytes pass the end
    BlockLength,        // a block of neither 256 nor 64 bytes
    ExtraBlock,         // a third block of one length
};

// Where the parts of a checked file lie (pointers into the checked bytes).
struct HalftoneFileView {
    const uint8_t* Set;
    uint32_t SetSize;
    const uint8_t* Matrix16[2];  // set 1, set 2
    const uint8_t* Matrix8[2];
};

// Checks every header field and offset of the file for pattern set `set`.
HalftoneFileError CheckHalftoneFile(const uint8_t* file, size_t size, uint32_t set, HalftoneFileView* view);
const char* HalftoneFileErrorText(HalftoneFileError error);

// A 64-level threshold as the driver keeps it: v * 255 / 64, at most 255.
inline uint8_t ScaleMatrix8Value(uint8_t v)
{
    unsigned scaled = v * 255u / 64u;
    return static_cast<uint8_t>(scaled > 255 ? 255 : scaled);
}

// The file of these sets and blocks (blocks in the order given).
std::vector<uint8_t> WriteHalftoneFile(const std::vector<std::vector<uint8_t>>& sets,
                                       const std::vector<std::vector<uint8_t>>& blocks);
