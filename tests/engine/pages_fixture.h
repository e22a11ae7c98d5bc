// Shared by the page pipeline, status record and page sending tests: an
// engine's page part with its lock and events, and sheets written by the
// graphics driver's own job-stream writers into page buffers.
#pragma once

#include "band_code.h"
#include "job_stream.h"
#include "page_pipeline.h"
#include "test_machine.h"

#include <cstring>
#include <random>
#include <vector>

namespace pages_test {

// Events and waits need a machine; its clock runs 50 times faster.
struct TestEngine {
    vnx2::test::TestMachine Machine;
    PageEngine* Engine = nullptr;
    CRITICAL_SECTION Lock;

    TestEngine()
    {
        Engine = static_cast<PageEngine*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PageEngine)));
        InitPageEngine(Engine);
        InitializeCriticalSection(&Lock);
        Engine->Lock = &Lock;
        Engine->MemoryEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Engine->EngineEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Engine->NotifyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Engine->WorkEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Engine->Model = FindModelRow(u"Orvel QUILLON JVQ-4170");
    }
    ~TestEngine()
    {
        for (PageObject* p = Engine->PageList; p;) {
            PageObject* next = p->Next;
            FreePageObject(Engine, p, TRUE);
            p = next;
        }
        FreeStatusArea(Engine);
        if (Engine->LastSetup)
            HeapFree(GetProcessHeap(), 0, Engine->LastSetup);
        CloseHandle(Engine->MemoryEvent);
        CloseHandle(Engine->EngineEvent);
        CloseHandle(Engine->NotifyEvent);
        CloseHandle(Engine->WorkEvent);
        DeleteCriticalSection(&Lock);
        HeapFree(GetProcessHeap(), 0, Engine);
    }
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;
};

// A 1-bit raster of `bytesPerLine` by `lines`, with runs, repeated rows,
// 0x43 bytes and noise, so that every kind of code appears.
inline std::vector<BYTE> MakeRaster(DWORD bytesPerLine, DWORD lines, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<BYTE> r(static_cast<size_t>(bytesPerLine) * lines, 0);
    for (DWORD y = 0; y < lines; ++y) {
        BYTE* row = &r[static_cast<size_t>(y) * bytesPerLine];
        switch (rng() % 6) {
        case 0:
            break;  // white
        case 1:
            if (y > 0)
                std::memcpy(row, row - bytesPerLine, bytesPerLine);
            break;
        case 2:
            for (DWORD x = 0; x < bytesPerLine; ++x)
                row[x] = static_cast<BYTE>(rng());
            break;
        case 3: {
            DWORD a = rng() % bytesPerLine, b = a + rng() % (bytesPerLine - a);
            std::memset(row + a, rng() % 3 == 0 ? 0x43 : 0xFF, b - a);
            break;
        }
        default:
            if (y > 0)
                std::memcpy(row, row - bytesPerLine, bytesPerLine);
            for (int k = 0; k < 3; ++k)
                row[rng() % bytesPerLine] = static_cast<BYTE>(rng());
            break;
        }
    }
    return r;
}

// The writer's WritePrinter: appends to the vector behind the handle.
inline BOOL WINAPI CollectWrite(HANDLE printer, LPVOID bytes, DWORD length, LPDWORD written)
{
    auto* out = static_cast<std::vector<BYTE>*>(printer);
    out->insert(out->end(), static_cast<BYTE*>(bytes), static_cast<BYTE*>(bytes) + length);
    *written = length;
    return TRUE;
}

struct SheetLayout {
    SHORT Width = 4960, Length = 7016;        // paper, device dots
    SHORT PrintableWidth = 4720, PrintableLength = 6862;
    SHORT LeftOffset = 120, TopOffset = 100;
    LONG Resolution = 600;
    LONG PaperSize = 9;  // A4
    DWORD RepeatCount = 1;
    DWORD BlankPage = 0;
    DWORD BytesPerLine = 0, Lines = 0;  // override the writer's when not 0
    unsigned Seed = 1;
    const std::vector<BYTE>* Raster = nullptr;  // the rows to code; random ones from Seed when null
    DWORD CodedLines = 0;                       // code only the first rows when not 0
};

struct Sheet {
    std::vector<BYTE> Bytes;   // the page buffer's records
    std::vector<BYTE> Raster;  // BytesPerLine x Lines
    DWORD BytesPerLine = 0, Lines = 0;
};

// One sheet from PageInfoRecord to PageTrailerRecord through the driver's
// record writers, its raster in bands of 104 rows.
inline Sheet WriteSheet(const SheetLayout& layout)
{
    Sheet sheet;
    JobOutput out;
    InitJobOutput(&out, &sheet.Bytes, CollectWrite);
    PageInfoValues info = {layout.PaperSize, u"A4", 7};
    PageInfoRecord infoRecord;
    BuildPageInfoRecord(&infoRecord, &info);
    infoRecord.RepeatCount = layout.RepeatCount;
    infoRecord.BlankPage = layout.BlankPage;
    WriteJobRecord(&out, &infoRecord, sizeof(infoRecord));
    PageSetupValues setupValues = {layout.Width, layout.Length, layout.PrintableWidth, layout.PrintableLength,
                                   layout.LeftOffset, layout.TopOffset, FALSE, layout.Resolution, 31, 0, 0, 0};
    PageSetupRecord setup;
    BuildPageSetupRecord(&setup, &setupValues);
    if (layout.BytesPerLine)
        setup.BytesPerLine = static_cast<WORD>(layout.BytesPerLine);
    if (layout.Lines)
        setup.Lines = static_cast<WORD>(layout.Lines);
    sheet.BytesPerLine = setup.BytesPerLine;
    sheet.Lines = setup.Lines;
    WriteJobRecord(&out, &setup, sizeof(setup));
    if (layout.BlankPage) {
        PageEndRecord end = {{JOBREC_PAGE_END, 4}};
        StageOutput(&out, reinterpret_cast<BYTE*>(&end), sizeof(end));
        WritePageTrailer(&out, FALSE);
        return sheet;
    }
    WritePageStart(&out);
    sheet.Raster = layout.Raster ? *layout.Raster : MakeRaster(sheet.BytesPerLine, sheet.Lines, layout.Seed);
    std::vector<BYTE> buffer(BAND_COMPRESS_BUFFER_SIZE);
    const DWORD coded = layout.CodedLines ? layout.CodedLines : sheet.Lines;
    for (DWORD y = 0; y < coded; y += 104) {
        DWORD n = std::min<DWORD>(104, coded - y);
        CompressBand(&out, &sheet.Raster[static_cast<size_t>(y) * sheet.BytesPerLine], buffer.data(),
                     sheet.BytesPerLine, n);
    }
    WritePageEnd(&out);
    WritePageTrailer(&out, FALSE);
    return sheet;
}

// A page buffer as the language monitor gets it: a region of `reserve`
// bytes with the sheet committed and copied to its base.
struct PageBuffer {
    BYTE* Base = nullptr;
    DWORD Size = 0;

    PageBuffer(const std::vector<BYTE>& bytes, SIZE_T reserve = 6 * 1024 * 1024)
    {
        Size = static_cast<DWORD>(bytes.size());
        if (reserve < bytes.size())
            reserve = bytes.size();
        Base = static_cast<BYTE*>(VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_READWRITE));
        if (Base && !bytes.empty()) {
            VirtualAlloc(Base, bytes.size(), MEM_COMMIT, PAGE_READWRITE);
            std::memcpy(Base, bytes.data(), bytes.size());
        } else if (Base) {
            VirtualAlloc(Base, 4096, MEM_COMMIT, PAGE_READWRITE);
        }
    }
    // The engine owns the region after a successful parse.
    BYTE* Release()
    {
        BYTE* b = Base;
        Base = nullptr;
        return b;
    }
    ~PageBuffer()
    {
        if (Base)
            VirtualFree(Base, 0, MEM_RELEASE);
    }
};

inline WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// The band data payloads of a parsed page, one after the other, and the
// lengths of its records.
inline std::vector<BYTE> BandCode(const PageObject* page, std::vector<DWORD>* lengths = nullptr)
{
    std::vector<BYTE> code;
    for (const BYTE* p = page->BandStart; p < page->BandEnd; p += Get16(p + 2)) {
        if (lengths)
            lengths->push_back(Get16(p + 2));
        code.insert(code.end(), p + 4, p + Get16(p + 2));
    }
    return code;
}

// The raster of a parsed page decoded by the shared decoder.
inline std::vector<BYTE> DecodePage(const PageObject* page, bool* ok)
{
    DWORD b = Get16(page->PageSetup + 30), n = Get16(page->PageSetup + 32);
    std::vector<BYTE> code = BandCode(page);
    std::vector<BYTE> out(static_cast<size_t>(b) * n), row(b);
    *ok = DecodeSheet(code.data(), code.size(), b, 0, 0, b, n, row.data(), out.data(), nullptr);
    return out;
}

}  // namespace pages_test
