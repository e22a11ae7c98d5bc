// The render engine stand-in VNX2RDN.DLL: takes the objects and band display
// lists of the graphics driver through uiHREWrite and draws the band's
// one-bit raster at uiHREExecute, on the platform's rasteriser core.
//
// How it reads what the driver writes (decided once, here):
// - Handles. hHREOpen(5) opens a handle (never 0); any other mode gives 0.
//   Each handle keeps its own objects and one pending band list.
// - Objects are named by the low 16 bits of their identifier; a later
//   object with the same number replaces the earlier one. Every object and
//   the list are dropped once uiHREExecute has drawn with them, since the
//   driver hands a band's objects again before each of its lists.
// - Type 1 (solid, 8-byte header {u32 id, u16 1, u16 value}): a pattern of
//   one colour, white for value 0, black otherwise. Types 2, 3 and 4 as the
//   driver serialises them; type 0 and unknown types are refused.
// - Pixels: the band stores 1 = black, and so do patterns, bitmap objects,
//   inline bitmaps and bit columns. ROP3 codes are read in Windows' colour
//   convention (1 = white), so 0xCC copies, 0x88 lets black ink through and
//   0xF0 paints the pattern: the engine applies ~rop(~P, ~S, ~D).
// - Commands without a source (spans, rectangles, lines, slices) see white
//   paper as their source.
// - Registers start as the driver's: X = Y = X2 = -300, ROP 0x88, pattern
//   0x8140, fill mode 0.
// - The shared id register is typed: every SelectId16/SelectId8/
//   SetRopPattern names the object that DrawObject draws; it also becomes
//   the fill pattern when it is 0x8000 or above or names a pattern or solid
//   object, and leaves the fill pattern alone when it names a bitmap or
//   nothing. 0x8100 is white, 0x8140 black; 0x81FF and every other id of
//   0x8000 and above is "no pattern": a command whose ROP uses the pattern
//   then draws nothing.
// - Patterns repeat from the sheet's origin: pixel (x mod 32, y mod 32) of
//   sheet coordinates, MSB leftmost.
// - Coordinates are sheet coordinates; the band holds rows first .. last of
//   the list header (at most bmHeight of them). Drawing is clipped to the
//   band; registers are 16-bit and wrap.
// - Span: row Y from X to X2, X2 not drawn (nothing when X2 <= X); Y += 1.
//   Rect8/Rect16: height rows from Y, width pixels from X; position kept.
// - LineTo/LineBy draw both end points with the run-slice stepper of the
//   band lists, so that a line drawn whole and the same line cut into
//   slices set exactly the same pixels; X, Y move to the end point.
// - Slice: from (X, Y): InitialRun pixels along the run step, FullRuns runs
//   of WholeStep + 1 pixels while ErrorTerm >= 0 (ErrorTerm += AdjustDown)
//   or WholeStep pixels (ErrorTerm += AdjustUp), then FinalRun pixels;
//   between two runs the run step and the extra step; position kept. A slice
//   draws at most 131072 pixels. The extra step comes only between runs
//   that both draw: a slice with InitialRun 0 (the band before it ended
//   between two runs) starts its first full run at (X, Y) itself, and one
//   with no full runs left starts its FinalRun there. So the driver cuts a
//   line at any pixel: the slices of its bands set exactly the pixels of
//   the line drawn whole.
// - InlineBitmap: bits [start bit, start bit + width) of each row, drawn
//   from X + start bit, rows from Y; rows are whole 32-bit words of the data
//   stream, taken in order. DrawObject: a bitmap object the same way, a
//   pattern or solid object as a 32 x 32 source at (X, Y).
// - BitColumn: bit i (from the start bit, MSB first) at (X, Y - i), the
//   column running upward; then X -= 1.
// - Fill mode is kept but changes nothing: every fill is given as spans,
//   rectangles, lines or slices already.
// - Bad input: uiHREWrite refuses a block whose pieces do not match its
//   header (nonzero result, nothing kept). uiHREExecute stops at the first
//   unknown opcode or at a command whose bytes, operands or data run out,
//   keeping what was drawn, and reports where in the output area.
#pragma once

#include <windows.h>

#include <type_traits>

#include "display_format.h"

// What uiHREExecute reports in the caller's 16-byte area.
enum RenderResult : DWORD {
    RENDER_DRAWN = 0,        // the list ran to its EndList
    RENDER_BAD_HANDLE = 1,
    RENDER_BAD_BLOCK = 2,    // uiHREWrite: the block does not match its header
    RENDER_BAD_TYPE = 3,     // uiHREWrite: an object type the engine does not know
    RENDER_NO_LIST = 4,      // uiHREExecute without a list
    RENDER_BAD_BITMAP = 5,   // uiHREExecute: not a 1-bpp band raster
    RENDER_BAD_DATA = 6,     // uiHREExecute: the list stopped early
};

struct RenderOutputArea {
    DWORD Result;      // RenderResult
    DWORD Commands;    // commands carried out
    DWORD StopOffset;  // offset in the opcode stream where interpretation ended
    DWORD Reserved;
};
static_assert(sizeof(RenderOutputArea) == RENDER_OUTPUT_BYTES);

extern "C" {
// Opens a handle for a page; 0 for a mode other than 5.
DWORD WINAPI hHREOpen(DWORD mode);
// Takes one object or band list; 0 when accepted, else a RenderResult.
UINT WINAPI uiHREWrite(DWORD handle, RenderWriteEntry* block, UINT entries);
// Draws the pending list into the band raster; the result as in the area.
UINT WINAPI uiHREExecute(DWORD handle, BandBitmap* bitmap, BYTE* output);
// Closes the handle; 0 when it was open.
UINT WINAPI uiHREClose(DWORD handle);
}

// The driver calls these through its own pointer types.
static_assert(std::is_same_v<decltype(&hHREOpen), PFN_HRE_OPEN>);
static_assert(std::is_same_v<decltype(&uiHREWrite), PFN_HRE_WRITE>);
static_assert(std::is_same_v<decltype(&uiHREExecute), PFN_HRE_EXECUTE>);
static_assert(std::is_same_v<decltype(&uiHREClose), PFN_HRE_CLOSE>);
