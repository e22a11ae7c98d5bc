// Text as glyph bitmaps in the band display lists: the opaque background,
// every glyph cut into bands (turned a quarter turn on a turned page), then
// the underlines and strike-outs; and the glyph mode the engine asks for.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "bitmaps_into_bands.h"
#include "device_state.h"

constexpr DWORD COMPAT_TRUETYPE_AS_PATHS = 0x4000;  // TrueType glyphs come as paths
constexpr DWORD COMPAT_BLACK_TEXT = 0x80000;        // every text colour prints black

// Glyph bits (1 = ink) under the brush: ink black, ink white, or the brush's
// pattern through the ink; the rest of the band stays as it was.
constexpr BYTE GLYPH_ROP_BLACK = 0x88;
constexpr BYTE GLYPH_ROP_WHITE = 0xBB;
constexpr BYTE GLYPH_ROP_PATTERN = 0xB8;

// The ROP3 glyphs are drawn with for a foreground brush's solid colour
// (0xFFFFFFFF for a pattern brush).
BYTE GlyphRopByte(ULONG solidColor);

// The glyph's bits as a view of rows of 4 * ((width + 31) / 32) bytes,
// 1 = ink, MSB leftmost; on a turned page the glyph turned a quarter turn
// (row i is glyph column width - 1 - i, the glyph's top row in the MSB).
// The buffer is on the device heap (HeapFree it); NULL when memory is short.
BYTE* GlyphBitsForBands(DeviceState* device, const GLYPHBITS* glyph, BitmapView* view);

// Draws `count` glyphs at their positions with the foreground brush; FALSE
// when a glyph has neither bits nor a path, or its bits cannot be placed.
BOOL GlyphRunIntoBands(DeviceState* device, SURFOBJ* surface, ULONG count, BRUSHOBJ* fore, GLYPHPOS* glyphs,
                       FONTOBJ* font, CLIPOBJ* clip, STROBJ* string, MIX mix);
