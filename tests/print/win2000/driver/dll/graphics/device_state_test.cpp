// The device state record: its identity check, the allocation that aborts
// the job's rendering on failure, and the raster geometry of a sheet.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "device_state.h"

namespace {

TEST(DeviceState, IsDeviceStateNeedsBothSignatures)
{
    struct Case {
        const char* name;
        DWORD first;
        DWORD second;
        BOOL expected;
    };
    // Each signature field is broken on its own, so a check that read just one of them would fail
    // a row. The devmode row gives both fields the same wrong value: it is not enough that they
    // agree, both must equal DEVICE_STATE_SIGNATURE.
    const Case cases[] = {
        {"both signatures", DEVICE_STATE_SIGNATURE, DEVICE_STATE_SIGNATURE, TRUE},
        {"first only", DEVICE_STATE_SIGNATURE, 0, FALSE},
        {"second only", 0, DEVICE_STATE_SIGNATURE, FALSE},
        {"the devmode's signature", 0x564E5458, 0x564E5458, FALSE},
        {"zero-filled", 0, 0, FALSE},
    };
    for (const Case& c : cases) {
        DeviceState device{};
        device.Signature = c.first;
        device.Signature2 = c.second;
        EXPECT_EQ(IsDeviceState(&device), c.expected) << c.name;
    }
    EXPECT_FALSE(IsDeviceState(nullptr));
}

TEST(DeviceState, NewDeviceStateIsZeroFilledOnItsOwnHeap)
{
    // Made-up handle values, which this test uses for comparison only.
    HANDLE printer = reinterpret_cast<HANDLE>(0x1234);
    HMODULE module = reinterpret_cast<HMODULE>(0x5678);
    DeviceState* device = NewDeviceState(printer, module);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(IsDeviceState(device));
    EXPECT_EQ(device->PrinterHandle, printer);
    EXPECT_EQ(device->ModuleHandle, module);
    EXPECT_NE(device->Heap, nullptr);
    EXPECT_NE(device->Heap, GetProcessHeap());
    EXPECT_EQ(device->Flags, 0u);
    EXPECT_EQ(device->AbortFlag, 0u);
    EXPECT_EQ(device->PageObjects, nullptr);
    EXPECT_EQ(device->Output, nullptr);
    // 100000 bytes is far above the first 8192, so a heap created with a fixed maximum would
    // return null here and set AbortFlag to 1.
    void* block = AllocDeviceMemory(device->Heap, 100000, device);
    ASSERT_NE(block, nullptr) << "the private heap grows past its first 8192 bytes";
    EXPECT_EQ(device->AbortFlag, 0u);
    DestroyDeviceState(device);
    DestroyDeviceState(nullptr);  // nothing to do
}

TEST(DeviceState, AllocDeviceMemoryZeroFillsAndAbortsOnFailure)
{
    // A non-zero maximum size makes a Win32 heap non-growable, so the request for 1 << 20 bytes
    // fails every time without straining the machine's memory.
    HANDLE small = HeapCreate(0, 4096, 16384);
    ASSERT_NE(small, nullptr);
    struct Case {
        const char* name;
        HANDLE heap;
        SIZE_T size;
        bool withDevice;
        bool succeeds;
        DWORD abortFlag;
    };
    const Case cases[] = {
        {"a block that fits", small, 64, true, true, 0},
        {"a block past the heap's limit", small, 1 << 20, true, false, 1},
        {"a failure without a device state", small, 1 << 20, false, false, 0},
        {"no heap", nullptr, 16, true, false, 1},
    };
    for (const Case& c : cases) {
        // A new record for each row keeps an abort flag set by one row from reaching the next. In
        // the row without a device state this record is not passed, so its flag has to stay 0.
        DeviceState device{};
        auto* block = static_cast<BYTE*>(AllocDeviceMemory(c.heap, c.size, c.withDevice ? &device : nullptr));
        EXPECT_EQ(block != nullptr, c.succeeds) << c.name;
        EXPECT_EQ(device.AbortFlag, c.abortFlag) << c.name;
        if (block) {
            // The one succeeding row asks for 64 bytes, the size compared here; a succeeding row
            // with a smaller size would make memcmp read past its block.
            BYTE zeros[64] = {};
            EXPECT_EQ(std::memcmp(block, zeros, sizeof(zeros)), 0) << c.name;
            HeapFree(c.heap, 0, block);
        }
    }
    DeviceState device{};
    device.AbortFlag = 1;
    void* block = AllocDeviceMemory(small, 16, &device);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(device.AbortFlag, 1u) << "the abort flag is never cleared";
    // The last block has no HeapFree of its own; destroying the heap releases it.
    HeapDestroy(small);
}

TEST(DeviceState, SheetRasterIsCutIntoBands)
{
    struct Case {
        const char* name;
        SHORT turnWidth, turnLength;
        WORD bandHeight;
        DWORD bytesPerRow, bands, lastBandFirstRow, lastBandRows;
    };
    // A4 at 600 dpi: 4734 + 1 = 4735 dots round up to 148 words of 32 dots, so 592 bytes a row.
    // 6774 rows in bands of 104 need 66 bands; the last begins at row 65 * 104 = 6760 and has 14
    // rows.
    const Case cases[] = {
        {"A4 portrait at 600 dpi", 4734, 6774, 104, 592, 66, 6760, 14},
        {"A4 portrait at 300 dpi", 2366, 3386, 208, 296, 17, 3328, 58},
        {"rows a whole number of bands", 99, 208, 104, 16, 2, 104, 104},
        {"fewer rows than one band", 99, 50, 104, 16, 1, 0, 50},
        {"32 dots fill one word", 31, 10, 104, 4, 1, 0, 10},
        {"33 dots take two words", 32, 10, 104, 8, 1, 0, 10},
    };
    for (const Case& c : cases) {
        DeviceState device{};
        device.TurnWidth = c.turnWidth;
        device.TurnLength = c.turnLength;
        device.BandHeight = c.bandHeight;
        SheetRaster raster{};
        ASSERT_TRUE(GetSheetRaster(&device, &raster)) << c.name;
        // TurnWidth is the number of the last dot, so the width is one more, while TurnLength is
        // already a count of rows.
        EXPECT_EQ(raster.WidthDots, static_cast<DWORD>(c.turnWidth) + 1) << c.name;
        EXPECT_EQ(raster.BytesPerRow, c.bytesPerRow) << c.name;
        EXPECT_EQ(raster.Rows, static_cast<DWORD>(c.turnLength)) << c.name;
        EXPECT_EQ(raster.BandCount, c.bands) << c.name;
        DWORD first = 0;
        EXPECT_EQ(SheetBandRows(&raster, c.bands - 1, &first), c.lastBandRows) << c.name;
        EXPECT_EQ(first, c.lastBandFirstRow) << c.name;
        EXPECT_EQ(SheetBandRows(&raster, c.bands, &first), 0u) << c.name << ": past the last band";
        DWORD total = 0;
        // The first-row result is optional, so the sum passes null for it.
        for (DWORD band = 0; band < raster.BandCount; ++band) total += SheetBandRows(&raster, band, nullptr);
        EXPECT_EQ(total, raster.Rows) << c.name << ": the bands cover every row once";
    }
    struct Bad {
        const char* name;
        SHORT turnWidth, turnLength;
        WORD bandHeight;
    };
    // A width of -2 gives -2 + 1 = -1 dots, which would turn into a huge DWORD if it were not
    // refused.
    const Bad bad[] = {{"no rows", 99, 0, 104}, {"no band height", 99, 100, 0}, {"negative width", -2, 100, 104}};
    for (const Bad& b : bad) {
        DeviceState device{};
        device.TurnWidth = b.turnWidth;
        device.TurnLength = b.turnLength;
        device.BandHeight = b.bandHeight;
        SheetRaster raster{};
        EXPECT_FALSE(GetSheetRaster(&device, &raster)) << b.name;
    }
}

}  // namespace
