// A device state for the brush tests: a synthetic pattern set in the
// halftone file's record layout (real hatch lines, white and black ends,
// and a distinct signature for every gray between), a page object table,
// and the reference bit rules the realised patterns are checked against.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "brushes.h"
#include "device_state.h"
#include "halftone_format.h"
#include "page_objects.h"
#include "test_machine.h"

namespace brushtest {

using Pattern = std::vector<BYTE>;  // 128 bytes, 32 rows of 4

inline bool Bit(const BYTE* pattern, UINT x, UINT y) { return (pattern[y * 4 + x / 8] >> (7 - x % 8)) & 1; }
inline void SetBit(BYTE* pattern, UINT x, UINT y) { pattern[y * 4 + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8)); }

// Hatch lines of style h (HS_HORIZONTAL .. HS_DIAGCROSS) on an 8-pixel
// period, as a pattern record holds them.
inline bool HatchLine(int h, UINT x, UINT y)
{
    UINT a = x % 8, b = y % 8;
    switch (h) {
    case HS_HORIZONTAL: return b == 0;
    case HS_VERTICAL: return a == 0;
    case HS_FDIAGONAL: return a == b;
    case HS_BDIAGONAL: return a == 7 - b;
    case HS_CROSS: return a == 0 || b == 0;
    default: return a == b || a == 7 - b;
    }
}

// A brush object the engine did not make. The engine knows its own by a
// record it keeps behind the BRUSHOBJ, so a stranger carries zeros there.
struct StrangerBrush {
    BRUSHOBJ bo{};
    BYTE behind[256]{};
};

struct Options {
    WORD resolution = 600;
    SHORT brightness = 50;
    SHORT contrast = 50;
    bool turned = false;
    bool document = true;  // with a page object table
};

class BrushDevice {
public:
    explicit BrushDevice(Options o = {})
    {
        // The page object table reads the printer data: a machine to ask.
        if (o.document) machine.emplace();
        device = NewDeviceState(nullptr, nullptr);
        if (!device) return;
        device->Resolution = o.resolution;
        device->BandHeight = o.resolution == 600 ? BAND_HEIGHT_600 : BAND_HEIGHT_300;
        device->BrightnessOffset = static_cast<SHORT>(o.brightness * 2 * 256 / 200);
        device->Contrast = o.contrast;
        device->Turned = o.turned;
        device->TurnWidth = 99;
        device->TurnLength = 250;
        device->PageCount = 1;
        device->CurrentRop = 0xF0F0;
        device->HalftoneRecordCount = static_cast<WORD>(o.resolution == 600 ? HALFTONE_RECORDS_600 : HALFTONE_RECORDS_300);
        device->HalftoneData = static_cast<BYTE*>(
            AllocDeviceMemory(device->Heap, device->HalftoneRecordCount * HALFTONE_RECORD_BYTES, device));
        for (UINT r = 0; r < device->HalftoneRecordCount; ++r) FillRecord(r);
        if (o.document) CreatePageObjectTable(device);
    }
    ~BrushDevice()
    {
        DestroyPageObjectTable(device);
        DestroyDeviceState(device);
    }
    BrushDevice(const BrushDevice&) = delete;
    BrushDevice& operator=(const BrushDevice&) = delete;

    BYTE* Record(UINT r) const { return device->HalftoneData + r * HALFTONE_RECORD_BYTES + HALFTONE_RECORD_HEADER_BYTES; }
    UINT BlackRecord() const { return device->HalftoneRecordCount - 1; }
    // The gray record of level 0 (black) .. 256 (white).
    UINT GrayRecord(LONG level) const
    {
        if (device->Resolution == 600) return 263 - static_cast<UINT>(std::min<LONG>(level, 256));
        return 71 - static_cast<UINT>(std::min<LONG>(level / 4, 64));
    }
    bool GrayInk(LONG level, UINT x, UINT y) const { return Bit(Record(GrayRecord(level)), x, y); }

    // The pattern of the page object numbered `number`, or none.
    const BYTE* ObjectPattern(WORD number) const
    {
        PageObjectTable* table = device->PageObjects;
        if (!table || number >= PAGE_OBJECT_ITEMS || !table->Items[number]) return nullptr;
        if (table->Items[number]->Type != DISPLAY_OBJECT_PATTERN) return nullptr;
        return reinterpret_cast<PatternObject*>(table->Items[number])->Pattern;
    }

    std::optional<vnx2::test::TestMachine> machine;
    DeviceState* device = nullptr;

private:
    void FillRecord(UINT r)
    {
        BYTE* p = Record(r);
        std::memset(p, 0, PATTERN_BYTES);
        if (r >= 1 && r <= 6) {
            for (UINT y = 0; y < 32; ++y)
                for (UINT x = 0; x < 32; ++x)
                    if (HatchLine(static_cast<int>(r - 1), x, y)) SetBit(p, x, y);
        } else if (r == BlackRecord()) {
            std::memset(p, 0xFF, PATTERN_BYTES);
        } else if (r > 7) {
            // No two grays alike, and ink in every row.
            for (UINT i = 0; i < PATTERN_BYTES; ++i) p[i] = static_cast<BYTE>(r * 37 + i * 11 + (i >> 2));
        }
    }
};

}  // namespace brushtest
