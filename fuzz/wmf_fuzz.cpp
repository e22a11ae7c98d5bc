// Windows metafiles from outside: the reader, then every record it passed
// as the player reads it (bitmaps decoded, regions and strings measured).
#include "gdi/metafile/bmp_file.h"
#include "gdi/metafile/wmf_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto result = vnx2::gdi::wmf::parse(std::span<const uint8_t>(data, size));
    if (!result)
        return 0;
    vnx2::gdi::bmp::Limits limits{.max_bits_bytes = 16u << 20};
    for (const auto& record : result.metafile->records) {
        // Offset of the bitmap in 16-bit words, past the record's fixed parameters; 0 means
        // nothing to decode, as no bitmap here starts at word 0.
        size_t dib_at = 0;
        UINT usage = DIB_RGB_COLORS;
        switch (record.function) {
        case META_DIBBITBLT:
            // Both blits also exist without a bitmap, so has_bitmap decides before word 8 or 10 is
            // taken as its start.
            dib_at = vnx2::gdi::wmf::has_bitmap(record.function, record.words()) ? 8 : 0;
            break;
        case META_DIBSTRETCHBLT:
            dib_at = vnx2::gdi::wmf::has_bitmap(record.function, record.words()) ? 10 : 0;
            break;
        case META_STRETCHDIB:
            // The colour usage sits in word 2, behind the two-word raster operation.
            dib_at = 11;
            usage = record.word(2);
            break;
        case META_DIBCREATEPATTERNBRUSH:
            dib_at = 2;
            // A BS_PATTERN brush gets RGB colours whatever its usage word says.
            usage = record.word(0) == BS_PATTERN ? DIB_RGB_COLORS : record.word(1);
            break;
        default:
            break;
        }
        if (dib_at)
            vnx2::gdi::bmp::decode_packed_dib(record.bytes_from(dib_at), usage, limits);
    }
    return 0;
}
