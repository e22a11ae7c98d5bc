// The 90-degree turn of a page stored wider than long, checked against a
// plain bit-by-bit turn: the raster, and the band data bytes, which are
// the reference raster's engine blocks coded in one pass.
#include "pages_fixture.h"

#include "kernel/memory/fault_injection.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pages_test;

namespace {

// A landscape sheet of `raster` (bytesPerLine by lines); only the first
// `codedLines` rows are coded when given.
std::vector<BYTE> WriteLandscapeSheet(const std::vector<BYTE>& raster, DWORD bytesPerLine, DWORD lines,
                                      DWORD codedLines = 0)
{
    SheetLayout layout;
    layout.Width = 7016;
    layout.Length = 4960;
    layout.PrintableWidth = 6862;
    layout.PrintableLength = 4720;
    layout.LeftOffset = 100;
    layout.TopOffset = 120;
    layout.BytesPerLine = bytesPerLine;
    layout.Lines = lines;
    layout.Raster = &raster;
    layout.CodedLines = codedLines;
    return WriteSheet(layout).Bytes;
}

bool Pixel(const std::vector<BYTE>& r, DWORD bytesPerLine, DWORD x, DWORD y)
{
    return (r[static_cast<size_t>(y) * bytesPerLine + x / 8] >> (7 - x % 8)) & 1;
}

// Output line j is input column W-1-j, its pixel x input line x; lines
// are rounded up to 32 pixels with white.
std::vector<BYTE> ReferenceTurn(const std::vector<BYTE>& in, DWORD b, DWORD n)
{
    const DWORD w = 8 * b, db = ((n + 31) & ~31u) / 8;
    std::vector<BYTE> out(static_cast<size_t>(w) * db, 0);
    for (DWORD x = 0; x < n; ++x)
        for (DWORD c = 0; c < w; ++c)
            if (in[static_cast<size_t>(x) * b + c / 8] && Pixel(in, b, c, x))
                out[static_cast<size_t>(w - 1 - c) * db + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    return out;
}

bool CollectBlock(void* context, const uint8_t* bytes, uint32_t length)
{
    static_cast<std::vector<std::vector<BYTE>>*>(context)->emplace_back(bytes, bytes + length);
    return true;
}

// The band data records the page holds, payloads only.
std::vector<std::vector<BYTE>> BandRecords(const PageObject* page)
{
    std::vector<std::vector<BYTE>> records;
    for (const BYTE* p = page->BandStart; p < page->BandEnd; p += Get16(p + 2))
        records.emplace_back(p + 4, p + Get16(p + 2));
    return records;
}

struct Turned {
    BOOL Ok = FALSE;
    DWORD Error = 0;
    std::vector<std::vector<BYTE>> Records;
    WORD BytesPerLine = 0, Lines = 0;
};

// Parses (and so turns) the sheet; `shortOfMemory` makes the work buffer's
// first commit fail so that the turn goes in strips.
Turned Turn(const std::vector<BYTE>& sheet, bool shortOfMemory = false)
{
    TestEngine t;
    PageBuffer buffer(sheet, std::max<SIZE_T>(sheet.size(), 64 * 1024));
    PageObject* page = CreatePageObject(buffer.Base, 1);
    if (shortOfMemory)
        vnx2::kernel::fail_nth_allocation(vnx2::kernel::AllocationKind::VirtualCommit, 1);
    SetLastError(0);
    Turned r;
    r.Ok = ParsePage(t.Engine, page, buffer.Size);
    r.Error = GetLastError();
    vnx2::kernel::fail_nth_allocation(vnx2::kernel::AllocationKind::VirtualCommit, 0);
    if (r.Ok) {
        buffer.Release();
        page->Next = nullptr;
        t.Engine->PageList = page;
        r.Records = BandRecords(page);
        r.BytesPerLine = Get16(page->PageSetup + 30);
        r.Lines = Get16(page->PageSetup + 32);
    } else {
        FreePageObject(t.Engine, page, FALSE);
    }
    return r;
}

// A raster painted pixel by pixel; without `Black` all white, or with
// `Structured` the fixture's rows of every code kind.
struct Raster {
    const char* Name;
    DWORD BytesPerLine, Lines;
    std::function<bool(DWORD x, DWORD y)> Black;
    bool Structured = false;
};

std::vector<BYTE> Paint(const Raster& r)
{
    std::vector<BYTE> out(static_cast<size_t>(r.BytesPerLine) * r.Lines, 0);
    if (r.Structured)
        return MakeRaster(r.BytesPerLine, r.Lines, 7);
    if (!r.Black)
        return out;
    for (DWORD y = 0; y < r.Lines; ++y)
        for (DWORD x = 0; x < 8 * r.BytesPerLine; ++x)
            if (r.Black(x, y))
                out[static_cast<size_t>(y) * r.BytesPerLine + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    return out;
}

std::function<bool(DWORD, DWORD)> Noise(unsigned seed, unsigned percent)
{
    return [seed, percent](DWORD x, DWORD y) {
        uint64_t h = (static_cast<uint64_t>(y) << 32 | x) * 0x9E3779B97F4A7C15ull ^ seed;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return h % 100 < percent;
    };
}

const Raster kRasters[] = {
    {"all white, 600-dpi A4 landscape (848 by 4723)", 848, 4723, nullptr},
    {"all black, 13 bytes by 150 lines", 13, 150, [](DWORD, DWORD) { return true; }},
    {"random, 61 bytes (no multiple of 64 pixels) by 333 lines", 61, 333, Noise(1, 50)},
    {"sparse random, 100 bytes by 4001 lines", 100, 4001, Noise(2, 2)},
    {"one byte by 40 lines", 1, 40, Noise(3, 50)},
    {"a single line", 12, 1, Noise(4, 50)},
    {"lines a multiple of 64, 16 bytes by 128", 16, 128, Noise(5, 30)},
    {"black and white 64-pixel tiles in turn, 40 bytes by 300",
     40, 300, [](DWORD x, DWORD y) { return (x / 64 + y / 64) % 2 == 1; }},
    {"tiles of 8 lines, 24 bytes by 97", 24, 97, [](DWORD x, DWORD y) { return (y / 8) % 3 == 1 && x % 5 != 0; }},
    {"40000 white output lines, more than a block of \"A\"", 5000, 8, nullptr},
    {"noise then white, 5000 bytes by 8", 5000, 8, [](DWORD x, DWORD y) { return x >= 32000 && Noise(6, 50)(x, y); }},
    {"structured rows of every code kind, 848 by 700", 848, 700, nullptr, true},
};

}  // namespace

TEST(PagesTurn, TurnedPageIsTheReferenceTurnCodedInOnePass)
{
    for (const Raster& row : kRasters) {
        SCOPED_TRACE(row.Name);
        const DWORD b = row.BytesPerLine, n = row.Lines;
        const std::vector<BYTE> raster = Paint(row);
        Turned turned = Turn(WriteLandscapeSheet(raster, b, n));
        ASSERT_TRUE(turned.Ok) << std::hex << turned.Error;
        const DWORD db = ((n + 31) & ~31u) / 8;
        EXPECT_EQ(turned.BytesPerLine, db);
        EXPECT_EQ(turned.Lines, 8 * b);

        const std::vector<BYTE> reference = ReferenceTurn(raster, b, n);
        std::vector<std::vector<BYTE>> blocks;
        std::vector<BYTE> buffer(ENGINE_BLOCK_BUFFER_SIZE);
        ASSERT_EQ(EncodeEngineBlocks(reference.data(), db, 8 * b, true, buffer.data(), CollectBlock, &blocks), 8 * b);
        EXPECT_EQ(turned.Records, blocks);

        std::vector<BYTE> code, line(db), decoded(reference.size());
        for (const auto& r : turned.Records)
            code.insert(code.end(), r.begin(), r.end());
        ASSERT_TRUE(DecodeSheet(code.data(), code.size(), db, 0, 0, db, 8 * b, line.data(), decoded.data(), nullptr));
        EXPECT_EQ(decoded, reference);
    }
}

TEST(PagesTurn, TurnInStripsCodesTheSameBytesAsInOnePass)
{
    // The work buffer's first commit fails: the queue shrinks it and the
    // page is decoded once per strip of columns.
    for (const Raster& row : kRasters) {
        SCOPED_TRACE(row.Name);
        const std::vector<BYTE> sheet = WriteLandscapeSheet(Paint(row), row.BytesPerLine, row.Lines);
        Turned whole = Turn(sheet);
        Turned strips = Turn(sheet, true);
        ASSERT_TRUE(whole.Ok) << std::hex << whole.Error;
        ASSERT_TRUE(strips.Ok) << std::hex << strips.Error;
        EXPECT_EQ(strips.Records, whole.Records);
    }
}

TEST(PagesTurn, BandDataEndingBeforeTheLastLineFailsTheTurnAsBadData)
{
    const std::vector<BYTE> raster = MakeRaster(40, 300, 9);
    Turned turned = Turn(WriteLandscapeSheet(raster, 40, 300, 200));
    EXPECT_FALSE(turned.Ok);
    EXPECT_EQ(turned.Error, EMON_ERROR_BAD_DATA);
}
