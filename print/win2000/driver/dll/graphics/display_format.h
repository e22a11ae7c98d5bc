// What the graphics driver hands to the render engine: object types, the
// band display-list opcodes, the big-endian headers, the write block of
// uiHREWrite, the band bitmap of uiHREExecute and the four entry points.
// Both the driver and the render engine read this header; nothing here
// depends on the driver's own state.
#pragma once

#include <windows.h>

#include <cstddef>

// Object types as the headers carry them.
enum DisplayObjectType : WORD {
    DISPLAY_OBJECT_EMPTY = 0,
    DISPLAY_OBJECT_SOLID = 1,    // known to the engine; the driver makes none
    DISPLAY_OBJECT_PATTERN = 2,
    DISPLAY_OBJECT_BITMAP = 3,
    DISPLAY_OBJECT_BAND_LIST = 4,
};

// Serialised header sizes, and the pattern piece.
constexpr UINT SOLID_HEADER_BYTES = 8;
constexpr UINT PATTERN_HEADER_BYTES = 6;
constexpr UINT BITMAP_HEADER_BYTES = 12;
constexpr UINT BAND_LIST_HEADER_BYTES = 16;
constexpr UINT PATTERN_BYTES = 128;  // 32 x 32, 4 bytes a row, MSB leftmost, 1 = black

// Band display-list opcodes (the opcode stream's bytes).
enum DisplayOpcode : BYTE {
    OP_SET_Y = 0x00,            // operand Y
    OP_ADD_Y = 0x01,            // byte dY
    OP_SET_X = 0x02,            // operand X
    OP_ADD_X = 0x03,            // byte dX
    OP_SET_X2 = 0x04,           // operand X2
    OP_ADD_X2 = 0x05,           // byte dX2
    OP_SELECT_ID16 = 0x11,      // operand id
    OP_SELECT_ID8 = 0x12,       // byte id
    OP_FILLER = 0x13,
    OP_END_LIST = 0x14,
    OP_SET_ROP = 0x15,          // byte ROP3
    OP_SET_FILL_MODE = 0x16,    // byte mode
    OP_SET_ROP_PATTERN = 0x19,  // byte ROP3, operand id
    OP_LINE_TO = 0x20,          // operands Y2, X2
    OP_LINE_BY = 0x22,          // bytes dY, dX
    OP_SLICE = 0x24,            // bytes Directions, FullRuns; six operands
    OP_SPAN = 0x30,
    OP_SPAN_BY = 0x31,          // bytes dX, dX2
    OP_RECT8 = 0x40,            // bytes height, width
    OP_RECT16 = 0x41,           // operands height, width
    OP_INLINE_BITMAP = 0x50,    // bytes 0, start bit; operands rows, width
    OP_DRAW_OBJECT = 0x51,
    OP_BIT_COLUMN = 0x52,       // byte start bit; operand count; bit bytes
};

// Pattern identifiers the engine knows without an object.
constexpr WORD PATTERN_ID_WHITE = 0x8100;
constexpr WORD PATTERN_ID_BLACK = 0x8140;
constexpr WORD PATTERN_ID_NONE = 0x81FF;

// Start values of a band list's registers, on both sides.
constexpr SHORT LIST_START_POSITION = -300;
constexpr BYTE LIST_START_ROP = 0x88;
constexpr WORD LIST_START_PATTERN = PATTERN_ID_BLACK;
constexpr BYTE LIST_START_FILL_MODE = 0;

// A band list never grows past this many bytes, header included.
constexpr DWORD LIST_SIZE_LIMIT = 0xFC00;

inline void PutBigEndian16(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}
inline void PutBigEndian32(BYTE* p, DWORD v)
{
    p[0] = static_cast<BYTE>(v >> 24);
    p[1] = static_cast<BYTE>(v >> 16);
    p[2] = static_cast<BYTE>(v >> 8);
    p[3] = static_cast<BYTE>(v);
}
inline WORD GetBigEndian16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
inline DWORD GetBigEndian32(const BYTE* p)
{
    return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) | p[3];
}
inline void PutLittleEndian16(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
inline void PutLittleEndian32(BYTE* p, DWORD v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
inline WORD GetLittleEndian16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD GetLittleEndian32(const BYTE* p)
{
    return p[0] | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// One piece of an object for uiHREWrite. An in-memory record: the pointer
// takes its natural width.
struct RenderWriteEntry {
    WORD Reserved;  // 0
    WORD Length;
    const BYTE* Data;
};
constexpr UINT RENDER_WRITE_ENTRIES = 512;
struct RenderWriteBlock {
    RenderWriteEntry Entry[RENDER_WRITE_ENTRIES];
};

// The raster of one band slot; its address goes to uiHREExecute.
constexpr BYTE BAND_STATE_FINAL = 4;
struct BandBitmap {
    BITMAP Bitmap;    // 1 bpp, bmWidthBytes = ((bmWidth + 31) >> 3) & ~3, bmBits zero-filled
    WORD SizeBytes;   // bmWidthBytes * bmHeight
    WORD Reserved;
    BYTE State;       // BAND_STATE_FINAL once the final raster was rendered
    BYTE Reserved2;
    WORD BandNumber;  // the band's number in the page object table
    WORD Lines;       // rows of the band: last row - first row + 1
};
static_assert(offsetof(BandBitmap, SizeBytes) == sizeof(BITMAP));
static_assert(offsetof(BandBitmap, State) == sizeof(BITMAP) + 4);
static_assert(offsetof(BandBitmap, BandNumber) == sizeof(BITMAP) + 6);
static_assert(offsetof(BandBitmap, Lines) == sizeof(BITMAP) + 8);

// Bytes of one row of a one-bit raster or bitmap object.
inline DWORD BandRowBytes(DWORD widthDots) { return ((widthDots + 31) >> 3) & 0xFFFFFFFCu; }

// The render engine's entry points, taken by name.
constexpr DWORD RENDER_OPEN_MODE = 5;
constexpr UINT RENDER_OUTPUT_BYTES = 16;
typedef DWORD(WINAPI* PFN_HRE_OPEN)(DWORD mode);
typedef UINT(WINAPI* PFN_HRE_WRITE)(DWORD handle, RenderWriteEntry* block, UINT entries);
typedef UINT(WINAPI* PFN_HRE_EXECUTE)(DWORD handle, BandBitmap* bitmap, BYTE* output);
typedef UINT(WINAPI* PFN_HRE_CLOSE)(DWORD handle);
