// The engine manager's page parser on any page buffer from the language
// monitor: it must accept or refuse with its bad-data error, never touch
// memory outside the buffer's region, and leave an accepted page whose
// records the send pass can walk.
#include "band_code.h"
#include "page_pipeline.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// Turned and generated pages grow with the page-setup fields; keep the
// fuzzer's pages to what a sheet of the paper table can be.
bool Plausible(const uint8_t* data, size_t size)
{
    for (size_t at = 0; at + 38 <= size; ++at) {
        if (Get16(data + at) == 0xD0A0) {
            DWORD bytes = Get16(data + at + 30), lines = Get16(data + at + 32);
            if (static_cast<uint64_t>(bytes) * 8 * ((lines + 31) & ~31u) / 8 > 8u * 1024 * 1024)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024 || !Plausible(data, size))
        return 0;
    static CRITICAL_SECTION lock;
    static PageEngine engine;
    static bool ready = false;
    if (!ready) {
        InitializeCriticalSection(&lock);
        InitPageEngine(&engine);
        engine.Lock = &lock;
        engine.Model = FindModelRow(u"Orvel QUILLON JVQ-4170");
        ready = true;
    }
    // A region as the language monitor reserves it, the page at its base.
    const SIZE_T reserve = 6 * 1024 * 1024;
    auto* base = static_cast<BYTE*>(VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_READWRITE));
    if (!base)
        return 0;
    if (size)
        VirtualAlloc(base, size, MEM_COMMIT, PAGE_READWRITE);
    std::memcpy(base, data, size);
    PageObject* page = CreatePageObject(base, 1);
    if (ParsePage(&engine, page, static_cast<DWORD>(size))) {
        // Walk the records from the page setup to the page end as sending does.
        const BYTE* p = page->PageSetup;
        for (;;) {
            while (p + 2 <= page->PageEnd && p[0] == 0 && p[1] == 0)
                p += 2;
            if (p + 4 > page->PageEnd || Get16(p + 2) < 4 || p + Get16(p + 2) > page->PageEnd)
                std::abort();
            if (Get16(p) == 0xD0A2)
                break;
            // Merged records stay within PAGE_BAND_RECORD_MAX; the engine's
            // own blocks (turned and generated pages) within a block buffer.
            if ((Get16(p) & 0xF080) == 0xC080 && Get16(p + 2) > 4 + ENGINE_BLOCK_BUFFER_SIZE)
                std::abort();
            p += Get16(p + 2);
        }
        FreePageObject(&engine, page, TRUE);
    } else {
        if (GetLastError() != EMON_ERROR_BAD_DATA && GetLastError() != ERROR_NOT_ENOUGH_MEMORY)
            std::abort();
        FreePageObject(&engine, page, FALSE);
        VirtualFree(base, 0, MEM_RELEASE);
    }
    return 0;
}
