// Page pipeline: parsing and re-blocking, blank pages, band data decoding
// and encoding, the 90-degree turn, the conversions and the work thread's
// hand-over.
#include "page_pipeline.h"

#include "band_code.h"
#include "job_stream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr SIZE_T kPageSize = 4096;

SIZE_T RoundUp4K(SIZE_T n) { return (n + kPageSize - 1) & ~(kPageSize - 1); }

WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD Get32(const BYTE* p) { return static_cast<DWORD>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24); }
void Put16(BYTE* p, DWORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void Put32(BYTE* p, DWORD v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Page-setup fields.
WORD SetupBytesPerLine(const BYTE* s) { return Get16(s + 30); }
WORD SetupLines(const BYTE* s) { return Get16(s + 32); }
WORD SetupWidth(const BYTE* s) { return Get16(s + 34); }
WORD SetupLength(const BYTE* s) { return Get16(s + 36); }

void TakePaper(PageObject* page)
{
    const BYTE* s = page->PageSetup;
    page->PaperCode = s[8];
    page->PaperWidth = static_cast<SHORT>(SetupWidth(s) >> (s[17] & 0x0F));
    page->PaperLength = static_cast<SHORT>(SetupLength(s) >> (s[17] >> 4));
}

// Where the buffer lies: what is committed from its base and reserved for
// it. A buffer that is no region of its own can grow no further.
void QueryRegion(PageObject* page, DWORD size)
{
    page->Committed = size;
    page->Reserved = size;
    MEMORY_BASIC_INFORMATION info;
    if (!VirtualQuery(page->Memory, &info, sizeof(info)) || info.AllocationBase != page->Memory ||
        info.State != MEM_COMMIT)
        return;
    SIZE_T committed = info.RegionSize;
    SIZE_T reserved = info.RegionSize;
    for (;;) {
        MEMORY_BASIC_INFORMATION next;
        if (!VirtualQuery(page->Memory + reserved, &next, sizeof(next)) || next.AllocationBase != page->Memory ||
            next.State == MEM_FREE || next.RegionSize == 0)
            break;
        if (next.State == MEM_COMMIT && committed == reserved)
            committed += next.RegionSize;
        reserved += next.RegionSize;
    }
    page->Committed = static_cast<DWORD>(std::min<SIZE_T>(committed, 0xFFFFFFFF));
    page->Reserved = reserved;
}

// A walk over records with every length checked against the buffer.
struct RecordWalk {
    const BYTE* Base;
    size_t Size;
    size_t At;

    // The next record's header, zero words skipped; false when none fits.
    bool Next(WORD* code, WORD* length)
    {
        while (At + 2 <= Size && Base[At] == 0 && Base[At + 1] == 0)
            At += 2;
        if (At + 4 > Size)
            return false;
        *code = Get16(Base + At);
        *length = Get16(Base + At + 2);
        return *length >= 4 && At + *length <= Size;
    }

    bool Expect(WORD code, WORD minimum, size_t* start)
    {
        WORD c, n;
        if (!Next(&c, &n) || c != code || n < minimum)
            return false;
        *start = At;
        At += n;
        return true;
    }
};

// What the check pass found, so that the rewrite pass needs no checks.
struct PageLayout {
    size_t Info, Setup, PageEnd, Trailer, BandsAt;
    DWORD Copies, Blank;
};

BOOL CheckPage(const BYTE* base, DWORD size, PageLayout* layout)
{
    RecordWalk walk{base, size, 0};
    if (!walk.Expect(JOBREC_PAGE_INFO, sizeof(PageInfoRecord), &layout->Info))
        return FALSE;
    layout->Copies = Get32(base + layout->Info + offsetof(PageInfoRecord, RepeatCount));
    layout->Blank = Get32(base + layout->Info + offsetof(PageInfoRecord, BlankPage));
    // A sheet sent no times would never be printed nor freed, and the page
    // counters are 16 bits wide.
    if (layout->Copies == 0 || layout->Copies > 0xFFFF)
        return FALSE;
    if (!walk.Expect(JOBREC_PAGE_SETUP, sizeof(PageSetupRecord), &layout->Setup))
        return FALSE;
    if (layout->Blank >= 1 && layout->Blank <= 3) {
        layout->BandsAt = 0;
        return walk.Expect(JOBREC_PAGE_END, 4, &layout->PageEnd) &&
               walk.Expect(JOBREC_PAGE_TRAILER, sizeof(PageTrailerRecord), &layout->Trailer);
    }
    size_t start;
    if (!walk.Expect(JOBREC_PAGE_START, 4, &start))
        return FALSE;
    layout->BandsAt = walk.At;
    for (;;) {
        WORD code, length;
        if (!walk.Next(&code, &length))
            return FALSE;
        if (code == JOBREC_BAND_DATA) {
            if (length > PAGE_BAND_RECORD_MAX)
                return FALSE;  // fits in no merged record
            walk.At += length;
            continue;
        }
        if (code != JOBREC_PAGE_END)
            return FALSE;
        layout->PageEnd = walk.At;
        walk.At += length;
        return walk.Expect(JOBREC_PAGE_TRAILER, sizeof(PageTrailerRecord), &layout->Trailer);
    }
}

// Joins the band data payloads in place into records of at most
// PAGE_BAND_RECORD_MAX bytes. Output never overtakes input: a block holds
// one header for one or more input records.
void MergeBands(BYTE* base, const PageLayout& layout, size_t* bandEnd, size_t* pageEnd)
{
    RecordWalk walk{base, layout.PageEnd, layout.BandsAt};
    size_t w = layout.BandsAt;
    size_t blockStart = 0, blockLength = 0;
    auto close = [&] {
        if (blockLength == 0)
            return;
        Put16(base + blockStart, JOBREC_BAND_DATA);
        Put16(base + blockStart + 2, static_cast<DWORD>(blockLength));
        w = blockStart + blockLength;
        blockLength = 0;
    };
    WORD code, length;
    while (walk.Next(&code, &length)) {
        size_t payload = length - 4u;
        if (payload > 0) {
            if (blockLength && blockLength + length > 0x7F00)
                close();
            if (!blockLength) {
                blockStart = w;
                blockLength = 4;
            }
            std::memmove(base + blockStart + blockLength, base + walk.At + 4, payload);
            blockLength += payload;
        }
        walk.At += length;
    }
    close();
    *bandEnd = w;
    WORD endLength = Get16(base + layout.PageEnd + 2);
    std::memmove(base + w, base + layout.PageEnd, endLength);
    w += endLength;
    WORD trailerLength = Get16(base + layout.Trailer + 2);
    std::memmove(base + w, base + layout.Trailer, trailerLength);
    *pageEnd = w + trailerLength;
}

// Appends bytes at page->PageEnd... used by the generators below.
struct RegionWriter {
    PageObject* Page;
    BYTE* At;

    bool Room(SIZE_T bytes) { return CommitPageRegion(Page, static_cast<SIZE_T>(At - Page->Memory) + bytes); }
    void Bytes(const void* p, size_t n)
    {
        std::memcpy(At, p, n);
        At += n;
    }
};

// The white page: page start, the first row as runs of zero bytes, "A" for
// every further row, "B" at the end; records of at most
// PAGE_BAND_RECORD_MAX bytes, each even.
BOOL WriteBlankBands(PageObject* page, BYTE* at, DWORD bytesPerLine, DWORD lines)
{
    SIZE_T firstRow = 3 * (bytesPerLine / 255 + 1);
    SIZE_T records = (firstRow + lines) / (PAGE_BAND_RECORD_MAX - 8) + 1;
    SIZE_T need = static_cast<SIZE_T>(at - page->Memory) + 4 + firstRow + lines + 4 * records + 14 + 16;
    if (!CommitPageRegion(page, need))
        return FALSE;
    BYTE* p = at;
    Put16(p, JOBREC_PAGE_START);
    Put16(p + 2, 4);
    p += 4;
    page->BandStart = p;

    constexpr DWORD cap = PAGE_BAND_RECORD_MAX - 4 - 2;  // room for the closing "@B"
    BYTE* record = p;
    DWORD payload = 0;
    auto open = [&] {
        record = p;
        p += 4;
        payload = 0;
    };
    auto close = [&](bool last) {
        if (last) {
            if (!(payload & 1))
                p[payload++] = BANDCODE_NOP;
            p[payload++] = BANDCODE_END;
        } else if (payload & 1) {
            p[payload++] = BANDCODE_NOP;
        }
        Put16(record, JOBREC_BAND_DATA);
        Put16(record + 2, payload + 4);
        p += payload;
    };
    open();
    for (DWORD left = bytesPerLine; left > 0;) {
        DWORD n = std::min<DWORD>(left, 255);
        if (n < 8) {
            p[payload++] = static_cast<BYTE>(0x40 + 8 * n);
        } else {
            p[payload++] = static_cast<BYTE>(0xA0 + n / 8);
            p[payload++] = static_cast<BYTE>(0x80 + 8 * (n % 8));
        }
        p[payload++] = 0x00;
        left -= n;
    }
    for (DWORD row = 1; row < lines; ++row) {
        if (payload >= cap) {
            close(false);
            open();
        }
        p[payload++] = BANDCODE_SAME_ROW;
    }
    close(true);
    page->BandEnd = p;
    Put16(p, JOBREC_PAGE_END);
    Put16(p + 2, 4);
    p += 4;
    PageTrailerRecord trailer = {{JOBREC_PAGE_TRAILER, sizeof(PageTrailerRecord)}, 0, 0};
    std::memcpy(p, &trailer, sizeof(trailer));
    p += sizeof(trailer);
    page->PageEnd = p;
    return TRUE;
}

// Swaps a page's setup to the portrait layout of its turned raster.
void TurnSetup(BYTE* setup, DWORD newBytesPerLine, DWORD newLines)
{
    WORD width = SetupWidth(setup), length = SetupLength(setup);
    WORD left = Get16(setup + 26), top = Get16(setup + 28);
    Put16(setup + 30, newBytesPerLine);
    Put16(setup + 32, newLines);
    Put16(setup + 34, length);
    Put16(setup + 36, width);
    Put16(setup + 26, top);
    Put16(setup + 28, static_cast<DWORD>(static_cast<LONG>(width) - static_cast<LONG>(newLines) - left));
}

BOOL MakeBlankPage(PageObject* page, BYTE* at)
{
    BYTE* setup = page->PageSetup;
    if (SetupLength(setup) < SetupWidth(setup)) {
        DWORD lines = SetupLines(setup), bytesPerLine = SetupBytesPerLine(setup);
        DWORD newBytes = ((lines + 31) & ~31u) / 8, newLines = bytesPerLine * 8;
        if (newLines > 0xFFFF)
            return Fail(EMON_ERROR_BAD_DATA);
        TurnSetup(setup, newBytes, newLines);
        TakePaper(page);
    }
    DWORD bytesPerLine = SetupBytesPerLine(setup), lines = SetupLines(setup);
    if (bytesPerLine == 0 || lines == 0)
        return Fail(EMON_ERROR_BAD_DATA);
    return WriteBlankBands(page, at, bytesPerLine, lines);
}

// ---- Decoding ----

struct RangeSink {
    BYTE* Out;
    DWORD From, To;
    size_t At;
};

bool CopyRange(void* context, uint32_t, const uint8_t* row, uint32_t)
{
    auto* s = static_cast<RangeSink*>(context);
    DWORD n = s->To - s->From;
    std::memcpy(s->Out + s->At, row + s->From, n);
    s->At += n;
    return true;
}

BOOL DecodeStream(const PageObject* page, DWORD firstRow, DWORD rowCount, BYTE* rowBuffer, BandRowSink sink,
                  void* context)
{
    DWORD bytesPerLine = SetupBytesPerLine(page->PageSetup);
    if (bytesPerLine == 0 || !page->BandStart || !page->BandEnd)
        return Fail(EMON_ERROR_BAD_DATA);
    BandDecoder decoder;
    BandDecoderInit(&decoder, rowBuffer, bytesPerLine, firstRow, rowCount, sink, context);
    if (rowCount == 0)
        return TRUE;
    const BYTE* p = page->BandStart;
    while (p + 4 <= page->BandEnd) {
        WORD code = Get16(p), length = Get16(p + 2);
        if ((code & 0xF080) != 0xC080 || length < 4 || p + length > page->BandEnd)
            return Fail(EMON_ERROR_BAD_DATA);
        BandDecodeStatus status = BandDecoderFeed(&decoder, p + 4, length - 4u, nullptr);
        if (status == BAND_DECODE_DONE)
            return TRUE;
        if (status == BAND_DECODE_BAD)
            return Fail(EMON_ERROR_BAD_DATA);
        p += length;
    }
    return Fail(EMON_ERROR_BAD_DATA);
}

// ---- Encoding into a page's region ----

struct EncodeSink {
    PageObject* Page;
    DWORD BytesPerRow;
};

bool AppendBlock(void* context, const uint8_t* bytes, uint32_t length)
{
    auto* s = static_cast<EncodeSink*>(context);
    PageObject* page = s->Page;
    SIZE_T at = static_cast<SIZE_T>(page->BandEnd - page->Memory);
    if (!CommitPageRegion(page, at + s->BytesPerRow + 32612))
        return false;
    Put16(page->BandEnd, JOBREC_BAND_DATA);
    Put16(page->BandEnd + 2, length + 4);
    std::memcpy(page->BandEnd + 4, bytes, length);
    page->BandEnd += length + 4;
    return true;
}

// A new page object in a region of its own holding a copy of the page's
// records up to its band data; `reserve` bytes are reserved for it.
PageObject* StartCopy(PageEngine* engine, PageObject* page, SIZE_T reserve)
{
    SIZE_T prefix = static_cast<SIZE_T>(page->BandStart - page->Memory);
    reserve = std::max(reserve, PAGE_REGION_RESERVE);
    auto* region = static_cast<BYTE*>(
        AllocPageMemoryQueued(engine, nullptr, reserve, MEM_RESERVE, PAGE_READWRITE, reserve, page, nullptr));
    if (!region)
        return nullptr;
    PageObject* fresh = CreatePageObject(region, page->FirstPage);
    if (!fresh) {
        ReleasePageMemory(engine, region);
        return nullptr;
    }
    fresh->Reserved = reserve;
    if (!CommitPageRegion(fresh, prefix)) {
        FreePageObject(engine, fresh, TRUE);
        return nullptr;
    }
    std::memcpy(region, page->Memory, prefix);
    fresh->PageInfo = region + (page->PageInfo - page->Memory);
    fresh->PageSetup = region + (page->PageSetup - page->Memory);
    fresh->BandStart = fresh->BandEnd = region + prefix;
    fresh->PageCopies = page->PageCopies;
    fresh->PaperCode = page->PaperCode;
    fresh->ConversionMode = page->ConversionMode;
    return fresh;
}

// Appends the page end and trailer of `page` behind the copy's band data.
BOOL FinishCopy(PageObject* fresh, const PageObject* page)
{
    SIZE_T tail = static_cast<SIZE_T>(page->PageEnd - page->BandEnd);
    SIZE_T at = static_cast<SIZE_T>(fresh->BandEnd - fresh->Memory);
    if (!CommitPageRegion(fresh, at + tail))
        return FALSE;
    std::memcpy(fresh->BandEnd, page->BandEnd, tail);
    fresh->PageEnd = fresh->BandEnd + tail;
    TakePaper(fresh);
    return CountBandData(fresh);
}

// Moves only the memory and layout of `fresh` into the page's record: the
// record keeps its place in the list and the counters the engine thread
// may have changed meanwhile.
void ReplacePage(PageEngine* engine, PageObject* page, PageObject* fresh)
{
    EnterInstanceLock(engine);
    BYTE* old = page->Memory;
    page->Memory = fresh->Memory;
    page->Committed = fresh->Committed;
    page->Reserved = fresh->Reserved;
    page->PageInfo = fresh->PageInfo;
    page->PageSetup = fresh->PageSetup;
    page->BandStart = fresh->BandStart;
    page->BandEnd = fresh->BandEnd;
    page->PageEnd = fresh->PageEnd;
    page->BandBytes = fresh->BandBytes;
    page->PaperWidth = fresh->PaperWidth;
    page->PaperLength = fresh->PaperLength;
    page->ConversionMode = fresh->ConversionMode;
    fresh->Memory = nullptr;
    FreePageObject(engine, fresh, FALSE);
    ReleasePageMemory(engine, old);
    LeaveInstanceLock(engine);
}

// Turns 8 rows of 8 pixels: bytes r of `in` (row r in the top byte) give
// byte c of the result with column c of the rows, row 0 in the top bit.
inline uint64_t Transpose8(uint64_t x)
{
    uint64_t t;
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x = x ^ t ^ (t << 28);
    return x;
}

// Strip `in` (rows of `inStride` bytes, `rows` a multiple of 8) into
// output lines of `outStride` bytes: output line k is input column
// columns-1-k, its bit x input row x.
void TurnStrip(const BYTE* in, DWORD inStride, DWORD rows, DWORD columns, BYTE* out, DWORD outStride)
{
    const DWORD bytes = columns / 8;
    for (DWORD i0 = 0; i0 < rows; i0 += 8) {
        const BYTE* r0 = in + static_cast<size_t>(i0) * inStride;
        BYTE* o = out + i0 / 8;
        for (DWORD b = 0; b < bytes; ++b) {
            const BYTE* p = r0 + b;
            if ((b & 7) == 0 && b + 8 <= bytes) {
                // Eight tiles at once: white ones are skipped with one test.
                uint64_t any = 0;
                for (DWORD r = 0; r < 8; ++r) {
                    uint64_t v;
                    std::memcpy(&v, p + static_cast<size_t>(r) * inStride, sizeof(v));
                    any |= v;
                }
                if (any == 0) {
                    b += 7;
                    continue;
                }
            }
            uint64_t x = static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[inStride]) << 48 |
                         static_cast<uint64_t>(p[2 * inStride]) << 40 |
                         static_cast<uint64_t>(p[3 * inStride]) << 32 |
                         static_cast<uint64_t>(p[4 * inStride]) << 24 |
                         static_cast<uint64_t>(p[5 * inStride]) << 16 |
                         static_cast<uint64_t>(p[6 * inStride]) << 8 | static_cast<uint64_t>(p[7 * inStride]);
            if (x == 0) {
                // White tiles are the common case; the lines were zeroed.
                continue;
            }
            x = Transpose8(x);
            // Column c of this tile goes to output line columns-1-(8b+c).
            BYTE* line = o + static_cast<size_t>(columns - 1 - 8 * b) * outStride;
            for (int c = 0; c < 8; ++c)
                line[-static_cast<ptrdiff_t>(c) * outStride] = static_cast<BYTE>(x >> (56 - 8 * c));
        }
    }
}

// Pairwise OR of the bits of a byte: 8 pixels into 4.
struct HalfTable {
    BYTE Nibble[256];
    constexpr HalfTable() : Nibble{}
    {
        for (int v = 0; v < 256; ++v) {
            int n = 0;
            for (int k = 0; k < 4; ++k)
                if (v & (0xC0 >> (2 * k)))
                    n |= 0x8 >> k;
            Nibble[v] = static_cast<BYTE>(n);
        }
    }
};
constexpr HalfTable kHalf;

struct ConvertState {
    PageObject* Page;
    PageObject* Fresh;
    BYTE* Group;
    BYTE* Out;
    BYTE* Block;
    DWORD Mode;
    DWORD BytesPerLine, Lines, OutBytes;
    DWORD GroupLines, InGroup;
    bool Failed;
};

bool ConvertGroup(ConvertState* s, bool last)
{
    DWORD n = s->InGroup;
    const DWORD b = s->BytesPerLine;
    BYTE* g = s->Group;
    DWORD outLines;
    if (s->Mode == 17) {
        for (DWORD i = 0; i + 1 < n; i += 2) {
            BYTE* a = g + static_cast<size_t>(i) * b;
            BYTE* c = a + b;
            for (DWORD k = 0; k < b; ++k)
                a[k] = c[k] = static_cast<BYTE>(a[k] | c[k]);
        }
        outLines = n;
    } else {
        outLines = (n + 1) / 2;
        for (DWORD i = 0; i < outLines; ++i) {
            const BYTE* a = g + static_cast<size_t>(2 * i) * b;
            const BYTE* c = 2 * i + 1 < n ? a + b : nullptr;
            BYTE* o = s->Out + static_cast<size_t>(i) * s->OutBytes;
            for (DWORD k = 0; k < s->OutBytes; ++k) {
                DWORD j = 2 * k;
                BYTE v0 = j < b ? static_cast<BYTE>(a[j] | (c ? c[j] : 0)) : 0;
                BYTE v1 = j + 1 < b ? static_cast<BYTE>(a[j + 1] | (c ? c[j + 1] : 0)) : 0;
                o[k] = static_cast<BYTE>(kHalf.Nibble[v0] << 4 | kHalf.Nibble[v1]);
            }
        }
    }
    s->InGroup = 0;
    return EncodeRows(s->Fresh, s->Mode == 17 ? g : s->Out, s->Mode == 17 ? b : s->OutBytes, outLines, last,
                      s->Block) != FALSE;
}

bool CollectRow(void* context, uint32_t index, const uint8_t* row, uint32_t bytes)
{
    auto* s = static_cast<ConvertState*>(context);
    std::memcpy(s->Group + static_cast<size_t>(s->InGroup) * bytes, row, bytes);
    ++s->InGroup;
    bool last = index + 1 == s->Lines;
    if (s->InGroup == s->GroupLines || last) {
        if (!ConvertGroup(s, last)) {
            s->Failed = true;
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- Page objects ----

PageObject* CreatePageObject(BYTE* memory, DWORD firstPage)
{
    auto* page = static_cast<PageObject*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PageObject)));
    if (!page) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    page->Tag = PAGE_TAG;
    page->BasePage = page;
    page->FirstPage = firstPage;
    page->Memory = memory;
    return page;
}

void FreePageObject(PageEngine* engine, PageObject* page, BOOL withMemory)
{
    if (!page)
        return;
    if (withMemory && page->Memory)
        ReleasePageMemory(engine, page->Memory);
    HeapFree(GetProcessHeap(), 0, page);
}

BOOL CommitPageRegion(PageObject* page, SIZE_T bytes)
{
    if (bytes <= page->Committed)
        return TRUE;
    SIZE_T target = RoundUp4K(bytes);
    if (target > page->Reserved)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    SIZE_T from = page->Committed & ~(kPageSize - 1);
    if (!VirtualAlloc(page->Memory + from, target - from, MEM_COMMIT, PAGE_READWRITE))
        return FALSE;
    page->Committed = static_cast<DWORD>(target);
    return TRUE;
}

BOOL CountBandData(PageObject* page)
{
    DWORD total = 0;
    const BYTE* p = page->BandStart;
    while (p < page->BandEnd) {
        if (p + 4 > page->BandEnd)
            return Fail(EMON_ERROR_BAD_DATA);
        WORD code = Get16(p), length = Get16(p + 2);
        if ((code & 0xF080) != 0xC080 || length < 4 || p + length > page->BandEnd)
            return Fail(EMON_ERROR_BAD_DATA);
        total += length - 4u;
        p += length;
    }
    if (!page->PageEnd || page->PageEnd < page->BandEnd + 4 + sizeof(PageTrailerRecord) ||
        Get16(page->BandEnd) != JOBREC_PAGE_END)
        return Fail(EMON_ERROR_BAD_DATA);
    page->BandBytes = total;
    Put16(page->PageSetup + 4, total / 32768);
    return TRUE;
}

// ---- Parsing ----

BOOL ParsePage(PageEngine* engine, PageObject* page, DWORD size)
{
    BYTE* base = page ? page->Memory : nullptr;
    if (!base)
        return Fail(EMON_ERROR_BAD_DATA);
    QueryRegion(page, size);
    // The size is the caller's word: never read past what is committed.
    if (size > page->Committed)
        return Fail(EMON_ERROR_BAD_DATA);
    PageLayout layout;
    if (!CheckPage(base, size, &layout))
        return Fail(EMON_ERROR_BAD_DATA);

    page->PageInfo = base + layout.Info;
    page->PageSetup = base + layout.Setup;
    page->PageCopies = layout.Copies;
    BYTE* setup = page->PageSetup;
    page->ConversionMode = setup[17];
    LONG paperSize = static_cast<LONG>(Get32(page->PageInfo + offsetof(PageInfoRecord, PaperSize)));
    setup[8] = PaperEngineCode(static_cast<DWORD>(paperSize), FALSE);
    setup[9] = 0;
    if (engine && engine->Model) {
        engine->Model->PageSourceHook(setup);
        engine->Model->PageOptionHook(setup);
    }
    TakePaper(page);

    if (layout.BandsAt == 0) {
        Put32(page->PageInfo + offsetof(PageInfoRecord, BlankPage), 0);
        // The white page replaces the page end read here, so that the send
        // pass, which stops at the first page end, sends all of it.
        if (!MakeBlankPage(page, base + layout.PageEnd))
            return FALSE;
        return CountBandData(page);
    }
    size_t bandEnd, pageEnd;
    MergeBands(base, layout, &bandEnd, &pageEnd);
    page->BandStart = base + layout.BandsAt;
    page->BandEnd = base + bandEnd;
    page->PageEnd = base + pageEnd;
    if (!CountBandData(page))
        return FALSE;
    if (SetupLength(setup) < SetupWidth(setup))
        return RotatePage(engine, page);
    return TRUE;
}

// ---- Decoding and encoding ----

BOOL DecodeRows(const PageObject* page, DWORD firstRow, DWORD fromByte, DWORD toByte, DWORD rowCount, BYTE* out,
                BYTE* rowBuffer)
{
    if (!page || !page->PageSetup || fromByte > toByte || toByte > SetupBytesPerLine(page->PageSetup))
        return Fail(EMON_ERROR_BAD_DATA);
    RangeSink sink{out, fromByte, toByte, 0};
    return DecodeStream(page, firstRow, rowCount, rowBuffer, CopyRange, &sink);
}

BOOL EncodeRows(PageObject* page, const BYTE* rows, DWORD bytesPerRow, DWORD rowCount, BOOL lastOfPage,
                BYTE* blockBuffer)
{
    EncodeSink sink{page, bytesPerRow};
    uint32_t done = EncodeEngineBlocks(rows, bytesPerRow, rowCount, lastOfPage != FALSE, blockBuffer, AppendBlock,
                                       &sink);
    if (done != rowCount)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    return TRUE;
}

// ---- Turning ----

namespace {

// One decode pass: every 8 rows are turned straight into the output
// raster, which is fresh (zero) memory, so white tiles cost no writes.
struct TurnSink {
    BYTE* Rows;  // 8 rows of the input
    BYTE* Out;
    DWORD BytesPerLine, Columns, OutStride, Lines;
};

bool TurnRows(void* context, uint32_t index, const uint8_t* row, uint32_t bytes)
{
    auto* s = static_cast<TurnSink*>(context);
    std::memcpy(s->Rows + static_cast<size_t>(index % 8) * bytes, row, bytes);
    if (index % 8 == 7 || index + 1 == s->Lines) {
        for (DWORD k = index % 8 + 1; k < 8; ++k)
            std::memset(s->Rows + static_cast<size_t>(k) * bytes, 0, bytes);
        TurnStrip(s->Rows, bytes, 8, s->Columns, s->Out + index / 8, s->OutStride);
    }
    return true;
}

}  // namespace

BOOL RotatePage(PageEngine* engine, PageObject* page)
{
    BYTE* setup = page->PageSetup;
    const DWORD b = SetupBytesPerLine(setup), n = SetupLines(setup);
    const DWORD w = 8 * b;
    const DWORD d = (n + 31) & ~31u, db = d / 8;
    if (b == 0 || n == 0 || w > 0xFFFF)
        return Fail(EMON_ERROR_BAD_DATA);

    // The whole turned raster when memory allows; else strips of columns
    // with their input beside them, each strip decoding the page again.
    const SIZE_T whole = RoundUp4K(static_cast<SIZE_T>(w) * db);
    SIZE_T got = 0;
    auto* work = static_cast<BYTE*>(AllocPageMemoryQueued(engine, nullptr, whole, MEM_RESERVE | MEM_COMMIT,
                                                          PAGE_READWRITE, RoundUp4K(whole / 8), page, &got));
    if (!work)
        return FALSE;
    const bool onePass = got >= whole;
    DWORD f = onePass ? w : static_cast<DWORD>(std::min<SIZE_T>(got / 2 / db, w)) & ~7u;
    // The copy's raster code stays within the raster plus a little per row.
    SIZE_T bound = static_cast<SIZE_T>(page->BandStart - page->Memory) + BandRowCodeBound(db) * w + 65536;
    PageObject* fresh = f >= 8 ? StartCopy(engine, page, bound) : nullptr;
    auto* blocks = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, ENGINE_BLOCK_BUFFER_SIZE + 9 * b));
    BOOL ok = fresh && blocks;
    if (!fresh && f < 8)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    BYTE* rowBuffer = blocks ? blocks + ENGINE_BLOCK_BUFFER_SIZE : nullptr;
    BYTE* out = work;
    if (ok && onePass) {
        TurnSink sink{rowBuffer + b, out, b, w, db, n};
        ok = DecodeStream(page, 0, n, rowBuffer, TurnRows, &sink) && EncodeRows(fresh, out, db, w, TRUE, blocks);
    } else {
        BYTE* in = work + got / 2;
        for (DWORD c1 = w; ok && c1 > 0;) {
            DWORD c0 = c1 > f ? c1 - f : 0;
            DWORD columns = c1 - c0, stride = columns / 8;
            ok = DecodeRows(page, 0, c0 / 8, c1 / 8, n, in, rowBuffer);
            if (!ok)
                break;
            std::memset(in + static_cast<size_t>(n) * stride, 0, static_cast<size_t>(d - n) * stride);
            std::memset(out, 0, static_cast<size_t>(columns) * db);
            TurnStrip(in, stride, d, columns, out, db);
            ok = EncodeRows(fresh, out, db, columns, c0 == 0, blocks);
            c1 = c0;
        }
    }
    DWORD error = ok ? 0 : GetLastError();
    if (ok) {
        TurnSetup(fresh->PageSetup, db, w);
        ok = FinishCopy(fresh, page);
        error = ok ? 0 : GetLastError();
    }
    if (blocks)
        HeapFree(GetProcessHeap(), 0, blocks);
    ReleasePageMemory(engine, work);
    if (!ok) {
        FreePageObject(engine, fresh, TRUE);
        SetLastError(error ? error : EMON_ERROR_BAD_DATA);
        return FALSE;
    }
    ReplacePage(engine, page, fresh);
    return TRUE;
}

// ---- Conversions ----

BOOL ConvertPage(PageEngine* engine, PageObject* page)
{
    BYTE* setup = page->PageSetup;
    DWORD mode = page->ConversionMode;
    // Halving needs both directions above the base resolution.
    if (mode != 17 && !(mode == 1 && (setup[17] & 0x0F) >= 1 && (setup[17] >> 4) >= 1))
        return Fail(EMON_ERROR_UNSUPPORTED);
    ConvertState s = {};
    s.Page = page;
    s.Mode = mode;
    s.BytesPerLine = SetupBytesPerLine(setup);
    s.Lines = SetupLines(setup);
    s.OutBytes = ((s.BytesPerLine + 7) & ~7u) / 2;
    if (s.BytesPerLine == 0 || s.Lines == 0)
        return Fail(EMON_ERROR_BAD_DATA);

    SIZE_T want = RoundUp4K(static_cast<SIZE_T>(s.Lines) * s.BytesPerLine);
    SIZE_T got = 0;
    s.Group = static_cast<BYTE*>(AllocPageMemoryQueued(engine, nullptr, want, MEM_RESERVE | MEM_COMMIT,
                                                       PAGE_READWRITE, RoundUp4K(want / 16), page, &got));
    if (!s.Group)
        return FALSE;
    s.GroupLines = static_cast<DWORD>(std::min<SIZE_T>(got / s.BytesPerLine, s.Lines + 1)) & ~1u;
    SIZE_T bound = static_cast<SIZE_T>(page->BandStart - page->Memory) +
                   BandRowCodeBound(s.BytesPerLine) * s.Lines + 65536;
    s.Fresh = s.GroupLines >= 2 ? StartCopy(engine, page, bound) : nullptr;
    SIZE_T outBytes = mode == 17 ? 0 : static_cast<SIZE_T>(s.GroupLines / 2 + 1) * s.OutBytes;
    s.Block = static_cast<BYTE*>(
        HeapAlloc(GetProcessHeap(), 0, ENGINE_BLOCK_BUFFER_SIZE + s.BytesPerLine + outBytes));
    s.Out = s.Block ? s.Block + ENGINE_BLOCK_BUFFER_SIZE + s.BytesPerLine : nullptr;
    BOOL ok = s.Fresh && s.Block;
    if (ok)
        ok = DecodeStream(page, 0, s.Lines, s.Block + ENGINE_BLOCK_BUFFER_SIZE, CollectRow, &s) && !s.Failed;
    DWORD error = ok ? 0 : GetLastError();
    if (ok) {
        BYTE* fs = s.Fresh->PageSetup;
        if (mode == 17) {
            s.Fresh->ConversionMode = 1;
        } else {
            Put16(fs + 30, s.OutBytes);
            Put16(fs + 32, (s.Lines + 1) / 2);
            for (int field : {26, 28, 34, 36})
                Put16(fs + field, Get16(fs + field) / 2u);
            fs[17] = static_cast<BYTE>(fs[17] - 0x11);
            s.Fresh->ConversionMode = 0;
        }
        ok = FinishCopy(s.Fresh, page);
        error = ok ? 0 : GetLastError();
    }
    if (s.Block)
        HeapFree(GetProcessHeap(), 0, s.Block);
    ReleasePageMemory(engine, s.Group);
    if (!ok) {
        FreePageObject(engine, s.Fresh, TRUE);
        SetLastError(error ? error : EMON_ERROR_BAD_DATA);
        return FALSE;
    }
    ReplacePage(engine, page, s.Fresh);
    return TRUE;
}

// ---- The work thread's hand-over ----

void QueueConversion(PageEngine* engine, PageObject* page, DWORD workType)
{
    if (__atomic_load_n(&engine->WorkItem, __ATOMIC_ACQUIRE) != nullptr)
        return;  // asked again on the send pass's next turn
    page->WorkType = workType;
    page->WorkResult = FALSE;
    page->WorkError = 0;
    InterlockedExchange(&page->WorkState, PAGEWORK_QUEUED);
    __atomic_store_n(&engine->WorkItem, page, __ATOMIC_RELEASE);
    if (engine->WorkEvent)
        SetEvent(engine->WorkEvent);
}

void RunWorkItem(PageEngine* engine)
{
    PageObject* page = __atomic_load_n(&engine->WorkItem, __ATOMIC_ACQUIRE);
    if (!page)
        return;
    BOOL ok = FALSE;
    DWORD error = EMON_ERROR_UNSUPPORTED;
    if (page->WorkType == PAGEWORK_CONVERT) {
        ok = ConvertPage(engine, page);
        error = ok ? 0 : GetLastError();
    }
    page->WorkResult = ok;
    page->WorkError = error;
    InterlockedExchange(&page->WorkState, PAGEWORK_DONE);
    __atomic_store_n(&engine->WorkItem, static_cast<PageObject*>(nullptr), __ATOMIC_RELEASE);
    if (engine->EngineEvent)
        PulseEvent(engine->EngineEvent);
}
