// The page parser on sheets written by the driver's writers and on damaged
// buffers, re-blocking, blank pages, the turn and the conversions.
#include "pages_fixture.h"

#include "kernel/memory/fault_injection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace pages_test;

namespace {

// Feeds ParsePage whole sheets from WriteSheet, then damaged or rebuilt copies, and checks the
// page that comes out: its header fields, the lengths of its band records, and the raster that
// DecodePage gets back from them. A page that parses points into the buffer it was given, so the
// buffer is released and the page is put on the engine's list; a refused page is freed and the
// buffer keeps its memory. The turn tests compare the decoded raster with a plain bit-by-bit turn.
// Table rows each build their own TestEngine, so no state passes from one row to the next.
struct Parsed {
    PageObject* Page = nullptr;
    BOOL Ok = FALSE;
    DWORD Error = 0;
};

// Parses a copy of `bytes` in a region of its own; the test engine frees
// the page when it was taken.
Parsed Parse(TestEngine& t, const std::vector<BYTE>& bytes, DWORD size, SIZE_T reserve = 6 * 1024 * 1024)
{
    PageBuffer buffer(bytes, reserve);
    Parsed r;
    r.Page = CreatePageObject(buffer.Base, 1);
    // Cleared so that a code left by an earlier call cannot pass for the result of this parse.
    SetLastError(0);
    r.Ok = ParsePage(t.Engine, r.Page, size);
    r.Error = GetLastError();
    if (r.Ok) {
        // The buffer must give up its region before it goes out of scope, because the page on the
        // engine's list still points into it.
        buffer.Release();
        r.Page->Next = t.Engine->PageList;
        t.Engine->PageList = r.Page;
    } else {
        // The buffer was not released on this path, so only the page object is freed here and the
        // region stays with the buffer.
        FreePageObject(t.Engine, r.Page, FALSE);
        r.Page = nullptr;
    }
    return r;
}

Parsed Parse(TestEngine& t, const std::vector<BYTE>& bytes)
{
    return Parse(t, bytes, static_cast<DWORD>(bytes.size()));
}

// Offsets of a good sheet's records, in order.
std::vector<size_t> RecordOffsets(const std::vector<BYTE>& b)
{
    std::vector<size_t> at;
    // The length at offset 2 counts the 4-byte header, so adding it lands on the next record. A
    // length under 4 ends the walk; a length of 0 would otherwise never move it forward.
    for (size_t i = 0; i + 4 <= b.size() && Get16(&b[i + 2]) >= 4; i += Get16(&b[i + 2]))
        at.push_back(i);
    return at;
}

// The sheet is longer than wide, so parsing does not turn it and its band data can be compared
// with what was written.
SheetLayout SmallSheet()
{
    SheetLayout s;
    s.Width = 800;
    s.Length = 1000;
    s.PrintableWidth = 700;
    s.PrintableLength = 400;
    return s;
}

}  // namespace

// Runs portrait sheets of two resolutions, a repeat count and a second paper through the parser.
// The header values may be rewritten on the way, but the decoded raster must match the written one
// byte for byte.
TEST(PagesParse, SheetsOfTheDriverParseWithTheirRasterUnchanged)
{
    struct Row {
        const char* Name;
        SheetLayout Layout;
    };
    SheetLayout a4;
    SheetLayout a4at300 = a4;
    // A4 at 300 dpi is 2480 by 3508 dots.
    a4at300.Width = 2480, a4at300.Length = 3508, a4at300.PrintableWidth = 2360, a4at300.PrintableLength = 3400;
    a4at300.Resolution = 300;
    SheetLayout copies = SmallSheet();
    copies.RepeatCount = 3;
    SheetLayout letter = a4;
    // Letter at 600 dpi: 8.5 inches give 5100 dots and 11 inches give 6600.
    letter.PaperSize = 1, letter.Width = 5100, letter.Length = 6600, letter.PrintableWidth = 4860;
    letter.PrintableLength = 6400;
    const Row rows[] = {
        {"600-dpi A4", a4}, {"300-dpi A4", a4at300}, {"three copies", copies}, {"Letter", letter}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TestEngine t;
        Sheet sheet = WriteSheet(row.Layout);
        Parsed p = Parse(t, sheet.Bytes);
        ASSERT_TRUE(p.Ok) << std::hex << p.Error;
        EXPECT_EQ(p.Page->PageCopies, row.Layout.RepeatCount);
        EXPECT_EQ(p.Page->PaperCode, PaperEngineCode(row.Layout.PaperSize, FALSE));
        // The parser writes the engine's paper code into the setup record itself, so the record
        // can be sent as it stands.
        EXPECT_EQ(p.Page->PageSetup[8], p.Page->PaperCode);
        EXPECT_EQ(p.Page->PageSetup[9], 0);
        EXPECT_EQ(p.Page->PageSetup[10], 1);  // the model's source
        EXPECT_EQ(p.Page->PageSetup[11], 0);
        // Paper at 300 dpi for the paper checks.
        int shift = row.Layout.Resolution == 600 ? 1 : 0;
        // A 600-dpi size is halved and a 300-dpi size is kept: Letter's 5100 dots become 2550,
        // while 2480 stays 2480.
        EXPECT_EQ(p.Page->PaperWidth, row.Layout.Width >> shift);
        EXPECT_EQ(p.Page->PaperLength, row.Layout.Length >> shift);
        // The setup word at 4 counts whole 32 KB units of band data, rounded down: 100000 bytes
        // would give 3.
        EXPECT_EQ(Get16(p.Page->PageSetup + 4), p.Page->BandBytes / 32768);
        // BandEnd is the address just past the last band record. The page end there is 4 bytes
        // long, which puts the trailer at BandEnd + 4.
        EXPECT_EQ(Get16(p.Page->BandEnd), JOBREC_PAGE_END);
        EXPECT_EQ(Get16(p.Page->BandEnd + 4), JOBREC_PAGE_TRAILER);
        bool ok = false;
        std::vector<BYTE> raster = DecodePage(p.Page, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(raster, sheet.Raster);
    }
}

// Each row spoils one thing in a copy of a good sheet, so a refusal can be traced to that one
// rule. The expected result is the same throughout: FALSE, EMON_ERROR_BAD_DATA and an untouched
// buffer.
TEST(PagesParse, DamagedBuffersAreRefusedAsBadData)
{
    const Sheet good = WriteSheet(SmallSheet());
    const std::vector<size_t> at = RecordOffsets(good.Bytes);
    // info, setup, start, bands..., "@B", end, trailer
    ASSERT_GE(at.size(), 6u);
    // The first three records have fixed places, and `band` is the first band record, the one the
    // band rows damage.
    const size_t info = at[0], setup = at[1], start = at[2], band = at[3];
    // Counted from the back, because the number of band records before them depends on the raster.
    const size_t end = at[at.size() - 2], trailer = at[at.size() - 1];
    // Stores the low byte first, the order in which the records hold their words: 0x7EFE becomes
    // FE 7E.
    auto put16 = [](std::vector<BYTE>& b, size_t i, WORD v) {
        b[i] = static_cast<BYTE>(v);
        b[i + 1] = static_cast<BYTE>(v >> 8);
    };
    struct Row {
        const char* Name;
        // The size does not follow the vector. A row that cuts the sheet can lower the size alone,
        // and a row that inserts bytes has to raise it itself or the tail would lie outside the
        // parse.
        std::function<void(std::vector<BYTE>&, DWORD&)> Damage;
    };
    const Row rows[] = {
        {"an empty buffer", [](std::vector<BYTE>&, DWORD& size) { size = 0; }},
        {"zero words only", [](std::vector<BYTE>& b, DWORD& size) { std::fill(b.begin(), b.begin() + 64, 0); size = 64; }},
        {"no page information first", [&](std::vector<BYTE>& b, DWORD&) { b.erase(b.begin(), b.begin() + setup); }},
        {"page information shorter than 100", [&](std::vector<BYTE>& b, DWORD&) { put16(b, info + 2, 98); }},
        {"page information past the size", [&](std::vector<BYTE>&, DWORD& size) { size = 60; }},
        {"a repeat count of 0", [&](std::vector<BYTE>& b, DWORD&) { std::fill(&b[info + 84], &b[info + 88], 0); }},
        {"a repeat count beyond the page counters", [&](std::vector<BYTE>& b, DWORD&) { put16(b, info + 86, 1); }},
        {"page setup shorter than 38", [&](std::vector<BYTE>& b, DWORD&) { put16(b, setup + 2, 36); }},
        {"no page start", [&](std::vector<BYTE>& b, DWORD&) { b.erase(b.begin() + start, b.begin() + start + 4); }},
        {"a record of length 0", [&](std::vector<BYTE>& b, DWORD&) { put16(b, band + 2, 0); }},
        {"a band record shorter than its header", [&](std::vector<BYTE>& b, DWORD&) { put16(b, band + 2, 2); }},
        {"a band record past the size", [&](std::vector<BYTE>& b, DWORD&) { put16(b, band + 2, 0xFFFE); }},
        {"a band record longer than a merged record",
         [&](std::vector<BYTE>& b, DWORD& size) {
             // 0x7F00 - 2 is 32510 bytes, two more than the 0x7EFC (32508) a merged record may
             // have. The record is otherwise well formed and lies within the size, so its length
             // is the only ground for refusing it.
             std::vector<BYTE> big(0x7F00 - 2, 0x40);
             put16(big, 0, JOBREC_BAND_DATA);
             put16(big, 2, static_cast<WORD>(big.size()));
             b.insert(b.begin() + band, big.begin(), big.end());
             size = static_cast<DWORD>(b.size());
         }},
        {"another record among the bands", [&](std::vector<BYTE>& b, DWORD&) { put16(b, band, 0xC0A1); }},
        {"a job-start record among the bands", [&](std::vector<BYTE>& b, DWORD&) { put16(b, band, JOBREC_JOB_START); }},
        {"no page end", [&](std::vector<BYTE>&, DWORD& size) { size = static_cast<DWORD>(end); }},
        {"no trailer", [&](std::vector<BYTE>&, DWORD& size) { size = static_cast<DWORD>(trailer); }},
        {"a trailer shorter than 6", [&](std::vector<BYTE>& b, DWORD&) { put16(b, trailer + 2, 4); }},
        {"a trailer cut by the size", [&](std::vector<BYTE>&, DWORD& size) { size = static_cast<DWORD>(trailer + 5); }},
        {"a blank page without its page end",
         [&](std::vector<BYTE>& b, DWORD&) { b[info + 96] = 2; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TestEngine t;
        std::vector<BYTE> bytes = good.Bytes;
        DWORD size = static_cast<DWORD>(bytes.size());
        row.Damage(bytes, size);
        if (bytes.empty())
            bytes.resize(4, 0);
        // Copied after the damage, so the comparison below shows only what ParsePage itself wrote.
        std::vector<BYTE> before = bytes;
        PageBuffer buffer(bytes);
        PageObject* page = CreatePageObject(buffer.Base, 1);
        SetLastError(0);
        EXPECT_FALSE(ParsePage(t.Engine, page, size));
        EXPECT_EQ(GetLastError(), EMON_ERROR_BAD_DATA);
        // A refused page stays the caller's, unchanged.
        EXPECT_EQ(std::memcmp(buffer.Base, before.data(), before.size()), 0);
        FreePageObject(t.Engine, page, FALSE);
    }
}

TEST(PagesParse, SizeBeyondTheCommittedBufferIsBadData)
{
    TestEngine t;
    Sheet sheet = WriteSheet(SmallSheet());
    PageBuffer buffer(sheet.Bytes);
    PageObject* page = CreatePageObject(buffer.Base, 1);
    // The records are intact; only the size of 1 MB claims more than the buffer holds.
    EXPECT_FALSE(ParsePage(t.Engine, page, 1024 * 1024));
    EXPECT_EQ(GetLastError(), EMON_ERROR_BAD_DATA);
    FreePageObject(t.Engine, page, FALSE);
}

// Feeds the parser band records of chosen payload lengths and checks how they are merged. Input
// records are joined whole, in order, until the next one would push the merged record past 32508
// bytes with its header, which leaves 32504 for payload.
TEST(PagesParse, BandDataIsReblockedIntoRecordsOfAtMost0x7EFCBytes)
{
    struct Row {
        const char* Name;
        // Payload lengths, without the 4-byte header that Expected includes.
        std::vector<DWORD> Payloads;
        std::vector<DWORD> Expected;  // lengths of the merged records
    };
    // In the first row 338 payloads of 96 bytes make 32448, or 32452 with the header, and a 339th
    // would pass 32504; after two such records 324 payloads remain, giving 31108. Payloads of
    // 20000 and 12504 fill a record exactly, while 12506 is two bytes too many and opens a new
    // one.
    const Row rows[] = {
        {"1000 records of 100 bytes", std::vector<DWORD>(1000, 96), {32452, 32452, 31108}},
        {"records of the largest length each stay alone", {32504, 32504}, {32508, 32508}},
        {"small records join into one", {2, 2, 2, 2, 2}, {14}},
        {"empty records vanish", {0, 6, 0, 0, 8}, {18}},
        {"a record that fills the block exactly", {20000, 12504, 2}, {32508, 6}},
        {"a record that does not fit starts the next", {20000, 12506, 2}, {20004, 12512}},
        {"no band data at all", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // A sheet of the driver's records, its band data replaced by
        // records of the row's payload lengths.
        Sheet sheet = WriteSheet(SmallSheet());
        std::vector<size_t> at = RecordOffsets(sheet.Bytes);
        // Keeps the page information, setup and start, which end where the first band record
        // began.
        std::vector<BYTE> bytes(sheet.Bytes.begin(), sheet.Bytes.begin() + at[3]);
        std::vector<BYTE> payloads;
        // The fixed seed gives the same payloads and gaps on each run.
        std::mt19937 rng(7);
        for (DWORD n : row.Payloads) {
            // Record code 0xC0A0 and the full length, both low byte first: a payload of 96 gives
            // A0 C0 64 00.
            BYTE header[4] = {0xA0, 0xC0, static_cast<BYTE>(n + 4), static_cast<BYTE>((n + 4) >> 8)};
            bytes.insert(bytes.end(), header, header + 4);
            for (DWORD i = 0; i < n; ++i) {
                BYTE v = static_cast<BYTE>(rng());
                bytes.push_back(v);
                payloads.push_back(v);
            }
            // About half of the records are followed by a zero word, which the parser has to step
            // over without counting it as band data.
            if (rng() % 2)
                bytes.insert(bytes.end(), {0, 0});  // zero words between records
        }
        bytes.insert(bytes.end(), sheet.Bytes.begin() + at[at.size() - 2], sheet.Bytes.end());
        TestEngine t;
        Parsed p = Parse(t, bytes);
        ASSERT_TRUE(p.Ok) << std::hex << p.Error;
        std::vector<DWORD> lengths;
        // Joined end to end, the merged payloads must equal the input payloads, so no byte is
        // lost, added or moved.
        EXPECT_EQ(BandCode(p.Page, &lengths), payloads);
        EXPECT_EQ(lengths, row.Expected);
        // BandBytes counts payload only; record headers are left out.
        EXPECT_EQ(p.Page->BandBytes, payloads.size());
    }
}

// A sheet marked blank carries no usable raster, so the parser has to produce white band data
// itself and move the page end and trailer behind it.
TEST(PagesParse, BlankPageIsGeneratedInPlaceOfItsPageEnd)
{
    struct Row {
        const char* Name;
        SHORT Width, Length;
        // The size the setup must state after the parse. For the sheet stored wider than long the
        // turn swaps the two: 403 lines round up to 416 pixels, or 52 bytes, and 88 bytes a line
        // become 704 lines.
        DWORD ExpectBytes, ExpectLines;
    };
    // 700 dots wide: 88 bytes a line; 403 lines.
    const Row rows[] = {{"portrait", 800, 1000, 88, 403}, {"stored wider than long", 1000, 800, 416 / 8, 88 * 8}};
    // The three values must give the same result; here the parser has no reason to tell them
    // apart.
    for (DWORD blank : {1u, 2u, 3u}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.Name) + " blank " + std::to_string(blank));
            SheetLayout layout = SmallSheet();
            layout.BlankPage = blank;
            layout.Width = row.Width;
            layout.Length = row.Length;
            Sheet sheet = WriteSheet(layout);
            TestEngine t;
            Parsed p = Parse(t, sheet.Bytes);
            ASSERT_TRUE(p.Ok) << std::hex << p.Error;
            const BYTE* s = p.Page->PageSetup;
            EXPECT_EQ(Get16(s + 30), row.ExpectBytes);
            EXPECT_EQ(Get16(s + 32), row.ExpectLines);
            // The word at 34 is the paper width and the one at 36 its length, so the sheet stored
            // wider than long must have been turned too.
            EXPECT_GE(Get16(s + 36), Get16(s + 34));
            // The blank mark is cleared once the page has band data of its own.
            EXPECT_EQ(p.Page->PageInfo[96], 0);
            // setup, start, bands, end, trailer: nothing the send pass skips.
            EXPECT_EQ(Get16(s + 38), JOBREC_PAGE_START);
            // The setup record takes 38 bytes and the page start 4, so the bands begin at 42.
            EXPECT_EQ(p.Page->BandStart, s + 42);
            EXPECT_EQ(Get16(p.Page->BandEnd), JOBREC_PAGE_END);
            EXPECT_EQ(Get16(p.Page->BandEnd + 4), JOBREC_PAGE_TRAILER);
            EXPECT_EQ(Get16(s + 4), p.Page->BandBytes / 32768);
            std::vector<DWORD> lengths;
            BandCode(p.Page, &lengths);
            for (DWORD n : lengths) {
                EXPECT_LE(n, PAGE_BAND_RECORD_MAX);
                EXPECT_EQ(n % 2, 0u);
            }
            bool ok = false;
            std::vector<BYTE> raster = DecodePage(p.Page, &ok);
            ASSERT_TRUE(ok);
            // A zero bit is a white pixel, so a white page decodes to zero bytes throughout.
            EXPECT_EQ(std::count(raster.begin(), raster.end(), 0), static_cast<ptrdiff_t>(raster.size()));
        }
    }
}

namespace {

// The reference turn: output line j is input column W-1-j, its pixel x
// input line x; lines N to D-1 are white.
std::vector<BYTE> TurnReference(const std::vector<BYTE>& in, DWORD b, DWORD n)
{
    // 333 lines are padded to 352 pixels, so an output line has 44 bytes; 48 input bytes give 384
    // output lines.
    DWORD w = 8 * b, d = (n + 31) & ~31u, db = d / 8;
    std::vector<BYTE> out(static_cast<size_t>(w) * db, 0);
    for (DWORD j = 0; j < w; ++j) {
        // The rightmost input column becomes the top output line, which is a quarter turn
        // anticlockwise.
        DWORD column = w - 1 - j;
        for (DWORD x = 0; x < n; ++x)
            if (in[static_cast<size_t>(x) * b + column / 8] & (0x80 >> (column % 8)))
                out[static_cast<size_t>(j) * db + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
    return out;
}

}  // namespace

// Sheets wider than long must come out turned, with the size, offsets and paper in the setup
// turned to match. The line counts cover the padding to 32 pixels, down to a single line.
TEST(PagesTurn, PageStoredWiderThanLongEqualsTheRasterTurned)
{
    struct Row {
        const char* Name;
        SHORT Width, Length;
        DWORD BytesPerLine, Lines;
        SIZE_T MemoryLimit;  // 0: no limit
    };
    const Row rows[] = {
        {"300-dpi A4 landscape, 2480 by 1754", 2480, 1754, 0, 0, 0},
        {"lines not a multiple of 32", 1000, 700, 48, 333, 0},
        {"lines not a multiple of 8", 900, 600, 36, 203, 0},
        {"a line of 13 bytes", 300, 200, 13, 150, 0},
        {"a single line", 300, 200, 12, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        SheetLayout layout;
        layout.Resolution = 300;
        layout.Width = row.Width;
        layout.Length = row.Length;
        layout.PrintableWidth = static_cast<SHORT>(row.Width - 120);
        layout.PrintableLength = static_cast<SHORT>(row.Length - 103);
        layout.BytesPerLine = row.BytesPerLine;
        layout.Lines = row.Lines;
        layout.Seed = row.Width;
        Sheet sheet = WriteSheet(layout);
        TestEngine t;
        Parsed p = Parse(t, sheet.Bytes);
        ASSERT_TRUE(p.Ok) << std::hex << p.Error;
        const BYTE* s = p.Page->PageSetup;
        // Taken from the written sheet, because a row may leave both at 0 for the writer to
        // choose.
        const DWORD b = sheet.BytesPerLine, n = sheet.Lines;
        EXPECT_EQ(Get16(s + 30), ((n + 31) & ~31u) / 8);
        EXPECT_EQ(Get16(s + 32), 8 * b);
        EXPECT_EQ(Get16(s + 34), static_cast<WORD>(row.Length));
        EXPECT_EQ(Get16(s + 36), static_cast<WORD>(row.Width));
        EXPECT_EQ(Get16(s + 26), static_cast<WORD>(layout.TopOffset));
        // The turn brings the right edge to the top, so the new top offset is the old right
        // margin: the width less the raster and the left offset. The old top offset becomes the
        // left one unchanged.
        EXPECT_EQ(Get16(s + 28), static_cast<WORD>(row.Width - 8 * b - layout.LeftOffset));
        EXPECT_EQ(p.Page->PaperWidth, row.Length);
        EXPECT_EQ(p.Page->PaperLength, row.Width);
        EXPECT_EQ(Get16(s + 4), p.Page->BandBytes / 32768);
        std::vector<DWORD> lengths;
        BandCode(p.Page, &lengths);
        // A turned page is coded afresh, so its records may carry up to 32510 bytes of payload,
        // beyond the limit for merged ones.
        for (DWORD len : lengths)
            EXPECT_LE(len, 32510u + 4);
        bool ok = false;
        std::vector<BYTE> turned = DecodePage(p.Page, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(turned, TurnReference(sheet.Raster, b, n));
    }
}

// Working in strips may change only how the page is turned, so the result is held to the same
// reference as a turn in one pass.
TEST(PagesTurn, TurnsInStripsWhenTheWorkBufferIsShort)
{
    // A work buffer a sixteenth of the asked size turns the page in strips.
    SheetLayout layout;
    layout.Resolution = 300;
    layout.Width = 2480;
    layout.Length = 1754;
    layout.PrintableWidth = 2360;
    layout.PrintableLength = 1650;
    Sheet sheet = WriteSheet(layout);
    TestEngine t;
    // Parse is not used here because the failure has to be armed after the buffer and page exist;
    // the first commit counted is then one made inside ParsePage.
    PageBuffer buffer(sheet.Bytes);
    PageObject* page = CreatePageObject(buffer.Base, 1);
    // The work buffer's first commit fails: the queue shrinks it to three
    // quarters, and the page is turned in two strips.
    vnx2::kernel::fail_nth_allocation(vnx2::kernel::AllocationKind::VirtualCommit, 1);
    ASSERT_TRUE(ParsePage(t.Engine, page, buffer.Size)) << std::hex << GetLastError();
    // Disarmed before anything else allocates, so the injected failure stays within the parse.
    vnx2::kernel::fail_nth_allocation(vnx2::kernel::AllocationKind::VirtualCommit, 0);
    buffer.Release();
    page->Next = nullptr;
    t.Engine->PageList = page;
    bool ok = false;
    EXPECT_EQ(DecodePage(page, &ok), TurnReference(sheet.Raster, sheet.BytesPerLine, sheet.Lines));
    EXPECT_TRUE(ok);
}
