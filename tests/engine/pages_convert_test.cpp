// Conversions the printer asks for, the work thread's hand-over and the
// page memory queue.
#include "pages_fixture.h"

#include "kernel/memory/fault_injection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace pages_test;

namespace {

// The tests parse written sheets into pages, convert them in place and compare the decoded raster
// with simple reference versions, then exercise the single work slot and the queue for page
// memory. ParsedPage keeps ownership straight: until the parse succeeds the PageBuffer owns the
// region, and afterwards the page does. The page then becomes the engine's whole page list, from
// which the TestEngine destructor frees it, so a test calls this once per engine. Threads are used
// where a call has to wait for another or run apart from the test.
PageObject* ParsedPage(TestEngine& t, const Sheet& sheet)
{
    PageBuffer buffer(sheet.Bytes);
    PageObject* page = CreatePageObject(buffer.Base, 1);
    if (!ParsePage(t.Engine, page, buffer.Size)) {
        // FALSE, unlike the TRUE in the TestEngine destructor: the region still belongs to buffer,
        // whose destructor releases it.
        FreePageObject(t.Engine, page, FALSE);
        return nullptr;
    }
    // Without this the buffer's destructor would release memory that the page still uses.
    buffer.Release();
    t.Engine->PageList = page;
    return page;
}

// Both rows of a pair become the OR of the two. With an odd count the last row has no partner and
// stays as it is: of 301 rows, row 300 is copied unchanged.
std::vector<BYTE> MergeReference(const std::vector<BYTE>& in, DWORD b, DWORD n)
{
    std::vector<BYTE> out = in;
    for (DWORD y = 0; y + 1 < n; y += 2)
        for (DWORD x = 0; x < b; ++x)
            out[y * b + x] = out[(y + 1) * b + x] = static_cast<BYTE>(in[y * b + x] | in[(y + 1) * b + x]);
    return out;
}

// An output pixel is black when any pixel of its 2 x 2 source block is black. The output line may
// be wider than half the input: 13 bytes are 104 pixels, but 8 output bytes hold 64, so pixels 52
// to 63 have no source and stay white.
std::vector<BYTE> ReduceReference(const std::vector<BYTE>& in, DWORD b, DWORD n, DWORD ob)
{
    DWORD on = (n + 1) / 2;
    std::vector<BYTE> out(static_cast<size_t>(ob) * on, 0);
    // Positions outside the raster count as white, which covers the padding on the right and the
    // missing second row of an odd last pair.
    auto pixel = [&](DWORD x, DWORD y) {
        return y < n && x < 8 * b && (in[static_cast<size_t>(y) * b + x / 8] & (0x80 >> (x % 8)));
    };
    for (DWORD y = 0; y < on; ++y)
        for (DWORD x = 0; x < 8 * ob; ++x)
            if (pixel(2 * x, 2 * y) || pixel(2 * x + 1, 2 * y) || pixel(2 * x, 2 * y + 1) ||
                pixel(2 * x + 1, 2 * y + 1))
                out[static_cast<size_t>(y) * ob + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    return out;
}

// The seed comes from the size, so each size gets its own raster and the same one on every run; 64
// by 200 gives 64 * 31 + 200 = 2184.
SheetLayout Layout(DWORD bytesPerLine, DWORD lines)
{
    SheetLayout s;
    s.Width = 1200;
    s.Length = 1600;
    s.PrintableWidth = 1000;
    s.PrintableLength = 1400;
    s.BytesPerLine = bytesPerLine;
    s.Lines = lines;
    s.Seed = bytesPerLine * 31 + lines;
    return s;
}

}  // namespace

TEST(PagesConvert, LinePairMergeAndHalfResolutionMatchTheirReferences)
{
    struct Row {
        const char* Name;
        DWORD BytesPerLine, Lines;
    };
    const Row rows[] = {
        {"even lines", 128, 400}, {"odd lines", 64, 301}, {"a line length not a multiple of 4", 13, 90},
        {"one line", 8, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TestEngine t;
        Sheet sheet = WriteSheet(Layout(row.BytesPerLine, row.Lines));
        PageObject* page = ParsedPage(t, sheet);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->ConversionMode, 0x11);
        // Read before converting, because the conversion to half resolution rewrites these fields
        // in place.
        const WORD width = Get16(page->PageSetup + 34), length = Get16(page->PageSetup + 36);
        const WORD left = Get16(page->PageSetup + 26), top = Get16(page->PageSetup + 28);

        // Mode 17: line pairs merged, the resolution kept.
        ASSERT_TRUE(ConvertPage(t.Engine, page)) << std::hex << GetLastError();
        EXPECT_EQ(page->ConversionMode, 1);
        EXPECT_EQ(page->PageSetup[17], 0x11);
        EXPECT_EQ(t.Engine->PageList, page);  // the record keeps its place
        bool ok = false;
        std::vector<BYTE> merged = MergeReference(sheet.Raster, row.BytesPerLine, row.Lines);
        EXPECT_EQ(DecodePage(page, &ok), merged);
        EXPECT_TRUE(ok);

        // Mode 1: halved in both directions.
        ASSERT_TRUE(ConvertPage(t.Engine, page)) << std::hex << GetLastError();
        // The input line is rounded up to a multiple of 8 before halving, so 13 bytes become 16
        // and then 8, while 128 simply become 64.
        const DWORD ob = ((row.BytesPerLine + 7) & ~7u) / 2;
        EXPECT_EQ(page->ConversionMode, 0);
        EXPECT_EQ(page->PageSetup[17], 0);
        EXPECT_EQ(Get16(page->PageSetup + 30), ob);
        EXPECT_EQ(Get16(page->PageSetup + 32), (row.Lines + 1) / 2);
        EXPECT_EQ(Get16(page->PageSetup + 34), width / 2);
        EXPECT_EQ(Get16(page->PageSetup + 36), length / 2);
        EXPECT_EQ(Get16(page->PageSetup + 26), left / 2);
        EXPECT_EQ(Get16(page->PageSetup + 28), top / 2);
        EXPECT_EQ(page->PaperWidth, width / 2);
        // Whole units of 32768 bytes, rounded down.
        EXPECT_EQ(Get16(page->PageSetup + 4), page->BandBytes / 32768);
        // The reference starts from the merged raster and not from the sheet's, since the page
        // already went through the merge.
        EXPECT_EQ(DecodePage(page, &ok), ReduceReference(merged, row.BytesPerLine, row.Lines, ob));
        EXPECT_TRUE(ok);

        // Mode 0: nothing more to convert; the page stays as it is.
        std::vector<BYTE> before(page->Memory, page->PageEnd);
        SetLastError(0);
        EXPECT_FALSE(ConvertPage(t.Engine, page));
        EXPECT_EQ(GetLastError(), EMON_ERROR_UNSUPPORTED);
        EXPECT_EQ(std::vector<BYTE>(page->Memory, page->PageEnd), before);
    }
}

TEST(PagesConvert, WorkThreadConvertsAQueuedPageAndAnswersOnTheEngineEvent)
{
    TestEngine t;
    Sheet sheet = WriteSheet(Layout(64, 200));
    PageObject* page = ParsedPage(t, sheet);
    ASSERT_NE(page, nullptr);
    // Set to values that a page does not get by itself, so that a conversion which rebuilt the
    // whole record would be noticed.
    page->PageCopies = 2;
    page->FirstPage = 7;

    QueueConversion(t.Engine, page, PAGEWORK_CONVERT);
    EXPECT_EQ(page->WorkState, PAGEWORK_QUEUED);
    // A time-out of 0 only tests the event: it must already be set when QueueConversion returns.
    EXPECT_EQ(WaitForSingleObject(t.Engine->WorkEvent, 0), WAIT_OBJECT_0);

    // A second page while the first is held stays unqueued.
    PageObject other = {};
    // The engine holds one work item at a time, so this request is dropped without touching the
    // page.
    QueueConversion(t.Engine, &other, PAGEWORK_CONVERT);
    EXPECT_EQ(other.WorkState, PAGEWORK_NONE);

    std::thread work([&] { RunWorkItem(t.Engine); });
    work.join();
    EXPECT_EQ(page->WorkState, PAGEWORK_DONE);
    EXPECT_TRUE(page->WorkResult);
    // The slot is free again, which lets the same page be queued a second time below.
    EXPECT_EQ(t.Engine->WorkItem, nullptr);
    // Counters the engine thread owns are not touched by the replace.
    EXPECT_EQ(page->PageCopies, 2u);
    EXPECT_EQ(page->FirstPage, 7u);

    // A mode-0 page: the result and its error are stored, nothing thrown away.
    page->ConversionMode = 0;
    QueueConversion(t.Engine, page, PAGEWORK_CONVERT);
    RunWorkItem(t.Engine);
    EXPECT_FALSE(page->WorkResult);
    EXPECT_EQ(page->WorkError, EMON_ERROR_UNSUPPORTED);
}

TEST(PagesMemory, AllocationsAreServedInPageOrderBeforeThoseWithoutOwner)
{
    TestEngine t;
    PageEngine* e = t.Engine;
    // A waiter of page 3 holds the head of the ring.
    PageMemoryWaiter head = {&e->WaiterRing, &e->WaiterRing, nullptr, 3};
    EnterInstanceLock(e);
    e->WaiterRing.Next = e->WaiterRing.Prev = &head;
    LeaveInstanceLock(e);

    PageObject page5 = {};
    page5.FirstPage = 5;
    std::atomic<int> order{0};
    int ownedAt = 0, freeAt = 0;
    LPVOID owned = nullptr, unowned = nullptr;
    std::thread a([&] {
        unowned = AllocPageMemoryQueued(e, nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE, 8192, nullptr,
                                        nullptr);
        freeAt = ++order;
    });
    // The request without an owner must be in the ring before the one for page 5 starts; only then
    // does the order show sorting and not mere arrival. The exchange of 0 for 0 is an atomic read.
    while (InterlockedCompareExchange(&e->MemoryWaiters, 0, 0) < 1)
        Sleep(1);
    std::thread b([&] {
        owned = AllocPageMemoryQueued(e, nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE, 8192, &page5,
                                      nullptr);
        ownedAt = ++order;
    });
    while (InterlockedCompareExchange(&e->MemoryWaiters, 0, 0) < 2)
        Sleep(1);
    EnterInstanceLock(e);
    EXPECT_EQ(e->WaiterRing.Next, &head);
    EXPECT_EQ(e->WaiterRing.Next->Next->Key, 5u);
    EXPECT_EQ(e->WaiterRing.Next->Next->Next->Key, PAGE_WAITER_NO_OWNER);
    // Taken out under the lock, and before head goes out of scope. The pulse afterwards makes the
    // waiting threads look at the ring again.
    head.Prev->Next = head.Next;
    head.Next->Prev = head.Prev;
    LeaveInstanceLock(e);
    PulseEvent(e->MemoryEvent);
    a.join();
    b.join();
    // Who returns first after both are served is the scheduler's choice;
    // the ring above is the order of service.
    EXPECT_NE(ownedAt, 0);
    EXPECT_NE(freeAt, 0);
    EXPECT_NE(owned, nullptr);
    EXPECT_NE(unowned, nullptr);
    EXPECT_TRUE(ReleasePageMemory(e, owned));
    EXPECT_TRUE(ReleasePageMemory(e, unowned));
    EXPECT_EQ(e->WaiterRing.Next, &e->WaiterRing);
}

TEST(PagesMemory, ShortMemoryShrinksTowardsTheMinimum)
{
    TestEngine t;
    SIZE_T got = 0;
    // The first commit fails, so the full 64 KB cannot be had and a smaller size has to be tried.
    vnx2::kernel::fail_nth_allocation(vnx2::kernel::AllocationKind::VirtualCommit, 1);
    LPVOID p = AllocPageMemoryQueued(t.Engine, nullptr, 64 * 1024, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE,
                                     16 * 1024, nullptr, &got);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(got, 48u * 1024);  // three quarters of the size
    ReleasePageMemory(t.Engine, p);

    // 4 KB above the minimum: one page less.
    vnx2::kernel::fail_nth_allocation(vnx2::kernel::AllocationKind::VirtualCommit, 1);
    // 20 KB and one byte take six pages of 4 KB. Three quarters of that would be 18 KB, below the
    // minimum of 20 KB, so five pages are the result.
    p = AllocPageMemoryQueued(t.Engine, nullptr, 20 * 1024 + 1, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE,
                              20 * 1024, nullptr, &got);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(got, 20u * 1024);
    ReleasePageMemory(t.Engine, p);
}

TEST(PagesMemory, NoShrinkingLeftShowsInsufficientMemoryUntilServed)
{
    TestEngine t;
    PageEngine* e = t.Engine;
    vnx2::kernel::fail_nth_allocation(vnx2::kernel::AllocationKind::VirtualCommit, 1);
    LPVOID p = nullptr;
    std::thread a([&] { p = EMON_AllocPageMemory(e, nullptr, 64 * 1024, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); });
    // No page is queued that printing could free: the bit is set.
    bool seen = false;
    // The status is changed by the other thread, so it is read under the lock. The number of tries
    // is bounded, so a bit that never appears ends as a failed check.
    for (int i = 0; i < 2000 && !seen; ++i) {
        EnterInstanceLock(e);
        seen = (e->PrinterStatus & PSTAT_INSUFFICIENTMEMORY) != 0;
        LeaveInstanceLock(e);
        if (!seen)
            Sleep(1);
    }
    EXPECT_TRUE(seen);
    // The waiting thread tries again after the pulse, and this time the commit succeeds because
    // only the first one was made to fail.
    PulseEvent(e->MemoryEvent);
    a.join();
    EXPECT_NE(p, nullptr);
    EXPECT_FALSE(e->PrinterStatus & PSTAT_INSUFFICIENTMEMORY);
    EXPECT_TRUE(EMON_FreePageMemory(e, p, 0, MEM_RELEASE));
}

TEST(PagesMemory, EntriesRefuseBadHandlesAndStoppingJobs)
{
    TestEngine t;
    SetLastError(0);
    EXPECT_EQ(EMON_AllocPageMemory(nullptr, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Zeroed and never passed to InitPageEngine, so it is readable memory that is not a valid
    // engine.
    PageEngine untagged = {};
    EXPECT_FALSE(EMON_FreePageMemory(&untagged, nullptr, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Each bit is set alone, so either one must be enough to refuse the allocation.
    for (DWORD bit : {JSTAT_STOPPING, JSTAT_JOBDONE}) {
        t.Engine->JobStatus = bit;
        EXPECT_EQ(EMON_AllocPageMemory(t.Engine, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
        EXPECT_EQ(GetLastError(), EMON_ERROR_JOB_STOPPING);
    }
    t.Engine->JobStatus = 0;
    // An address that the engine never handed out. Only the presence of an error is checked, not
    // which one.
    EXPECT_FALSE(EMON_FreePageMemory(t.Engine, reinterpret_cast<LPVOID>(0x10000), 0, MEM_RELEASE));
    EXPECT_NE(GetLastError(), 0u);
}
