// VNX2RDN.DLL loaded as the driver loads it: the four entry points taken by
// name, handles, and a band drawn through them.
#include <windows.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "display_list.h"
#include "render_engine.h"
#include "test_machine.h"

namespace {

constexpr const char16_t* kEnginePath = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\VNX2RDN.DLL";

// Each test gets a fixture of its own, with the DLL installed, loaded and its entry points looked
// up afresh.
class RenderEngineDll : public testing::Test {
protected:
    void SetUp() override
    {
        // The file has to be in place before LoadLibraryW looks for it at that path.
        machine.install_binary("VNX2RDN.DLL", kEnginePath);
        module = LoadLibraryW(kEnginePath);
        ASSERT_NE(module, nullptr);
        // Export names are case-sensitive, and the casts are unchecked, so the PFN types must
        // match the exports in arguments and calling convention.
        open = reinterpret_cast<PFN_HRE_OPEN>(GetProcAddress(module, "hHREOpen"));
        write = reinterpret_cast<PFN_HRE_WRITE>(GetProcAddress(module, "uiHREWrite"));
        execute = reinterpret_cast<PFN_HRE_EXECUTE>(GetProcAddress(module, "uiHREExecute"));
        close = reinterpret_cast<PFN_HRE_CLOSE>(GetProcAddress(module, "uiHREClose"));
        ASSERT_TRUE(open && write && execute && close);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at a failed load, and module is null then.
        if (module) FreeLibrary(module);
    }

    vnx2::test::TestMachine machine;
    HMODULE module = nullptr;
    PFN_HRE_OPEN open = nullptr;
    PFN_HRE_WRITE write = nullptr;
    PFN_HRE_EXECUTE execute = nullptr;
    PFN_HRE_CLOSE close = nullptr;
};

TEST_F(RenderEngineDll, OpenGivesDistinctHandlesOnlyForModeFive)
{
    DWORD a = open(RENDER_OPEN_MODE), b = open(RENDER_OPEN_MODE);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(open(4), 0u);
    EXPECT_EQ(open(0), 0u);
    EXPECT_EQ(close(a), 0u);
    EXPECT_NE(close(a), 0u) << "closed twice";
    EXPECT_EQ(close(b), 0u);
}

TEST_F(RenderEngineDll, ClosedAndUnknownHandlesAreRefused)
{
    DWORD h = open(RENDER_OPEN_MODE);
    close(h);
    // A well-formed pattern, a 6-byte header of type 2 and 128 bytes of rows, so the handle alone
    // can be the reason for the refusal.
    BYTE header[6] = {0, 0, 0, 1, 0, 2};
    BYTE pattern[128] = {};
    RenderWriteEntry e[2] = {{0, 6, header}, {0, 128, pattern}};
    EXPECT_EQ(write(h, e, 2), static_cast<UINT>(RENDER_BAD_HANDLE));
    EXPECT_EQ(write(0, e, 2), static_cast<UINT>(RENDER_BAD_HANDLE)) << "the driver writes with 0 when open failed";
    RenderOutputArea area{};
    // The bitmap is null as well, yet the answer names the handle, so that is checked first. The
    // code is both returned and stored in the output area.
    EXPECT_EQ(execute(h, nullptr, reinterpret_cast<BYTE*>(&area)), static_cast<UINT>(RENDER_BAD_HANDLE));
    EXPECT_EQ(area.Result, static_cast<DWORD>(RENDER_BAD_HANDLE));
}

TEST_F(RenderEngineDll, ABandListIsDrawnIntoTheBandBitmap)
{
    DWORD h = open(RENDER_OPEN_MODE);
    BandListSetup s{};
    s.Heap = GetProcessHeap();
    s.BandIndex = 1;
    s.BandHeight = 2;
    s.SheetRows = 100;
    s.BandWidth = 40;
    BandDisplayList* list = NewBandDisplayList(&s);
    ASSERT_NE(list, nullptr);
    SetRopAndPattern(list, 0xF0, 0x8140);
    EmitRect(list, 2, 8, 4, 24);  // rows 2 and 3 are the band's
    RenderWriteBlock block{};
    DWORD bytes = 0;
    BYTE* record = BuildRenderObjectRecord(&list->Common, &block, &bytes);
    ASSERT_NE(record, nullptr);
    DWORD width = 0, height = 0;
    RenderWriteEntry entries[4];
    // Splits the record into the header, data, operands and opcodes, and takes the band's size
    // from it. The record is released only after the write and the drawing.
    ASSERT_EQ(RecordToWriteBlock(record, bytes, entries, 4, &width, &height), 4u);
    ASSERT_EQ(write(h, entries, 4), 0u);

    // 40 pixels round up to two 32-bit words, so a row is 8 bytes and the second one starts at
    // byte 8.
    std::vector<BYTE> bits(BandRowBytes(width) * height, 0);
    BandBitmap band{};
    band.Bitmap = {0, static_cast<LONG>(width), static_cast<LONG>(height), static_cast<LONG>(BandRowBytes(width)), 1,
                   1, bits.data()};
    BYTE output[RENDER_OUTPUT_BYTES] = {};
    EXPECT_EQ(execute(h, &band, output), 0u);
    RenderOutputArea area;
    // Copied out because a plain byte array need not be aligned for the struct.
    std::memcpy(&area, output, sizeof area);
    EXPECT_EQ(area.Result, static_cast<DWORD>(RENDER_DRAWN));
    EXPECT_EQ(area.Commands, 4u);  // SetRop, SetY, SetX, Rect8
    // x 8 to 23 fills bytes 1 and 2 exactly; the last three bytes are padding and must stay zero.
    const std::vector<BYTE> row = {0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<BYTE>(bits.begin(), bits.begin() + 8), row);
    EXPECT_EQ(std::vector<BYTE>(bits.begin() + 8, bits.end()), row);
    GlobalFree(record);
    FreeDisplayObject(&list->Common);
    close(h);
}

}  // namespace
