// Band code: the row-delta byte code in which a sheet's 1-bit raster travels
// in band data records and on to the printer. One implementation for the
// graphics driver (band encoder, white bands) and the engine manager (sheet
// decoder, block encoder). No platform calls: plain bytes in, bytes out.
//
// A row is BytesPerLine bytes, most significant bit first, 1 = black. Each
// row is coded against the row above it; the first row of a band (or of a
// block-encoder call) is coded in full. The byte 0x43 is never sent as a
// literal or as the value of a run.
#pragma once

#include <cstddef>
#include <cstdint>

// Code bytes with a meaning of their own.
constexpr uint8_t BANDCODE_NOP = 0x40;        // "@": chunk start, padding
constexpr uint8_t BANDCODE_SAME_ROW = 0x41;   // "A": rest of the row as above
constexpr uint8_t BANDCODE_END = 0x42;        // "B": end of the sheet's data
constexpr uint8_t BANDCODE_C_BYTE = 0x43;     // "C": only coded by its own forms

// The graphics driver's chunks: closed after the row that reaches the limit,
// built in a buffer of this size.
constexpr uint32_t BAND_CHUNK_LIMIT = 31456;
constexpr uint32_t BAND_COMPRESS_BUFFER_SIZE = 32768;

// The engine manager's blocks: no row may bring a block's payload past the
// limit; the buffer also holds the padding and the closing "B".
constexpr uint32_t ENGINE_BLOCK_LIMIT = 32510;
constexpr uint32_t ENGINE_BLOCK_BUFFER_SIZE = ENGINE_BLOCK_LIMIT + 2;

// A bound on the code of one row of `bytesPerRow` bytes. A row without
// 0x43 bytes stays within the row, two bytes for every 255 and two more;
// each 0x43 can cost a code of its own, so rows full of them take up to
// about an eighth more.
constexpr size_t BandRowCodeBound(uint32_t bytesPerRow)
{
    return static_cast<size_t>(bytesPerRow) + bytesPerRow / 4 + 2 * (bytesPerRow / 255 + 1) + 8;
}

// Bytes from `position` of row `rowIndex` that go into one literal run (at
// most `limit`); `rows` is the band, `bytesPerRow` apart. Row 0 has no row
// above it.
uint32_t LiteralRunLength(const uint8_t* rows, uint32_t position, uint32_t rowIndex, uint32_t bytesPerRow,
                          uint32_t limit);

// Codes one row (`above` is null for a band's first row) into `out`.
// Returns the code length, or 0 when it needs more than `room` bytes.
size_t EncodeBandRow(const uint8_t* row, const uint8_t* above, uint32_t bytesPerRow, uint8_t* out, size_t room);

// Internal, for tests: the vector code the row encoder scans rows with
// (0 plain C++, 1 SSE2, 2 AVX2), the best the processor has up to `level`;
// returns the level now in use. The code bytes are the same at every level.
int BandCodeVectorLevel(int level);

// Receives one finished chunk or block; false stops the encoder.
typedef bool (*BandChunkSink)(void* context, const uint8_t* bytes, uint32_t length);

// Codes a band of `rowCount` rows into chunks: each starts with "@", holds
// whole rows, closes after the row that reaches BAND_CHUNK_LIMIT (or
// earlier, when the next row would not fit in the buffer) and is padded to
// even length with "@". The last chunk goes out even when it is only "@@".
// `buffer` has `bufferSize` bytes (BAND_COMPRESS_BUFFER_SIZE in the driver).
// Returns the rows whose chunks the sink took: less than `rowCount` when the
// sink refused a chunk or a single row does not fit in the buffer.
uint32_t EncodeBand(const uint8_t* rows, uint32_t bytesPerRow, uint32_t rowCount, uint8_t* buffer,
                    uint32_t bufferSize, BandChunkSink sink, void* context);

// The code of a band of white rows into `buffer`: "@", the first row as
// runs of zero bytes, "A" for every further row, "@" to even length.
// Returns the length; 0 for a band without rows or width, or when the code
// needs more than `bufferSize` bytes.
uint32_t BuildWhiteBand(uint8_t* buffer, uint32_t bufferSize, uint32_t bytesPerRow, uint32_t rowCount);

// The engine manager's variant: codes `rowCount` rows into blocks that start
// without "@", whose payload a row never brings past ENGINE_BLOCK_LIMIT
// (the row moves to the next block), padded with "@" to even length. With
// `lastOfPage` the last block ends with "B" (padded before the "B" so that
// the whole stays even). `buffer` has ENGINE_BLOCK_BUFFER_SIZE bytes.
// Returns the rows whose blocks the sink took.
uint32_t EncodeEngineBlocks(const uint8_t* rows, uint32_t bytesPerRow, uint32_t rowCount, bool lastOfPage,
                            uint8_t* buffer, BandChunkSink sink, void* context);

// What a decoder step ended with.
enum BandDecodeStatus {
    BAND_DECODE_MORE,   // all input taken, rows still expected
    BAND_DECODE_DONE,   // the asked rows are complete
    BAND_DECODE_BAD     // bad data: see BandDecoder::Error
};

// Receives each completed row at or past the first row asked for; false
// stops the decoder (reported as bad data "stopped by the reader").
typedef bool (*BandRowSink)(void* context, uint32_t rowIndex, const uint8_t* row, uint32_t bytesPerRow);

// A decoder of one sheet's code stream, fed in pieces (band data payloads):
// piece boundaries carry no meaning. The row buffer belongs to the caller
// and is zeroed by BandDecoderInit. A code that would write past the row
// end, "B" before the asked rows, and (at BandDecoderFinish) input that ends
// early are bad data; the decoder never writes outside the row buffer.
struct BandDecoder {
    uint8_t* Row;
    uint32_t BytesPerLine;
    uint32_t FirstRow;          // rows before it are decoded but not delivered
    uint32_t RowCount;          // rows to complete
    uint32_t RowsDone;
    uint32_t Position;          // D: the next byte of the row
    BandDecodeStatus Status;
    uint64_t CodeOffset;        // code bytes taken so far
    uint64_t ErrorOffset;       // code offset of the bad code
    const char* Error;          // what was wrong, or null
    uint64_t CBytesAsData;      // 0x43 bytes sent as literals or run values
    BandRowSink Sink;
    void* SinkContext;
    // The code being read when a piece ended.
    uint8_t State;
    uint8_t Value;
    uint16_t Prefix;
    uint16_t RepeatLeft;
    uint16_t LiteralsLeft;
};

// Sets up a decoder for `rowCount` rows of `bytesPerLine` bytes into the
// caller's row buffer (zeroed here); rows from `firstRow` on go to `sink`.
void BandDecoderInit(BandDecoder* decoder, uint8_t* rowBuffer, uint32_t bytesPerLine, uint32_t firstRow,
                     uint32_t rowCount, BandRowSink sink, void* context);

// Decodes from `code`; `*used` (when given) is set to the bytes taken: all
// of them unless the rows completed or the data is bad.
BandDecodeStatus BandDecoderFeed(BandDecoder* decoder, const uint8_t* code, size_t length, size_t* used);

// The end of the input: bad data unless the asked rows are complete.
BandDecodeStatus BandDecoderFinish(BandDecoder* decoder);

// Decodes a whole code stream: of every row from `firstRow` on, bytes
// [fromByte, toByte) go to `out`, one after the other, until `rowCount`
// rows are complete. `rowBuffer` has `bytesPerLine` bytes. False on bad
// data or a byte range outside the row; `*error` (when given) says why.
bool DecodeSheet(const uint8_t* code, size_t length, uint32_t bytesPerLine, uint32_t firstRow,
                 uint32_t fromByte, uint32_t toByte, uint32_t rowCount, uint8_t* rowBuffer, uint8_t* out,
                 const char** error);
