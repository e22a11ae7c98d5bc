// Brushes and pens into pattern identifiers: the driver's realisation of
// hatch and pattern brushes, solid colours as gray levels with the
// devmode's brightness and contrast, and the gray helpers halftoning
// shares.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "device_state.h"

constexpr WORD PATTERN_ID_HATCH = 0x8000;     // + hatch style 0..5
constexpr WORD PATTERN_ID_GRAY_300 = 0x8100;  // + darkness 0..64
constexpr WORD PATTERN_ID_GRAY_600 = 0x8300;  // + darkness 0..256
constexpr WORD PATTERN_ID_BLACK = 0x8140;     // what drawing falls back on
constexpr WORD PATTERN_ID_REALISED = 0x7FFF;  // a pattern brush's own bits
constexpr WORD PATTERN_ID_NONE = 0xFFFF;      // a brush that cannot be realised

// The driver's realisation, kept by the engine with the brush.
struct RealizedBrush {
    WORD Id;
    BYTE Reserved[30];
    BYTE Pattern[128];  // 32 x 32, rows of 4 bytes, 1 = black
};
static_assert(sizeof(RealizedBrush) == 160);

struct SolidGray {
    WORD Id;
    WORD Darkness;
};

// The pattern identifier a fill brush draws with; PATTERN_ID_NONE when a
// pattern or hatch brush cannot be realised, PATTERN_ID_BLACK without a
// device or brush.
WORD RealizeBrushId(DeviceState* device, BRUSHOBJ* brush);
// A solid colour's gray identifier and darkness.
BOOL SolidGrayId(DeviceState* device, ULONG color, SolidGray* gray);
// The pattern identifier a solid pen draws with.
WORD PenBrushId(DeviceState* device, BRUSHOBJ* pen);

// a * b / c rounded half away from zero, 0x7FFF with the result's sign when
// c is 0 or the quotient does not fit 16 bits.
SHORT MulDivRound(SHORT a, SHORT b, SHORT c);
// Byte 1 (red), 2 (green) or 3 (blue) of a colour; 0 for white.
BYTE ColorComponent(ULONG color, int which);
// The devmode's brightness as the 0..256 value the gray formulas use.
LONG BrightnessValue(const DeviceState* device);
// Contrast `contrast` (0..100, 50 unchanged) applied to gray `v` (0 black,
// 255 white) around the pivot of brightness `bv`, with gain `gain`.
LONG ApplyContrast(LONG v, LONG bv, LONG contrast, LONG gain);
