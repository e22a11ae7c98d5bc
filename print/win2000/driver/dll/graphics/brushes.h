// Brushes and pens into pattern identifiers: the driver's realisation of
// hatch and pattern brushes, solid colours as gray levels with the
// devmode's brightness and contrast, and the gray helpers halftoning
// shares.
#pragma once

#include <cstddef>

#include <windows.h>
#include <winddi.h>

#include "device_state.h"
#include "display_format.h"  // PATTERN_ID_WHITE, PATTERN_ID_BLACK

constexpr WORD PATTERN_ID_HATCH = 0x8000;     // + hatch style 0..5
constexpr WORD PATTERN_ID_GRAY_300 = 0x8100;  // + darkness 0..64
constexpr WORD PATTERN_ID_GRAY_600 = 0x8300;  // + darkness 0..256
constexpr WORD PATTERN_ID_REALISED = 0x7FFF;  // a pattern brush's own bits
// RealizeBrushId's answer for a pattern or hatch brush that cannot be
// realised (not the engine's "no pattern" 0x81FF).
constexpr WORD PATTERN_ID_UNREALISABLE = 0xFFFF;

constexpr ULONG HATCH_STYLES = 6;  // HS_HORIZONTAL .. HS_DIAGCROSS
constexpr LONG GRAY_LEVEL_WHITE = 256;  // the +1 for a full red makes white 256

// The driver's realisation, kept by the engine with the brush. Id and
// Pattern are what the drawing code reads; the rest lets a hatch be
// composed again for the background mode of each use and a pattern object
// be reused while the page object table still holds it.
struct RealizedBrush {
    WORD Id;               // 0x8000 + hatch (turned table on a turned page), or 0x7FFF
    WORD HatchRecord;      // pattern record of the hatch lines, 0 for pattern brushes
    WORD BackgroundLevel;  // gray levels 0..256 of the hatch's two colours
    WORD LineLevel;
    WORD ObjectNumber;     // pattern object last made of it, 0 = none
    BYTE Reserved[22];
    BYTE Pattern[128];  // 32 x 32, rows of 4 bytes, MSB leftmost, 1 = black
};
static_assert(sizeof(RealizedBrush) == 160);
static_assert(offsetof(RealizedBrush, Pattern) == 32);

struct SolidGray {
    WORD Id;
    WORD Darkness;
};

// The pattern identifier a fill brush draws with, as band lists carry it
// (gray levels and brush bits become page objects). PATTERN_ID_UNREALISABLE
// when a pattern or hatch brush cannot be realised; PATTERN_ID_BLACK
// without a device or brush, or when no object can be made.
WORD RealizeBrushId(DeviceState* device, BRUSHOBJ* brush);
// A solid colour's gray identifier (0x8100/0x8300 + darkness) and darkness,
// with the devmode's brightness and contrast. FALSE when an argument is
// missing.
BOOL SolidGrayId(DeviceState* device, ULONG color, SolidGray* gray);
// The pattern identifier a solid pen draws with: its gray (no brightness or
// contrast) as band lists carry it. PATTERN_ID_BLACK for a missing device
// or pen, a pen that is not solid, or when no object can be made.
WORD PenBrushId(DeviceState* device, BRUSHOBJ* pen);

// The realisation of a hatch (hatch < 6) or pattern brush on `device`, as
// DrvRealizeBrush stores it: FALSE when the pattern surface cannot be read
// (none, no bits, a compressed format) or the hatch record is missing.
BOOL BuildBrushRealisation(DeviceState* device, SURFOBJ* pattern, XLATEOBJ* xlate, ULONG hatch, RealizedBrush* out);

// The foreground ROP3 a fill with `brush` must carry under the call's ROP
// value `rop` (background ROP3 in bits 8-15): a hatch under a background of
// 0xAA keeps what lies under its white background, so its foreground ROP
// leaves the destination where the pattern is white. Otherwise the low byte.
BYTE BrushForegroundRop(BRUSHOBJ* brush, DWORD rop);

// The gray record's pattern (128 bytes) of level 0 (black) .. 256 (white) in
// the device's pattern set; none when the set lacks it.
const BYTE* GrayLevelPattern(const DeviceState* device, LONG level);

// a * b / c rounded half away from zero, 0x7FFF with the result's sign when
// c is 0 or the quotient does not fit 16 bits.
SHORT MulDivRound(SHORT a, SHORT b, SHORT c);
// Byte 1 (red), 2 (green) or 3 (blue) of a colour 0x00BBGGRR; 0 for white.
BYTE ColorComponent(ULONG color, int which);
// (30 R + 59 G + 11 B) / 100.
LONG RgbGray(LONG red, LONG green, LONG blue);
// The gray of colour 0x00BBGGRR with `offset` added to each component
// (each then held to 0..255), plus 1 when red comes to 255: 0 .. 256.
LONG ColorGrayLevel(ULONG color, LONG offset);
// The devmode's brightness as the 0..256 value Bv the gray formulas use
// (128 at the default 50).
LONG BrightnessValue(const DeviceState* device);
// The contrast gain of solid fills and direct-colour images: C up to 50,
// MulDivRound(50, 50, 100 - C) above.
LONG ContrastGain(LONG contrast);
// Contrast `contrast` (0..100, 50 unchanged) applied to gray `v` (0 black,
// 255 white) around the pivot 2 Bv - 128 of brightness `bv`, with gain
// `gain`; 100 splits into black and white at Bv - 1.
LONG ApplyContrast(LONG v, LONG bv, LONG contrast, LONG gain);
