// Checker and writer of the halftone data file. All offsets are checked in
// 64-bit arithmetic, so no field can wrap past the end of the file.
#include "halftone_format.h"

#include <cstring>

namespace {

// Checks a halftone file image and locates its parts, and writes such images. CheckHalftoneFile
// goes from the set table to the chosen set and then through the matrix blocks, which it expects
// right behind the set listed last. It returns pointers into the caller's bytes, so these must
// outlive the view. WriteHalftoneFile lays the parts out in that same order. Numbers are read and
// written byte by byte, low byte first, so neither alignment nor the machine's byte order matters.
uint32_t Read32(const uint8_t* p)
{
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Appends the low byte first: 0x01020304 becomes 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// The view is cleared at the start and filled at the very end, so after an error it holds null
// pointers. It may be null when just the verdict is wanted.
HalftoneFileError CheckHalftoneFile(const uint8_t* file, size_t size, uint32_t set, HalftoneFileView* view)
{
    if (view) *view = {};
    if (!file || size < sizeof(HalftoneFileHeader)) return HalftoneFileError::HeaderOutside;
    uint64_t count = Read32(file);
    if (count == 0) return HalftoneFileError::NoSets;
    // Four sets give 4 + 4 * 8 = 36, the lowest offset a set may have.
    uint64_t tableEnd = sizeof(HalftoneFileHeader) + count * sizeof(HalftoneSetEntry);
    if (tableEnd > size) return HalftoneFileError::HeaderOutside;
    if (set >= count) return HalftoneFileError::SetMissing;
    // Every set lies behind the table and inside the file.
    for (uint64_t k = 0; k < count; ++k) {
        const uint8_t* entry = file + sizeof(HalftoneFileHeader) + k * sizeof(HalftoneSetEntry);
        uint64_t offset = Read32(entry), bytes = Read32(entry + 4);
        if (offset < tableEnd || offset + bytes > size) return HalftoneFileError::SetOutside;
    }
    const uint8_t* chosen = file + sizeof(HalftoneFileHeader) + uint64_t{set} * sizeof(HalftoneSetEntry);
    uint64_t setOffset = Read32(chosen), setSize = Read32(chosen + 4);
    // The size must match exactly, since the loader derives its record count from it: 72 * 134 =
    // 9,648 for even sets, 264 * 134 = 35,376 for odd ones.
    if (setSize != uint64_t{HalftoneRecordsOfSet(set)} * HALFTONE_RECORD_BYTES) return HalftoneFileError::SetSize;

    const uint8_t* last = file + sizeof(HalftoneFileHeader) + (count - 1) * sizeof(HalftoneSetEntry);
    // The block count has no offset field of its own; it is found from the end of the last table
    // entry, whichever set was asked for.
    uint64_t pos = uint64_t{Read32(last)} + Read32(last + 4);
    if (pos + sizeof(HalftoneBlockHeader) > size) return HalftoneFileError::BlockCountOutside;
    if (Read32(file + pos) != HALFTONE_BLOCK_COUNT) return HalftoneFileError::BlockCount;
    pos += sizeof(HalftoneBlockHeader);

    HalftoneFileView found{};
    found.Set = file + setOffset;
    found.SetSize = static_cast<uint32_t>(setSize);
    // Blocks are told apart by length, and the first of each length is matrix set 1. The two sizes
    // may come in any mix.
    unsigned n16 = 0, n8 = 0;
    for (uint32_t b = 0; b < HALFTONE_BLOCK_COUNT; ++b) {
        // A block may end exactly at the end of the file.
        if (pos + sizeof(HalftoneBlockHeader) > size) return HalftoneFileError::BlockOutside;
        uint64_t length = Read32(file + pos);
        pos += sizeof(HalftoneBlockHeader);
        if (pos + length > size) return HalftoneFileError::BlockOutside;
        if (length == HALFTONE_MATRIX16_BYTES) {
            // With four blocks and at most two of each length, a file that passes has exactly two
            // of each, so no matrix pointer stays null.
            if (n16 == 2) return HalftoneFileError::ExtraBlock;
            found.Matrix16[n16++] = file + pos;
        } else if (length == HALFTONE_MATRIX8_BYTES) {
            if (n8 == 2) return HalftoneFileError::ExtraBlock;
            found.Matrix8[n8++] = file + pos;
        } else {
            return HalftoneFileError::BlockLength;
        }
        pos += length;
    }
    if (view) *view = found;
    return HalftoneFileError::None;
}

// Returns string literals, which the caller must not free. A value outside the enumeration reaches
// the last return.
const char* HalftoneFileErrorText(HalftoneFileError error)
{
    switch (error) {
    case HalftoneFileError::None: return "no error";
    case HalftoneFileError::HeaderOutside: return "the set table passes the end of the file";
    case HalftoneFileError::NoSets: return "the file has no pattern sets";
    case HalftoneFileError::SetMissing: return "the pattern set is missing";
    case HalftoneFileError::SetOutside: return "a pattern set lies outside the file";
    case HalftoneFileError::SetSize: return "the pattern set does not hold its records";
    case HalftoneFileError::BlockCountOutside: return "the block count lies outside the file";
    case HalftoneFileError::BlockCount: return "the block count is not 4";
    case HalftoneFileError::BlockOutside: return "a matrix block passes the end of the file";
    case HalftoneFileError::BlockLength: return "a matrix block is neither 256 nor 64 bytes";
    case HalftoneFileError::ExtraBlock: return "a third matrix block of one size";
    }
    return "unknown error";
}

// Does not check its input: it writes whatever counts and sizes it is given, and CheckHalftoneFile
// would refuse, say, three blocks or an empty set list.
std::vector<uint8_t> WriteHalftoneFile(const std::vector<std::vector<uint8_t>>& sets,
                                       const std::vector<std::vector<uint8_t>>& blocks)
{
    std::vector<uint8_t> out;
    Put32(out, static_cast<uint32_t>(sets.size()));
    // The first set starts right behind the table, at 36 for four sets. Each further offset adds
    // the size before it, so full sets of 9,648, 35,376, 9,648 and 35,376 bytes start at 36,
    // 9,684, 45,060 and 54,708.
    uint32_t offset = static_cast<uint32_t>(sizeof(HalftoneFileHeader) + sets.size() * sizeof(HalftoneSetEntry));
    for (const auto& s : sets) {
        Put32(out, offset);
        Put32(out, static_cast<uint32_t>(s.size()));
        offset += static_cast<uint32_t>(s.size());
    }
    // Same order and no padding, as the offsets above assume. The last set then ends where the
    // checker looks for the block count, at 90,084 in that example.
    for (const auto& s : sets) out.insert(out.end(), s.begin(), s.end());
    Put32(out, static_cast<uint32_t>(blocks.size()));
    for (const auto& b : blocks) {
        Put32(out, static_cast<uint32_t>(b.size()));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}
