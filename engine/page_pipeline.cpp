// Page pipeline: parsing and re-blocking, blank pages, band data decoding
// and encoding, the 90-degree turn, the conversions and the work thread's
// hand-over.
#include "page_pipeline.h"

#include "band_code.h"
#include "job_stream.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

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

// The turn works on tiles of 64 input rows by one word of 64 columns
// (8 bytes of a row); a tile turns into 8 bytes of 64 output lines. The
// page is decoded once into the work buffer, which keeps only the blocks
// of 8 rows by one word that hold black; then the 64 output lines of one
// word column at a time are built in a small buffer and coded while they
// are in cache, straight into the copy's region. White tiles cost a test,
// white output lines an "A".
constexpr DWORD kTileRows = 64;

// Words are taken as they lie in memory (little-endian): pixel k of a
// word, counted from its first byte's top bit, is bit k ^ 7. A tile's row
// r goes to word r ^ 7, so that after a transpose word k ^ 7 is column k
// with row 0 in its first byte's top bit, as an output line wants it.
inline uint64_t Load64(const BYTE* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void Store64(BYTE* p, uint64_t v) { std::memcpy(p, &v, sizeof(v)); }

// Swaps the J by J blocks of a 64 by 64 square across its diagonal; bit p
// of word k is the square's cell (k, p); `M` selects the low J bits of
// every 2 J.
template <unsigned J, uint64_t M>
inline void SwapBlocks(uint64_t a[64])
{
    for (unsigned base = 0; base < 64; base += 2 * J) {
        for (unsigned k = base; k < base + J; ++k) {
            uint64_t t = ((a[k] >> J) ^ a[k + J]) & M;
            a[k + J] ^= t;
            a[k] ^= t << J;
        }
    }
}

// A tile of 8 blocks of 8 rows (null: white) into `a`, row r as word
// r ^ 7, then transposed: bit p of word k goes to bit k of word p.
void TransposeTilePlain(const BYTE* const blocks[8], uint64_t a[64])
{
    for (DWORD i = 0; i < 8; ++i)
        for (DWORD r = 0; r < 8; ++r)
            a[8 * i + (r ^ 7)] = blocks[i] ? Load64(blocks[i] + 8 * r) : 0;
    SwapBlocks<32, 0x00000000FFFFFFFFull>(a);
    SwapBlocks<16, 0x0000FFFF0000FFFFull>(a);
    SwapBlocks<8, 0x00FF00FF00FF00FFull>(a);
    SwapBlocks<4, 0x0F0F0F0F0F0F0F0Full>(a);
    SwapBlocks<2, 0x3333333333333333ull>(a);
    SwapBlocks<1, 0x5555555555555555ull>(a);
}

#if defined(__x86_64__)
// The same four words at a time: blocks of 4 words and more pair whole
// vectors, blocks of 2 and 1 pair lanes of one vector.
template <unsigned J, uint64_t M>
__attribute__((target("avx2"))) inline void SwapVectors(__m256i v[16])
{
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(M));
    constexpr unsigned kV = J / 4;
#pragma GCC unroll 16
    for (unsigned base = 0; base < 16; base += 2 * kV) {
#pragma GCC unroll 16
        for (unsigned k = base; k < base + kV; ++k) {
            __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(v[k], J), v[k + kV]), m);
            v[k + kV] = _mm256_xor_si256(v[k + kV], t);
            v[k] = _mm256_xor_si256(v[k], _mm256_slli_epi64(t, J));
        }
    }
}

template <unsigned J, uint64_t M>
__attribute__((target("avx2"))) inline __m256i SwapLanes(__m256i x)
{
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(M));
    // The partner lane: lanes 0,1 with 2,3 for J = 2; 0 with 1, 2 with 3 for J = 1.
    __m256i y = J == 2 ? _mm256_permute4x64_epi64(x, 0x4E) : _mm256_shuffle_epi32(x, 0x4E);
    __m256i low = _mm256_slli_epi64(_mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(x, J), y), m), J);
    __m256i high = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi64(y, J), x), m);
    return _mm256_xor_si256(x, _mm256_blend_epi32(low, high, J == 2 ? 0xF0 : 0xCC));
}

__attribute__((target("avx2"))) void TransposeTileAvx2(const BYTE* const blocks[8], uint64_t a[64])
{
    __m256i v[16];
    // Rows 7 to 4 of a block, then rows 3 to 0.
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        if (blocks[i]) {
            const auto* p = reinterpret_cast<const __m256i*>(blocks[i]);
            v[2 * i] = _mm256_permute4x64_epi64(_mm256_loadu_si256(p + 1), 0x1B);
            v[2 * i + 1] = _mm256_permute4x64_epi64(_mm256_loadu_si256(p), 0x1B);
        } else {
            v[2 * i] = v[2 * i + 1] = _mm256_setzero_si256();
        }
    }
    SwapVectors<32, 0x00000000FFFFFFFFull>(v);
    SwapVectors<16, 0x0000FFFF0000FFFFull>(v);
    SwapVectors<8, 0x00FF00FF00FF00FFull>(v);
    SwapVectors<4, 0x0F0F0F0F0F0F0F0Full>(v);
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        v[i] = SwapLanes<1, 0x5555555555555555ull>(SwapLanes<2, 0x3333333333333333ull>(v[i]));
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a) + i, v[i]);
}
#endif

inline void TransposeTile(const BYTE* const blocks[8], uint64_t a[64])
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        TransposeTileAvx2(blocks, a);
        return;
    }
#endif
    TransposeTilePlain(blocks, a);
}

// The decoded rows of one strip of word columns [First, First + Words),
// kept as blocks of 8 rows by one word (64 bytes) in the order they came.
// White blocks take no memory: fresh pages are dear, and most of a text
// page's work buffer is never touched.
constexpr DWORD kBlockRows = 8;
constexpr DWORD kPrefetchGroups = 2;

struct TurnInput {
    BYTE* Pool;          // the blocks that hold black
    uint32_t Blocks;
    DWORD First, Words;
    DWORD Lines;
    BYTE* Stage;         // the current 8 rows, 8 * Words bytes each
    uint64_t* Present;   // per row block, a bit per word: Masks words
    DWORD Masks;
    uint32_t* Next;      // per row block: one past its last block
    BYTE* Ink;           // tile (group, word) at [group * Words + word]
};

bool TakeTurnRow(void* context, uint32_t index, const uint8_t* row, uint32_t bytes)
{
    auto* s = static_cast<TurnInput*>(context);
    const DWORD stride = 8 * s->Words;
    BYTE* stage = s->Stage + static_cast<size_t>(index % kBlockRows) * stride;
    // The last word of a row whose width is no multiple of 8 is padded.
    const DWORD taken = std::min(stride, bytes - 8 * s->First);
    std::memcpy(stage, row + 8 * s->First, taken);
    std::memset(stage + taken, 0, stride - taken);
    if (index % kBlockRows != kBlockRows - 1 && index + 1 != s->Lines)
        return true;
    const DWORD filled = index % kBlockRows + 1;
    std::memset(s->Stage + static_cast<size_t>(filled) * stride, 0,
                static_cast<size_t>(kBlockRows - filled) * stride);
    const DWORD block = index / kBlockRows;
    uint64_t* present = s->Present + static_cast<size_t>(block) * s->Masks;
    BYTE* ink = s->Ink + static_cast<size_t>(index / kTileRows) * s->Words;
    auto keep = [&](DWORD q) {
        BYTE* to = s->Pool + static_cast<size_t>(s->Blocks) * kBlockRows * 8;
        for (DWORD r = 0; r < kBlockRows; ++r)
            std::memcpy(to + 8 * r, s->Stage + static_cast<size_t>(r) * stride + 8 * q, 8);
        ++s->Blocks;
        present[q / 64] |= 1ull << (q % 64);
        ink[q] = 1;
    };
    DWORD q = 0;
#if defined(__SSE2__)
    // Two words at a time: most blocks of a page are white.
    const __m128i zero = _mm_setzero_si128();
    for (; q + 2 <= s->Words; q += 2) {
        const BYTE* p = s->Stage + 8 * q;
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        for (DWORD r = 1; r < kBlockRows; ++r)
            v = _mm_or_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + static_cast<size_t>(r) * stride)));
        const int white = _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
        if (white == 0xFFFF)
            continue;
        if ((white & 0xFF) != 0xFF)
            keep(q);
        if ((white >> 8) != 0xFF)
            keep(q + 1);
    }
#endif
    for (; q < s->Words; ++q) {
        uint64_t any = 0;
        for (DWORD r = 0; r < kBlockRows; ++r)
            any |= Load64(s->Stage + static_cast<size_t>(r) * stride + 8 * q);
        if (any)
            keep(q);
    }
    s->Next[block] = s->Blocks;
    return true;
}

// The engine's band data blocks, coded straight into the copy's region:
// the same blocks EncodeEngineBlocks makes of all output lines in one call.
struct TurnCoder {
    PageObject* Page;
    BYTE* Block;          // payload of the open block, or null
    DWORD Length, Rows;   // of the open block
    DWORD Bytes;          // of an output line
    const BYTE* Above;    // the line before, null for the first
    bool SameIsA;         // a line equal to the one above codes as "A"
};

bool OpenBlock(TurnCoder* c)
{
    PageObject* page = c->Page;
    SIZE_T at = static_cast<SIZE_T>(page->BandEnd - page->Memory);
    if (!CommitPageRegion(page, at + 4 + ENGINE_BLOCK_BUFFER_SIZE + c->Bytes))
        return false;
    c->Block = page->BandEnd + 4;
    c->Length = 0;
    c->Rows = 0;
    return true;
}

void CloseBlock(TurnCoder* c, bool last)
{
    BYTE* b = c->Block;
    if (last) {
        if (!(c->Length & 1))
            b[c->Length++] = BANDCODE_NOP;
        b[c->Length++] = BANDCODE_END;
    } else if (c->Length & 1) {
        b[c->Length++] = BANDCODE_NOP;
    }
    PageObject* page = c->Page;
    Put16(page->BandEnd, JOBREC_BAND_DATA);
    Put16(page->BandEnd + 2, c->Length + 4);
    page->BandEnd += c->Length + 4;
    c->Block = nullptr;
}

// Codes `line`; a line that does not fit behind the block's others opens
// the next block. `line` must stay unchanged until the next line is coded.
bool CodeLine(TurnCoder* c, const BYTE* line)
{
    if (!c->Block && !OpenBlock(c))
        return false;
    size_t n = EncodeBandRow(line, c->Above, c->Bytes, c->Block + c->Length, ENGINE_BLOCK_LIMIT - c->Length);
    if (n == 0 && c->Rows > 0) {
        CloseBlock(c, false);
        if (!OpenBlock(c))
            return false;
        n = EncodeBandRow(line, c->Above, c->Bytes, c->Block, ENGINE_BLOCK_LIMIT);
    }
    if (n == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    c->Length += static_cast<DWORD>(n);
    ++c->Rows;
    c->Above = line;
    return true;
}

// Codes `count` lines equal to the one above as "A" each.
bool CodeSameLines(TurnCoder* c, DWORD count)
{
    while (count > 0) {
        if (c->Block && c->Length >= ENGINE_BLOCK_LIMIT)
            CloseBlock(c, false);
        if (!c->Block && !OpenBlock(c))
            return false;
        DWORD n = std::min(count, ENGINE_BLOCK_LIMIT - c->Length);
        std::memset(c->Block + c->Length, BANDCODE_SAME_ROW, n);
        c->Length += n;
        c->Rows += n;
        count -= n;
    }
    return true;
}

// The output lines of one word column: 64 lines (fewer for the top word
// of a row whose width is no multiple of 64) of 8 bytes per tile.
struct TurnTile {
    BYTE* Lines;      // kTileRows lines of Stride bytes
    DWORD Stride;     // 8 * groups
    BYTE* Dirty;      // per group: the buffer may hold black there
    BYTE* Previous;   // a copy of the last line coded
    BYTE* White;      // one white line
    bool PreviousWhite;
};

bool TurnWordColumn(TurnInput* in, TurnTile* tile, TurnCoder* coder, DWORD word, DWORD columns)
{
    const DWORD q = word - in->First;
    const DWORD groups = (in->Lines + kTileRows - 1) / kTileRows;
    // Column 64 * word + k becomes line top - k of the tile.
    const DWORD top = std::min<DWORD>(kTileRows - 1, columns - 1 - 64 * word);
    bool white = true;
    for (DWORD g = 0; g < groups && white; ++g)
        white = in->Ink[static_cast<size_t>(g) * in->Words + q] == 0;
    if (white) {
        // White lines above a white line are "A" each.
        DWORD same = top + 1;
        if (!tile->PreviousWhite || !coder->SameIsA) {
            if (!CodeLine(coder, tile->White))
                return false;
            --same;
        }
        if (coder->SameIsA) {
            if (!CodeSameLines(coder, same))
                return false;
        } else {
            for (; same > 0; --same)
                if (!CodeLine(coder, tile->White))
                    return false;
        }
        coder->Above = tile->White;
        tile->PreviousWhite = true;
        return true;
    }
    uint64_t a[kTileRows];
    for (DWORD g = 0; g < groups; ++g) {
        BYTE* to = tile->Lines + 8 * static_cast<size_t>(g);
        if (!in->Ink[static_cast<size_t>(g) * in->Words + q]) {
            if (tile->Dirty[g]) {
                for (DWORD k = 0; k < kTileRows; ++k)
                    Store64(to + static_cast<size_t>(k) * tile->Stride, 0);
                tile->Dirty[g] = 0;
            }
            continue;
        }
        // The word's blocks come last in each row block, as the turn goes
        // from the last word down. They lie far apart: ask for those of a
        // later group early.
        const DWORD blocks = (in->Lines + kBlockRows - 1) / kBlockRows;
        for (DWORD block = (g + kPrefetchGroups) * (kTileRows / kBlockRows), i = 0;
             i < kTileRows / kBlockRows && block < blocks; ++i, ++block)
            if ((in->Present[static_cast<size_t>(block) * in->Masks + q / 64] >> (q % 64)) & 1)
                __builtin_prefetch(in->Pool + static_cast<size_t>(in->Next[block] - 1) * kBlockRows * 8);
        const BYTE* from[kTileRows / kBlockRows];
        for (DWORD i = 0; i < kTileRows / kBlockRows; ++i) {
            const DWORD block = g * (kTileRows / kBlockRows) + i;
            from[i] = nullptr;
            if (block < blocks && (in->Present[static_cast<size_t>(block) * in->Masks + q / 64] >> (q % 64)) & 1)
                from[i] = in->Pool + static_cast<size_t>(--in->Next[block]) * kBlockRows * 8;
        }
        TransposeTile(from, a);
        for (DWORD k = 0; k <= top; ++k)
            Store64(to + static_cast<size_t>(top - k) * tile->Stride, a[k ^ 7]);
        tile->Dirty[g] = 1;
    }
    for (DWORD k = 0; k <= top; ++k)
        if (!CodeLine(coder, tile->Lines + static_cast<size_t>(k) * tile->Stride))
            return false;
    // The tile's lines are overwritten next: the coder keeps a copy.
    std::memcpy(tile->Previous, tile->Lines + static_cast<size_t>(top) * tile->Stride, coder->Bytes);
    coder->Above = tile->Previous;
    tile->PreviousWhite = false;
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
    const DWORD words = (b + 7) / 8, groups = (n + kTileRows - 1) / kTileRows;

    // All the decoded rows when memory allows; else strips of word columns,
    // each strip decoding the page again. The coded lines are the same.
    const DWORD blocks = (n + kBlockRows - 1) / kBlockRows, masks = (words + 63) / 64;
    const SIZE_T column = static_cast<SIZE_T>(blocks) * kBlockRows * 8;
    const SIZE_T whole = RoundUp4K(column * words);
    SIZE_T got = 0;
    auto* work = static_cast<BYTE*>(AllocPageMemoryQueued(engine, nullptr, whole, MEM_RESERVE | MEM_COMMIT,
                                                          PAGE_READWRITE,
                                                          std::max(RoundUp4K(whole / 8), RoundUp4K(column)), page,
                                                          &got));
    if (!work)
        return FALSE;
    const DWORD perStrip = static_cast<DWORD>(std::min<SIZE_T>(got / column, words));
    // The copy's raster code stays within the raster plus a little per row.
    SIZE_T bound = static_cast<SIZE_T>(page->BandStart - page->Memory) + BandRowCodeBound(db) * w + 65536;
    PageObject* fresh = perStrip > 0 ? StartCopy(engine, page, bound) : nullptr;
    const SIZE_T tileBytes = static_cast<SIZE_T>(kTileRows) * 8 * groups;
    const SIZE_T rowBytes = 8 * static_cast<SIZE_T>(words);
    const SIZE_T presentBytes = static_cast<SIZE_T>(blocks) * masks * sizeof(uint64_t);
    const SIZE_T inkBytes = static_cast<SIZE_T>(groups) * words;
    const SIZE_T scratch = tileBytes + 2 * static_cast<SIZE_T>(db) + groups + rowBytes * (kBlockRows + 1) +
                           presentBytes + blocks * sizeof(uint32_t) + inkBytes + 64;
    auto* heap = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, scratch));
    BOOL ok = fresh && heap;
    if (!fresh && perStrip == 0)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    if (ok) {
        BYTE* at = heap;
        auto take = [&](SIZE_T bytes) {
            BYTE* p = at;
            at += (bytes + 7) & ~static_cast<SIZE_T>(7);
            return p;
        };
        TurnTile tile = {};
        tile.Lines = take(tileBytes);
        tile.Stride = 8 * groups;
        tile.Previous = take(db);
        tile.White = take(db);
        tile.Dirty = take(groups);
        TurnInput input = {};
        input.Pool = work;
        input.Lines = n;
        input.Stage = take(rowBytes * kBlockRows);
        input.Present = reinterpret_cast<uint64_t*>(take(presentBytes));
        input.Next = reinterpret_cast<uint32_t*>(take(blocks * sizeof(uint32_t)));
        input.Ink = take(inkBytes);
        BYTE* rowBuffer = take(rowBytes);

        TurnCoder coder = {};
        coder.Page = fresh;
        coder.Bytes = db;
        BYTE probe[16];
        coder.SameIsA = EncodeBandRow(tile.White, tile.White, db, probe, sizeof(probe)) == 1 &&
                        probe[0] == BANDCODE_SAME_ROW;
        for (DWORD g1 = words; ok && g1 > 0;) {
            const DWORD g0 = g1 > perStrip ? g1 - perStrip : 0;
            input.First = g0;
            input.Words = g1 - g0;
            input.Masks = (input.Words + 63) / 64;
            input.Blocks = 0;
            std::memset(input.Present, 0, presentBytes);
            std::memset(input.Ink, 0, inkBytes);
            ok = DecodeStream(page, 0, n, rowBuffer, TakeTurnRow, &input);
            for (DWORD word = g1; ok && word-- > g0;)
                ok = TurnWordColumn(&input, &tile, &coder, word, w);
            g1 = g0;
        }
        // The page's last block ends with "B".
        if (ok && !coder.Block)
            ok = OpenBlock(&coder);
        if (ok)
            CloseBlock(&coder, true);
    }
    DWORD error = ok ? 0 : GetLastError();
    if (ok) {
        TurnSetup(fresh->PageSetup, db, w);
        ok = FinishCopy(fresh, page);
        error = ok ? 0 : GetLastError();
    }
    if (heap)
        HeapFree(GetProcessHeap(), 0, heap);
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
