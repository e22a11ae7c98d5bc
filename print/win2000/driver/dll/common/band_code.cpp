// Band code: encoder of a row, of a band in chunks, of white bands and of the
// engine manager's blocks; the streaming decoder of a sheet.
#include "band_code.h"

#include <cstring>

namespace {

uint64_t Load8(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;

// Nonzero when a byte of `x` is zero (exact for the lowest such byte).
constexpr uint64_t HasZero(uint64_t x)
{
    return (x - kOnes) & ~x & (kOnes << 7);
}

// Bytes from `k` that go into one literal run; `above` is null for a band's
// first row.
uint32_t LiteralRun(const uint8_t* p, const uint8_t* above, uint32_t k, uint32_t w, uint32_t limit)
{
    uint32_t count = 0;
    while (k < w && count < limit) {
        // Eight bytes with no 0x43, no byte equal to the next and none equal
        // to the byte above cannot end the run.
        if (k + 9 <= w && count + 8 <= limit) {
            uint64_t a = Load8(p + k);
            uint64_t t = HasZero(a ^ (kOnes * BANDCODE_C_BYTE)) | HasZero(a ^ Load8(p + k + 1));
            if (above)
                t |= HasZero(a ^ Load8(above + k));
            if (!t) {
                k += 8;
                count += 8;
                continue;
            }
        }
        uint8_t v = p[k];
        if (v == BANDCODE_C_BYTE)
            break;
        if (k + 1 < w && p[k + 1] == v && (count == 0 || (k + 2 < w && p[k + 2] == v)))
            break;
        if (above && v == above[k]) {
            // A byte equal to the one above is better skipped unless it
            // sits alone inside a long literal run.
            if (count < 8 || k + 1 == w || p[k + 1] == above[k + 1] || (k + 2 < w && p[k + 1] == p[k + 2]))
                break;
        }
        ++k;
        ++count;
    }
    return count;
}

// Bytes from `x` equal to the row above.
uint32_t SameAsAbove(const uint8_t* p, const uint8_t* u, uint32_t x, uint32_t w)
{
    uint32_t start = x;
    for (; x + 8 <= w; x += 8) {
        uint64_t d = Load8(p + x) ^ Load8(u + x);
        if (d)
            return x + static_cast<uint32_t>(__builtin_ctzll(d) >> 3) - start;
    }
    while (x < w && p[x] == u[x])
        ++x;
    return x - start;
}

// Length of the run of p[x] from x, at most 255.
uint32_t RunLength(const uint8_t* p, uint32_t x, uint32_t w)
{
    uint32_t max = w - x < 255 ? w - x : 255;
    uint64_t v = kOnes * p[x];
    uint32_t j = 1;
    for (; j + 8 <= max; j += 8) {
        uint64_t d = Load8(p + x + j) ^ v;
        if (d)
            return j + static_cast<uint32_t>(__builtin_ctzll(d) >> 3);
    }
    while (j < max && p[x + j] == p[x])
        ++j;
    return j;
}

// Appends bytes to a bounded output; remembers when one did not fit.
struct CodeOut {
    uint8_t* out;
    size_t room;
    size_t length = 0;
    bool full = false;

    void put(uint8_t b)
    {
        if (length < room)
            out[length++] = b;
        else
            full = true;
    }
    void put(const uint8_t* bytes, uint32_t n)
    {
        if (room - length >= n) {
            if (n <= 8) {
                for (uint32_t i = 0; i < n; ++i)
                    out[length + i] = bytes[i];
            } else {
                std::memcpy(out + length, bytes, n);
            }
            length += n;
        } else {
            full = true;
        }
    }
};

}  // namespace

uint32_t LiteralRunLength(const uint8_t* rows, uint32_t position, uint32_t rowIndex, uint32_t bytesPerRow,
                          uint32_t limit)
{
    if (!rows)
        return 0;
    const uint8_t* row = rows + static_cast<size_t>(rowIndex) * bytesPerRow;
    return LiteralRun(row, rowIndex > 0 ? row - bytesPerRow : nullptr, position, bytesPerRow, limit);
}

size_t EncodeBandRow(const uint8_t* p, const uint8_t* u, uint32_t w, uint8_t* out, size_t room)
{
    CodeOut o{out, room};
    uint32_t x = 0;
    while (x < w && !o.full) {
        uint32_t b = 0;
        if (u) {
            b = SameAsAbove(p, u, x, w);
            x += b;
            if (x == w) {
                o.put(BANDCODE_SAME_ROW);
                break;
            }
            while (b > 7) {
                uint32_t n = b / 8 < 31 ? b / 8 : 31;
                o.put(static_cast<uint8_t>(0x80 + n));
                b -= n * 8;
            }
        }
        if (x + 1 < w && p[x] == p[x + 1]) {
            uint8_t v = p[x];
            uint32_t j = RunLength(p, x, w);
            x += j;
            if (v == BANDCODE_C_BYTE) {
                if (b > 0)
                    o.put(static_cast<uint8_t>(0xC0 + b));
                if (j <= 7) {
                    o.put(static_cast<uint8_t>(0xC0 + j * 8));
                } else {
                    o.put(static_cast<uint8_t>(0xA0 + j / 8));
                    o.put(static_cast<uint8_t>((j & 7) * 8));
                }
                continue;
            }
            uint32_t l = b == 0 ? LiteralRun(p, u, x, w, j <= 7 ? 255 : 7) : 0;
            if (l > 7) {
                o.put(static_cast<uint8_t>(0xA0 + l / 8));
                o.put(static_cast<uint8_t>(0x40 + j * 8 + (l & 7)));
                o.put(v);
                o.put(p + x, l);
                x += l;
            } else if (l > 0 && j > 7) {
                o.put(static_cast<uint8_t>(0xA0 + j / 8));
                o.put(static_cast<uint8_t>((j & 7) * 8 + l));
                o.put(v);
                o.put(p + x, l);
                x += l;
            } else if (l > 0) {
                o.put(static_cast<uint8_t>(0xC0 + j * 8 + l));
                o.put(v);
                o.put(p + x, l);
                x += l;
            } else if (j > 7) {
                o.put(static_cast<uint8_t>(0xA0 + j / 8));
                o.put(static_cast<uint8_t>(0x80 + (j & 7) * 8 + b));
                o.put(v);
            } else {
                o.put(static_cast<uint8_t>(0x40 + j * 8 + b));
                o.put(v);
            }
            continue;
        }
        uint32_t l = LiteralRun(p, u, x, w, 255);
        if (l > 0) {
            if (l > 7) {
                o.put(static_cast<uint8_t>(0xA0 + l / 8));
                o.put(static_cast<uint8_t>(0xC0 + (l & 7) * 8 + b));
            } else {
                o.put(static_cast<uint8_t>(l * 8 + b));
            }
            o.put(p + x, l);
            x += l;
            continue;
        }
        // A lone 0x43, with the literals after it.
        if (b > 0)
            o.put(static_cast<uint8_t>(0xC0 + b));
        uint32_t n = LiteralRun(p, u, x + 1, w, 255);
        if (n > 7) {
            o.put(static_cast<uint8_t>(0xA0 + n / 8));
            o.put(static_cast<uint8_t>(0x48 + (n & 7)));
        } else {
            o.put(static_cast<uint8_t>(0xC8 + n));
        }
        o.put(p + x + 1, n);
        x += 1 + n;
    }
    return o.full ? 0 : o.length;
}

uint32_t EncodeBand(const uint8_t* rows, uint32_t bytesPerRow, uint32_t rowCount, uint8_t* buffer,
                    uint32_t bufferSize, BandChunkSink sink, void* context)
{
    if (!buffer || !sink || bufferSize < 4 || (rowCount > 0 && (!rows || bytesPerRow == 0)))
        return 0;
    uint32_t length = 1;
    uint32_t rowsInChunk = 0;
    uint32_t done = 0;
    buffer[0] = BANDCODE_NOP;
    auto close = [&]() {
        if (length & 1)
            buffer[length++] = BANDCODE_NOP;
        bool ok = sink(context, buffer, length);
        if (ok)
            done += rowsInChunk;
        buffer[0] = BANDCODE_NOP;
        length = 1;
        rowsInChunk = 0;
        return ok;
    };
    for (uint32_t r = 0; r < rowCount; ++r) {
        const uint8_t* row = rows + static_cast<size_t>(r) * bytesPerRow;
        const uint8_t* above = r > 0 ? row - bytesPerRow : nullptr;
        // One byte stays free for the padding.
        size_t n = EncodeBandRow(row, above, bytesPerRow, buffer + length, bufferSize - length - 1);
        if (n == 0 && rowsInChunk > 0) {
            // The row does not fit behind the others: it opens the next chunk.
            if (!close())
                return done;
            n = EncodeBandRow(row, above, bytesPerRow, buffer + length, bufferSize - length - 1);
        }
        if (n == 0)
            return done;
        length += static_cast<uint32_t>(n);
        ++rowsInChunk;
        if (length >= BAND_CHUNK_LIMIT && !close())
            return done;
    }
    close();
    return done;
}

uint32_t BuildWhiteBand(uint8_t* buffer, uint32_t bufferSize, uint32_t bytesPerRow, uint32_t rowCount)
{
    if (!buffer || bytesPerRow == 0 || rowCount == 0)
        return 0;
    uint64_t need = 1 + 3ull * (bytesPerRow / 255 + 1) + (rowCount - 1) + 1;
    if (need > bufferSize)
        return 0;
    uint32_t n = 0;
    buffer[n++] = BANDCODE_NOP;
    for (uint32_t k = 0; k < bytesPerRow / 255; ++k) {
        buffer[n++] = 0xBF;
        buffer[n++] = 0xB8;
        buffer[n++] = 0x00;
    }
    uint32_t rest = bytesPerRow % 255;
    if (rest >= 8) {
        buffer[n++] = static_cast<uint8_t>(0xA0 + rest / 8);
        buffer[n++] = static_cast<uint8_t>(0x80 + (rest & 7) * 8);
        buffer[n++] = 0x00;
    } else if (rest >= 2) {
        buffer[n++] = static_cast<uint8_t>(0x40 + rest * 8);
        buffer[n++] = 0x00;
    } else if (rest == 1) {
        buffer[n++] = 0x08;
        buffer[n++] = 0x00;
    }
    std::memset(buffer + n, BANDCODE_SAME_ROW, rowCount - 1);
    n += rowCount - 1;
    if (n & 1)
        buffer[n++] = BANDCODE_NOP;
    return n;
}

uint32_t EncodeEngineBlocks(const uint8_t* rows, uint32_t bytesPerRow, uint32_t rowCount, bool lastOfPage,
                            uint8_t* buffer, BandChunkSink sink, void* context)
{
    if (!buffer || !sink || (rowCount > 0 && (!rows || bytesPerRow == 0)))
        return 0;
    uint32_t length = 0;
    uint32_t rowsInBlock = 0;
    uint32_t done = 0;
    auto close = [&](bool last) {
        if (last) {
            if (!(length & 1))
                buffer[length++] = BANDCODE_NOP;
            buffer[length++] = BANDCODE_END;
        } else if (length & 1) {
            buffer[length++] = BANDCODE_NOP;
        }
        bool ok = sink(context, buffer, length);
        if (ok)
            done += rowsInBlock;
        length = 0;
        rowsInBlock = 0;
        return ok;
    };
    for (uint32_t r = 0; r < rowCount; ++r) {
        const uint8_t* row = rows + static_cast<size_t>(r) * bytesPerRow;
        const uint8_t* above = r > 0 ? row - bytesPerRow : nullptr;
        size_t n = EncodeBandRow(row, above, bytesPerRow, buffer + length, ENGINE_BLOCK_LIMIT - length);
        if (n == 0 && rowsInBlock > 0) {
            if (!close(false))
                return done;
            n = EncodeBandRow(row, above, bytesPerRow, buffer, ENGINE_BLOCK_LIMIT);
        }
        if (n == 0)
            return done;
        length += static_cast<uint32_t>(n);
        ++rowsInBlock;
    }
    if (rowsInBlock > 0 || lastOfPage)
        close(lastOfPage);
    return done;
}

// Decoder states between code bytes.
namespace {

enum : uint8_t { READ_CODE, READ_TYPE, READ_VALUE, READ_LITERALS };

BandDecodeStatus Bad(BandDecoder* d, const char* why, uint64_t at)
{
    d->Status = BAND_DECODE_BAD;
    d->Error = why;
    d->ErrorOffset = at;
    return d->Status;
}

// After every code but "@": a row reaching its end is complete.
bool EndOfCode(BandDecoder* d)
{
    if (d->Position < d->BytesPerLine)
        return true;
    if (d->RowsDone >= d->FirstRow && d->Sink &&
        !d->Sink(d->SinkContext, d->RowsDone, d->Row, d->BytesPerLine)) {
        Bad(d, "stopped by the reader", d->CodeOffset);
        return false;
    }
    ++d->RowsDone;
    d->Position = 0;
    if (d->RowsDone >= d->RowCount)
        d->Status = BAND_DECODE_DONE;
    return true;
}

}  // namespace

void BandDecoderInit(BandDecoder* decoder, uint8_t* rowBuffer, uint32_t bytesPerLine, uint32_t firstRow,
                     uint32_t rowCount, BandRowSink sink, void* context)
{
    if (!decoder)
        return;
    *decoder = BandDecoder{};
    decoder->Row = rowBuffer;
    decoder->BytesPerLine = bytesPerLine;
    decoder->FirstRow = firstRow;
    decoder->RowCount = rowCount;
    decoder->Sink = sink;
    decoder->SinkContext = context;
    decoder->Status = rowCount == 0 ? BAND_DECODE_DONE : BAND_DECODE_MORE;
    if (rowCount > 0 && (!rowBuffer || bytesPerLine == 0)) {
        Bad(decoder, "no row buffer", 0);
        return;
    }
    if (rowBuffer)
        std::memset(rowBuffer, 0, bytesPerLine);
}

BandDecodeStatus BandDecoderFeed(BandDecoder* d, const uint8_t* code, size_t length, size_t* used)
{
    size_t i = 0;
    if (!d) {
        if (used)
            *used = 0;
        return BAND_DECODE_BAD;
    }
    if (!code)
        length = 0;
    const uint32_t w = d->BytesPerLine;
    while (d->Status == BAND_DECODE_MORE && i < length) {
        uint64_t at = d->CodeOffset;
        if (d->State == READ_LITERALS) {
            size_t n = length - i < d->LiteralsLeft ? length - i : d->LiteralsLeft;
            for (size_t k = 0; k < n; ++k)
                d->CBytesAsData += code[i + k] == BANDCODE_C_BYTE;
            std::memcpy(d->Row + d->Position, code + i, n);
            d->Position += static_cast<uint32_t>(n);
            d->LiteralsLeft = static_cast<uint16_t>(d->LiteralsLeft - n);
            i += n;
            d->CodeOffset += n;
            if (d->LiteralsLeft == 0) {
                d->State = READ_CODE;
                if (!EndOfCode(d))
                    break;
            }
            continue;
        }
        uint8_t b = code[i++];
        ++d->CodeOffset;
        if (d->State == READ_VALUE) {
            d->CBytesAsData += b == BANDCODE_C_BYTE;
            std::memset(d->Row + d->Position, b, d->RepeatLeft);
            d->Position += d->RepeatLeft;
            d->RepeatLeft = 0;
            d->State = d->LiteralsLeft ? READ_LITERALS : READ_CODE;
            if (d->State == READ_CODE && !EndOfCode(d))
                break;
            continue;
        }
        uint32_t h = 0;
        uint8_t t;
        if (d->State == READ_TYPE) {
            h = d->Prefix;
            t = static_cast<uint8_t>(b ^ 0xC0);
            at = d->CodeOffset - 2;
            d->State = READ_CODE;
        } else if (b == BANDCODE_NOP) {
            continue;
        } else if (b == BANDCODE_SAME_ROW) {
            d->Position = w;
            if (!EndOfCode(d))
                break;
            continue;
        } else if (b == BANDCODE_END) {
            Bad(d, "end of the sheet's data before its last row", at);
            break;
        } else if (b >= 0x80 && b <= 0x9F) {
            d->Position += (b & 0x1F) * 8u;
            if (!EndOfCode(d))
                break;
            continue;
        } else if (b >= 0xA0 && b <= 0xBF) {
            d->Prefix = static_cast<uint16_t>((b & 0x1F) * 8);
            d->State = READ_TYPE;
            continue;
        } else {
            t = b;
        }
        uint32_t c = (t >> 3) & 7, s = t & 7;
        uint32_t skip = 0, cBytes = 0, repeat = 0, literals = 0;
        switch (t >> 6) {
        case 0:
            skip = s;
            literals = c + h;
            break;
        case 1:
            skip = s;
            repeat = c + h;
            break;
        case 3:
            if (h == 0 && c == 0) {
                skip = s;
            } else if (h == 0 && c == 1 && s > 0) {
                cBytes = 1;
                literals = s;
            } else if (s == 0) {
                cBytes = c + h;
            } else {
                repeat = c + h;
                literals = s;
            }
            break;
        default:
            if (h > 0 && c == 1) {
                cBytes = 1;
                literals = s + h;
            } else {
                repeat = c;
                literals = s + h;
            }
            break;
        }
        // Type 01 always takes its value byte, even for no repeats.
        bool takesValue = (t >> 6) == 1 || repeat > 0;
        uint32_t writes = cBytes + repeat + literals;
        if (writes > 0 && static_cast<uint64_t>(d->Position) + skip + writes > w) {
            Bad(d, "code runs past the end of the row", at);
            break;
        }
        d->Position += skip;
        if (cBytes) {
            std::memset(d->Row + d->Position, BANDCODE_C_BYTE, cBytes);
            d->Position += cBytes;
        }
        d->LiteralsLeft = static_cast<uint16_t>(literals);
        if (takesValue) {
            d->RepeatLeft = static_cast<uint16_t>(repeat);
            d->State = READ_VALUE;
        } else if (literals > 0) {
            d->State = READ_LITERALS;
        } else if (!EndOfCode(d)) {
            break;
        }
    }
    if (used)
        *used = i;
    return d->Status;
}

BandDecodeStatus BandDecoderFinish(BandDecoder* decoder)
{
    if (!decoder)
        return BAND_DECODE_BAD;
    if (decoder->Status == BAND_DECODE_MORE)
        Bad(decoder, decoder->State == READ_CODE && decoder->Position == 0 ? "code ends before the sheet's last row"
                                                                             : "code ends inside a row",
            decoder->CodeOffset);
    return decoder->Status;
}

namespace {

struct RangeCopy {
    uint8_t* out;
    uint32_t from, to;
};

bool CopyRange(void* context, uint32_t, const uint8_t* row, uint32_t)
{
    auto* c = static_cast<RangeCopy*>(context);
    std::memcpy(c->out, row + c->from, c->to - c->from);
    c->out += c->to - c->from;
    return true;
}

}  // namespace

bool DecodeSheet(const uint8_t* code, size_t length, uint32_t bytesPerLine, uint32_t firstRow, uint32_t fromByte,
                 uint32_t toByte, uint32_t rowCount, uint8_t* rowBuffer, uint8_t* out, const char** error)
{
    if (fromByte > toByte || toByte > bytesPerLine || (!out && toByte > fromByte)) {
        if (error)
            *error = "byte range outside the row";
        return false;
    }
    RangeCopy copy{out, fromByte, toByte};
    BandDecoder d;
    BandDecoderInit(&d, rowBuffer, bytesPerLine, firstRow, rowCount, CopyRange, &copy);
    BandDecoderFeed(&d, code, length, nullptr);
    BandDecoderFinish(&d);
    if (error)
        *error = d.Error;
    return d.Status == BAND_DECODE_DONE;
}
