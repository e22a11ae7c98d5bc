// The band decoder on any code: the first four bytes give the row length
// and the row count, the rest is code, fed in two pieces split where the
// fifth byte says. The same bytes, read as a raster, must survive an
// encode and decode unchanged.
#include "band_code.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Keep(void* context, const uint8_t* bytes, uint32_t n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), bytes, bytes + n);
    return true;
}

bool Append(void* context, uint32_t, const uint8_t* row, uint32_t n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), row, row + n);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    uint32_t bytesPerLine = 1 + ((data[0] | data[1] << 8) % 4096);
    uint32_t rows = 1 + ((data[2] | data[3] << 8) % 2048);
    const uint8_t* code = data + 5;
    size_t length = size - 5;
    size_t split = length ? data[4] % (length + 1) : 0;

    std::vector<uint8_t> row(bytesPerLine), out;
    BandDecoder d;
    BandDecoderInit(&d, row.data(), bytesPerLine, rows / 2, rows, Append, &out);
    BandDecoderFeed(&d, code, split, nullptr);
    BandDecoderFeed(&d, code + split, length - split, nullptr);
    BandDecoderFinish(&d);
    if (out.size() > static_cast<size_t>(bytesPerLine) * rows)
        std::abort();

    // Round trip of the code bytes as a raster of rows of bytesPerLine % 97 + 1.
    uint32_t w = bytesPerLine % 97 + 1;
    uint32_t n = static_cast<uint32_t>(length / w);
    if (n == 0)
        return 0;
    std::vector<uint8_t> chunks, buffer(BAND_COMPRESS_BUFFER_SIZE);
    if (EncodeBand(code, w, n, buffer.data(), BAND_COMPRESS_BUFFER_SIZE, Keep, &chunks) != n)
        std::abort();
    std::vector<uint8_t> back, row2(w);
    BandDecoderInit(&d, row2.data(), w, 0, n, Append, &back);
    BandDecoderFeed(&d, chunks.data(), chunks.size(), nullptr);
    if (BandDecoderFinish(&d) != BAND_DECODE_DONE || d.CBytesAsData != 0 || back.size() != size_t{w} * n ||
        std::memcmp(back.data(), code, back.size()) != 0)
        std::abort();
    return 0;
}
