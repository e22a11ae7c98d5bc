// Any band list for the render engine stand-in. Input: u16 first row, u16
// opcode bytes, u16 operand bytes (big-endian), then the opcodes, the
// operands and the data stream (whole words). A pattern object 1, a solid
// object 2 and a bitmap object 3 are written first.
#include <algorithm>
#include <cstring>
#include <vector>

#include "band_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    WORD first = GetBigEndian16(data);
    size_t opcodes = GetBigEndian16(data + 2), operands = GetBigEndian16(data + 4) & ~1u;
    data += 6;
    size -= 6;
    opcodes = std::min(opcodes, size);
    operands = std::min(operands, (size - opcodes) & ~size_t{1});
    size_t words = std::min<size_t>((size - opcodes - operands) / 4, 0xFFFF / 4);

    vnx2::render::BandRenderer r;
    BYTE pattern[128];
    for (int i = 0; i < 128; ++i) pattern[i] = static_cast<BYTE>(i * 37);
    BYTE ph[6] = {0, 0, 0, 1, 0, 2};
    RenderWriteEntry pe[2] = {{0, 6, ph}, {0, 128, pattern}};
    r.write(pe, 2);
    BYTE sh[8] = {0, 0, 0, 2, 0, 1, 0, 1};
    RenderWriteEntry se{0, 8, sh};
    r.write(&se, 1);
    BYTE bh[12] = {0, 0, 0, 3, 0, 3, 0xFF, 5, 0, 4, 0, 40};
    RenderWriteEntry be[2] = {{0, 12, bh}, {0, 32, pattern}};
    r.write(be, 2);

    BYTE lh[16] = {0, 0, 0, 9, 0, 4};
    PutBigEndian16(lh + 6, first);
    PutBigEndian16(lh + 8, static_cast<WORD>(std::min(first + 15, 0xFFFF)));
    PutBigEndian16(lh + 10, static_cast<WORD>(words));
    PutBigEndian16(lh + 12, static_cast<WORD>(operands / 2));
    PutBigEndian16(lh + 14, static_cast<WORD>(opcodes));
    RenderWriteEntry le[4] = {{0, 16, lh},
                              {0, static_cast<WORD>(words * 4), data + opcodes + operands},
                              {0, static_cast<WORD>(operands), data + opcodes},
                              {0, static_cast<WORD>(opcodes), data}};
    r.write(le, 4);

    std::vector<BYTE> bits(8 * 16, 0);
    BandBitmap band{};
    band.Bitmap = {0, 60, 16, 8, 1, 1, bits.data()};
    r.execute(&band);
    return 0;
}
