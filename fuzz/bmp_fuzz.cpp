// BMP files from outside, and the same bytes as a packed DIB.
#include "gdi/metafile/bmp_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    vnx2::gdi::bmp::Limits limits{.max_bits_bytes = 16u << 20};
    auto file = vnx2::gdi::bmp::read_bmp_file(bytes, limits);
    if (file) {
        // Every pixel the result claims is inside it.
        const auto& dib = *file.dib;
        int rows = dib.height() < 0 ? -dib.height() : dib.height();
        volatile uint32_t sink = dib.pixel(dib.width() - 1, rows - 1) + dib.pixel(0, 0);
        (void)sink;
    }
    if (size > 14)
        vnx2::gdi::bmp::decode_packed_dib(bytes.subspan(14), DIB_RGB_COLORS, limits);
    return 0;
}
