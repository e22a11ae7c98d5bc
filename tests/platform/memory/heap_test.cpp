// Conformance of the heap functions: sizes, zero-filling, reallocation,
// pointers that are not the heap's, fixed-size heaps, destruction, locking.
#include <windows.h>

#include <gtest/gtest.h>

#include "behaviour_table.h"

#include <malloc.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Checks the Win32 heap calls for allocation, reallocation, misuse, size limits, destruction and
// locking. Tables of cases drive the parameterized tests, which mostly run on a heap supplied by
// TestHeap, and that class destroys the heaps it created when the test ends. Blocks are filled
// with a known byte so that lost or unzeroed contents show. Tests about creating, destroying or
// listing heaps work on raw handles instead. The table tests clear the last error before the call
// under test, so that a stale code cannot satisfy a check.
bool aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// Stops at the first mismatch. An empty range has none and passes, which the reallocation to zero
// bytes relies on.
bool all_bytes(const void* p, size_t size, unsigned char value)
{
    auto* bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

// Leaves freed, dirty memory of the size behind, so that a block that is not
// zeroed by the heap would likely show it.
void dirty_memory(size_t size)
{
    for (int i = 0; i < 4; ++i) {
        // malloc(0) may return null, so a size of 0 asks for 1 byte; memset then writes nothing.
        void* p = std::malloc(size ? size : 1);
        std::memset(p, 0xAB, size);
        std::free(p);
    }
}

// Process borrows the process heap; the others create one, growable or limited to 64 KB or 8 MB.
enum class HeapKind { Process, Growable, Fixed64K, Fixed8M };

// Owns a heap for one test.
class TestHeap {
public:
    explicit TestHeap(HeapKind kind)
    {
        // The process heap returns early and leaves owned_ false, so the destructor does not try
        // to destroy it. HeapCreate with a maximum of 0 makes a growable heap, any other maximum a
        // fixed-size one.
        switch (kind) {
        case HeapKind::Process:
            handle_ = GetProcessHeap();
            return;
        case HeapKind::Growable:
            handle_ = HeapCreate(0, 0, 0);
            break;
        case HeapKind::Fixed64K:
            handle_ = HeapCreate(0, 0, 64 * 1024);
            break;
        case HeapKind::Fixed8M:
            handle_ = HeapCreate(0, 0, 8 * 1024 * 1024);
            break;
        }
        owned_ = true;
    }
    // In a created heap, blocks that a test left behind after a failed ASSERT go with the heap.
    ~TestHeap()
    {
        if (owned_)
            HeapDestroy(handle_);
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
    bool owned_ = false;
};

struct AllocCase {
    const char* behaviour;
    // The 8 MB heap is asked for 2 MB, well within its total, so that refusal has to come from a
    // cap on single blocks. The 64 KB heap is asked for one byte more than its whole size.
    HeapKind heap;
    DWORD flags;
    SIZE_T size;
    bool succeeds;
};
VNX2_BEHAVIOUR_ROW(AllocCase)

const AllocCase kAllocCases[] = {
    {"HEAP_ZERO_MEMORY zeroes a block of the process heap", HeapKind::Process, HEAP_ZERO_MEMORY, 1000, true},
    {"HEAP_ZERO_MEMORY zeroes a block of several megabytes", HeapKind::Growable, HEAP_ZERO_MEMORY, 3 << 20, true},
    {"HeapSize is the exact size asked for, not a rounded one", HeapKind::Growable, 0, 13, true},
    {"A zero-byte request gives a valid block of size 0", HeapKind::Growable, 0, 0, true},
    {"HEAP_NO_SERIALIZE is accepted", HeapKind::Growable, HEAP_NO_SERIALIZE | HEAP_ZERO_MEMORY, 64, true},
    {"A fixed-size heap serves a block within its maximum", HeapKind::Fixed64K, HEAP_ZERO_MEMORY, 32 * 1024, true},
    {"A fixed-size heap refuses a block beyond its maximum", HeapKind::Fixed64K, 0, 64 * 1024 + 1, false},
    {"A fixed-size heap refuses a block beyond its largest block size", HeapKind::Fixed8M, 0, 2 << 20, false},
    {"A request larger than any heap can serve fails", HeapKind::Process, 0, SIZE_T(1) << 62, false},
    {"HEAP_GENERATE_EXCEPTIONS gives NULL rather than an exception", HeapKind::Growable, HEAP_GENERATE_EXCEPTIONS,
     ~SIZE_T(0), false},
};

class HeapAllocTest : public testing::TestWithParam<AllocCase> {};

// Takes one row through allocation, size, zero check, full write, validation and free. The zero
// check has to come before the write.
TEST_P(HeapAllocTest, Behaves)
{
    const AllocCase& c = GetParam();
    TestHeap heap(c.heap);
    ASSERT_NE(heap.get(), nullptr);
    // Failing rows ask for as much as ~SIZE_T(0) bytes, for which malloc would return null and the
    // fill would write through it.
    if (c.succeeds)
        dirty_memory(c.size);
    SetLastError(0);
    void* p = HeapAlloc(heap.get(), c.flags, c.size);
    if (!c.succeeds) {
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
        return;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned16(p));
    EXPECT_EQ(HeapSize(heap.get(), 0, p), c.size);
    if (c.flags & HEAP_ZERO_MEMORY) {
        EXPECT_TRUE(all_bytes(p, c.size, 0));
    }
    std::memset(p, 0x5A, c.size);  // the whole block is writable
    EXPECT_TRUE(HeapValidate(heap.get(), 0, p));
    EXPECT_TRUE(HeapFree(heap.get(), 0, p));
}

INSTANTIATE_TEST_SUITE_P(Table, HeapAllocTest, testing::ValuesIn(kAllocCases),
                         vnx2::test::BehaviourName());

// Tries sizes 0 to 299 and keeps the blocks until the end, so they lie at 300 different addresses
// rather than in one reused spot.
TEST(HeapAlloc, EveryBlockIsSixteenByteAligned)
{
    TestHeap heap(HeapKind::Growable);
    std::vector<void*> blocks;
    for (SIZE_T size = 0; size < 300; ++size) {
        void* p = HeapAlloc(heap.get(), 0, size);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned16(p)) << "size " << size;
        EXPECT_EQ(HeapSize(heap.get(), 0, p), size);
        blocks.push_back(p);
    }
    for (void* p : blocks)
        EXPECT_TRUE(HeapFree(heap.get(), 0, p));
}

// ---- HeapReAlloc ----------------------------------------------------------

struct ReallocCase {
    const char* behaviour;
    SIZE_T initial;
    SIZE_T shrink_first;  // 0: no shrinking step before the call under test
    SIZE_T size;
    DWORD flags;
    bool succeeds;
    // Checked only when the call succeeds; false means the block may move, not that it must.
    bool stays_in_place;
};
VNX2_BEHAVIOUR_ROW(ReallocCase)

const ReallocCase kReallocCases[] = {
    {"Growing with HEAP_ZERO_MEMORY zeroes only the new bytes", 100, 0, 5000, HEAP_ZERO_MEMORY, true, false},
    {"Growing keeps the old contents", 100, 0, 100000, 0, true, false},
    {"Shrinking keeps the block in place", 5000, 0, 100, 0, true, true},
    {"HEAP_REALLOC_IN_PLACE_ONLY shrinks in place", 5000, 0, 10, HEAP_REALLOC_IN_PLACE_ONLY, true, true},
    {"HEAP_REALLOC_IN_PLACE_ONLY fails when the block would have to move", 16, 0, 1 << 20,
     HEAP_REALLOC_IN_PLACE_ONLY, false, true},
    {"Growing back after a shrink zeroes the regained bytes with HEAP_ZERO_MEMORY", 100, 10, 100,
     HEAP_ZERO_MEMORY | HEAP_REALLOC_IN_PLACE_ONLY, true, true},
    {"Reallocating to zero bytes gives a block of size 0", 100, 0, 0, 0, true, true},
};

class HeapReAllocTest : public testing::TestWithParam<ReallocCase> {};

// Fills the block with 0xC3, optionally shrinks it, then makes the call under test. kept holds the
// block's size just before that call, which is what a refusal must leave unchanged.
TEST_P(HeapReAllocTest, Behaves)
{
    const ReallocCase& c = GetParam();
    TestHeap heap(HeapKind::Growable);
    auto* p = static_cast<unsigned char*>(HeapAlloc(heap.get(), 0, c.initial));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xC3, c.initial);
    SIZE_T kept = c.initial;
    if (c.shrink_first) {
        // In the row that goes 100, 10, 100, the bytes from 10 on may still hold 0xC3 after this
        // step, which gives the later zero check something to catch.
        ASSERT_EQ(HeapReAlloc(heap.get(), 0, p, c.shrink_first), p);
        kept = c.shrink_first;
    }

    SetLastError(0);
    auto* q = static_cast<unsigned char*>(HeapReAlloc(heap.get(), c.flags, p, c.size));
    if (!c.succeeds) {
        EXPECT_EQ(q, nullptr);
        EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
        EXPECT_EQ(HeapSize(heap.get(), 0, p), kept);  // the block is as it was
        EXPECT_TRUE(all_bytes(p, kept, 0xC3));
        EXPECT_TRUE(HeapFree(heap.get(), 0, p));
        return;
    }
    ASSERT_NE(q, nullptr);
    if (c.stays_in_place) {
        EXPECT_EQ(q, p);
    }
    EXPECT_TRUE(aligned16(q));
    EXPECT_EQ(HeapSize(heap.get(), 0, q), c.size);
    // Growing 100 to 5000 preserves 100 bytes and must zero 4900. Growing back from 10 to 100
    // preserves 10 and must zero 90, though those bytes belonged to the block before.
    SIZE_T preserved = std::min(kept, c.size);
    EXPECT_TRUE(all_bytes(q, preserved, 0xC3));
    if ((c.flags & HEAP_ZERO_MEMORY) && c.size > preserved) {
        EXPECT_TRUE(all_bytes(q + preserved, c.size - preserved, 0));
    }
    if (q != p) {
        EXPECT_FALSE(HeapValidate(heap.get(), 0, p));  // the old block is gone
    EXPECT_TRUE(HeapFree(heap.get(), 0, q));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeapReAllocTest, testing::ValuesIn(kReallocCases),
                         vnx2::test::BehaviourName());

// ---- Pointers and handles that are not the heap's ---------------------------

enum class BadPointer { Null, Stack, Interior, Freed, OtherHeaps };

struct BadPointerCase {
    const char* behaviour;
    BadPointer pointer;
    std::function<void(HANDLE heap, void* p)> check;
};
VNX2_BEHAVIOUR_ROW(BadPointerCase)

const BadPointerCase kBadPointerCases[] = {
    {"HeapFree of NULL succeeds", BadPointer::Null, [](HANDLE h, void* p) { EXPECT_TRUE(HeapFree(h, 0, p)); }},
    {"HeapFree of a stack address fails with ERROR_INVALID_PARAMETER", BadPointer::Stack,
     [](HANDLE h, void* p) {
         EXPECT_FALSE(HeapFree(h, 0, p));
         EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
     }},
    {"HeapFree of a pointer into a block fails with ERROR_INVALID_PARAMETER", BadPointer::Interior,
     [](HANDLE h, void* p) {
         EXPECT_FALSE(HeapFree(h, 0, p));
         EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
     }},
    {"HeapFree of a freed block fails with ERROR_INVALID_PARAMETER", BadPointer::Freed,
     [](HANDLE h, void* p) {
         EXPECT_FALSE(HeapFree(h, 0, p));
         EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
     }},
    {"HeapFree of another heap's block fails with ERROR_INVALID_PARAMETER", BadPointer::OtherHeaps,
     [](HANDLE h, void* p) {
         EXPECT_FALSE(HeapFree(h, 0, p));
         EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
     }},
    {"HeapReAlloc of NULL fails", BadPointer::Null, [](HANDLE h, void* p) { EXPECT_EQ(HeapReAlloc(h, 0, p, 10), nullptr); }},
    {"HeapReAlloc of another heap's block fails with ERROR_INVALID_PARAMETER", BadPointer::OtherHeaps,
     [](HANDLE h, void* p) {
         EXPECT_EQ(HeapReAlloc(h, 0, p, 10), nullptr);
         EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
     }},
    {"HeapReAlloc of a freed block fails", BadPointer::Freed,
     [](HANDLE h, void* p) { EXPECT_EQ(HeapReAlloc(h, 0, p, 10), nullptr); }},
    {"HeapSize of a pointer into a block is (SIZE_T)-1", BadPointer::Interior,
     [](HANDLE h, void* p) { EXPECT_EQ(HeapSize(h, 0, p), ~SIZE_T(0)); }},
    {"HeapSize of a stack address is (SIZE_T)-1", BadPointer::Stack,
     [](HANDLE h, void* p) { EXPECT_EQ(HeapSize(h, 0, p), ~SIZE_T(0)); }},
    {"HeapValidate of another heap's block is FALSE", BadPointer::OtherHeaps,
     [](HANDLE h, void* p) { EXPECT_FALSE(HeapValidate(h, 0, p)); }},
    {"HeapValidate of NULL checks the whole heap", BadPointer::Null,
     [](HANDLE h, void* p) { EXPECT_TRUE(HeapValidate(h, 0, p)); }},
};

class HeapBadPointerTest : public testing::TestWithParam<BadPointerCase> {};

// Sets up a live block, a freed one and one from a second heap, hands the pointer the row chose to
// its check, then verifies that both heaps still work.
TEST_P(HeapBadPointerTest, FailsCleanly)
{
    const BadPointerCase& c = GetParam();
    TestHeap heap(HeapKind::Growable);
    TestHeap other(HeapKind::Growable);
    auto* live = static_cast<char*>(HeapAlloc(heap.get(), 0, 64));
    void* others = HeapAlloc(other.get(), 0, 64);
    void* freed = HeapAlloc(heap.get(), 0, 64);
    ASSERT_TRUE(live && others && freed);
    // Nothing is allocated from this heap between here and the check, so the address cannot have
    // been handed out again and is still stale.
    ASSERT_TRUE(HeapFree(heap.get(), 0, freed));
    char local[32];

    void* pointer = nullptr;
    switch (c.pointer) {
    case BadPointer::Null: break;
    case BadPointer::Stack: pointer = local; break;
    // An offset of 16 keeps the 16-byte alignment of a real block, so alignment alone cannot
    // expose the pointer.
    case BadPointer::Interior: pointer = live + 16; break;
    case BadPointer::Freed: pointer = freed; break;
    case BadPointer::OtherHeaps: pointer = others; break;
    }
    SetLastError(0);
    c.check(heap.get(), pointer);

    // Neither heap was hurt.
    EXPECT_TRUE(HeapValidate(heap.get(), 0, nullptr));
    EXPECT_EQ(HeapSize(heap.get(), 0, live), SIZE_T{64});
    EXPECT_EQ(HeapSize(other.get(), 0, others), SIZE_T{64});
    EXPECT_TRUE(HeapFree(heap.get(), 0, live));
    EXPECT_TRUE(HeapFree(other.get(), 0, others));
}

INSTANTIATE_TEST_SUITE_P(Table, HeapBadPointerTest, testing::ValuesIn(kBadPointerCases),
                         vnx2::test::BehaviourName());

struct BadHandleCase {
    const char* behaviour;
    // Returns true if the call reported failure; the test body then checks the last error itself.
    // The HeapFree and HeapValidate rows pass a null pointer, which a good heap accepts, so only
    // the handle can be to blame.
    std::function<bool(HANDLE heap)> call_fails;
};
VNX2_BEHAVIOUR_ROW(BadHandleCase)

const BadHandleCase kBadHandleCases[] = {
    {"HeapAlloc of a bad heap handle fails with ERROR_INVALID_HANDLE", [](HANDLE h) { return HeapAlloc(h, 0, 16) == nullptr; }},
    {"HeapFree of a bad heap handle fails with ERROR_INVALID_HANDLE", [](HANDLE h) { return !HeapFree(h, 0, nullptr); }},
    {"HeapValidate of a bad heap handle fails with ERROR_INVALID_HANDLE", [](HANDLE h) { return !HeapValidate(h, 0, nullptr); }},
    {"HeapCompact of a bad heap handle fails with ERROR_INVALID_HANDLE", [](HANDLE h) { return HeapCompact(h, 0) == 0; }},
    {"HeapLock of a bad heap handle fails with ERROR_INVALID_HANDLE", [](HANDLE h) { return !HeapLock(h); }},
    {"HeapDestroy of a bad heap handle fails with ERROR_INVALID_HANDLE", [](HANDLE h) { return !HeapDestroy(h); }},
};

class HeapBadHandleTest : public testing::TestWithParam<BadHandleCase> {};

TEST_P(HeapBadHandleTest, RefusesMadeUpAndDestroyedHeaps)
{
    HANDLE destroyed = HeapCreate(0, 0, 0);
    ASSERT_TRUE(HeapDestroy(destroyed));
    int local = 0;
    // Null, a destroyed heap, the address of a stack variable and an arbitrary number. With the
    // destroyed one, the HeapDestroy row tries to destroy the same heap a second time.
    for (HANDLE bad : {HANDLE{nullptr}, destroyed, HANDLE(&local), HANDLE(uintptr_t{0x12345670})}) {
        SetLastError(0);
        EXPECT_TRUE(GetParam().call_fails(bad)) << GetParam().behaviour;
        EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE}) << GetParam().behaviour;
    }
    EXPECT_EQ(HeapSize(destroyed, 0, nullptr), ~SIZE_T(0));
}

INSTANTIATE_TEST_SUITE_P(Table, HeapBadHandleTest, testing::ValuesIn(kBadHandleCases),
                         vnx2::test::BehaviourName());

// ---- Fixed-size heaps -------------------------------------------------------

TEST(FixedSizeHeap, AllocationsStopAtTheMaximumAndResumeAfterAFree)
{
    TestHeap heap(HeapKind::Fixed64K);
    std::vector<void*> blocks;
    while (void* p = HeapAlloc(heap.get(), 0, 1000)) {
        blocks.push_back(p);
        // Ends the loop if the limit is not enforced: 65536 bytes cannot hold more than 65 blocks
        // of 1000.
        ASSERT_LT(blocks.size(), 100u) << "a 64 KB heap holds fewer than 100 blocks of 1000 bytes";
    }
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_GE(blocks.size() * 1000, 56u * 1024) << "most of the heap is usable";
    // HeapCompact reports the largest free block. It must be under 1000 here, or the allocation
    // that just failed would have fitted, and at least 1000 once a block is freed.
    EXPECT_LT(HeapCompact(heap.get(), 0), SIZE_T{1000});

    ASSERT_TRUE(HeapFree(heap.get(), 0, blocks.back()));
    blocks.pop_back();
    EXPECT_GE(HeapCompact(heap.get(), 0), SIZE_T{1000});
    void* again = HeapAlloc(heap.get(), 0, 1000);
    EXPECT_NE(again, nullptr);
    blocks.push_back(again);
    for (void* p : blocks)
        EXPECT_TRUE(HeapFree(heap.get(), 0, p));
}

// 40000 bytes fit into the heap's 65536, but 70000 do not, wherever the block might move. A failed
// reallocation leaves the old block valid, so it still has to be freed.
TEST(FixedSizeHeap, ReAllocBeyondTheMaximumFailsAndKeepsTheBlock)
{
    TestHeap heap(HeapKind::Fixed64K);
    void* p = HeapAlloc(heap.get(), HEAP_ZERO_MEMORY, 40000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HeapReAlloc(heap.get(), 0, p, 70000), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(HeapSize(heap.get(), 0, p), SIZE_T{40000});
    EXPECT_TRUE(HeapFree(heap.get(), 0, p));
}

TEST(FixedSizeHeap, AGrowableHeapHasNoSuchLimit)
{
    TestHeap heap(HeapKind::Growable);
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i) {
        void* p = HeapAlloc(heap.get(), 0, 1 << 20);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    for (void* p : blocks)
        EXPECT_TRUE(HeapFree(heap.get(), 0, p));
}

// The initial size is 1 MB against a maximum of 64 KB. No heap comes into being, so there is
// nothing to destroy.
TEST(FixedSizeHeap, AnInitialSizeAboveTheMaximumIsRefused)
{
    SetLastError(0);
    EXPECT_EQ(HeapCreate(0, 1 << 20, 64 * 1024), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
}

// ---- Destroying heaps ---------------------------------------------------------

TEST(HeapDestroy, FreesEveryBlock)
{
#if !defined(__SANITIZE_ADDRESS__)
    // uordblks counts bytes that malloc has handed out. AddressSanitizer replaces malloc, so that
    // build asks the leak checker instead.
    size_t before = mallinfo2().uordblks;
#endif
    HANDLE heap = HeapCreate(0, 0, 0);
    ASSERT_NE(heap, nullptr);
    size_t total = 0;
    for (int i = 0; i < 5000; ++i) {
        // Sizes run from 16 to 4015: i = 0 gives 16, i = 1 gives 53, and i = 109 wraps round to
        // 49. The 5000 blocks come to about 10 MB.
        SIZE_T size = 16 + (i * 37) % 4000;
        ASSERT_NE(HeapAlloc(heap, 0, size), nullptr);
        total += size;
    }
    // Adds a block that has been through HeapReAlloc, so destruction must also find one that
    // changed its size and possibly its address.
    void* grown = HeapAlloc(heap, 0, 10);
    ASSERT_NE(HeapReAlloc(heap, 0, grown, 100000), nullptr);
    ASSERT_TRUE(HeapDestroy(heap));
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "blocks of the destroyed heap leaked";
    (void)total;
#else
    size_t after = mallinfo2().uordblks;
    // Allows a tenth of the total, about 1 MB, for other malloc use in between.
    EXPECT_LT(after, before + total / 10) << "the blocks' memory went back to the allocator";
#endif
}

// Some error code is required, but no particular one. The allocation afterwards shows that the
// refused call left the heap working.
TEST(HeapDestroy, TheProcessHeapCannotBeDestroyed)
{
    SetLastError(0);
    EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
    EXPECT_NE(GetLastError(), DWORD{0});
    void* p = HeapAlloc(GetProcessHeap(), 0, 10);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, p));
}

TEST(GetProcessHeaps, ListsTheProcessHeapFirstAndOnlyLiveHeaps)
{
    HANDLE kept = HeapCreate(0, 0, 0);
    HANDLE destroyed = HeapCreate(0, 0, 0);
    ASSERT_TRUE(HeapDestroy(destroyed));
    DWORD count = GetProcessHeaps(0, nullptr);
    ASSERT_GE(count, 2u);
    std::vector<HANDLE> heaps(count);
    EXPECT_EQ(GetProcessHeaps(count, heaps.data()), count);
    EXPECT_EQ(heaps[0], GetProcessHeap());
    EXPECT_NE(std::find(heaps.begin(), heaps.end(), kept), heaps.end());
    // Were the two handles equal, the search would find kept and prove nothing.
    if (destroyed != kept) {
        EXPECT_EQ(std::find(heaps.begin(), heaps.end(), destroyed), heaps.end());
    }
    HeapDestroy(kept);
}

// ---- Locking and threads ------------------------------------------------------

TEST(HeapLock, HoldsOffOtherThreadsUntilHeapUnlock)
{
    TestHeap heap(HeapKind::Growable);
    ASSERT_TRUE(HeapLock(heap.get()));
    // The locking thread still allocates from its heap.
    void* own = HeapAlloc(heap.get(), 0, 10);
    EXPECT_NE(own, nullptr);

    std::atomic<bool> started{false}, done{false};
    std::thread other([&] {
        started = true;
        void* p = HeapAlloc(heap.get(), 0, 10);
        done = true;
        HeapFree(heap.get(), 0, p);
    });
    while (!started)
        std::this_thread::yield();
    // Gives the thread time to reach HeapAlloc and block there. If it is slow, the check below
    // still passes, so timing can hide a failure but not invent one.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done) << "another thread allocated from a locked heap";
    // Has to come before the join: the other thread waits for this lock and would never finish.
    EXPECT_TRUE(HeapUnlock(heap.get()));
    other.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(HeapFree(heap.get(), 0, own));
}

TEST(HeapLock, HeapUnlockWithoutHeapLockFails)
{
    TestHeap heap(HeapKind::Growable);
    SetLastError(0);
    EXPECT_FALSE(HeapUnlock(heap.get()));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_LOCKED});
    // Nested locks need as many unlocks.
    ASSERT_TRUE(HeapLock(heap.get()));
    ASSERT_TRUE(HeapLock(heap.get()));
    EXPECT_TRUE(HeapUnlock(heap.get()));
    EXPECT_TRUE(HeapUnlock(heap.get()));
    EXPECT_FALSE(HeapUnlock(heap.get()));
}

TEST(HeapThreads, ThreadsShareAHeapWithoutLosingBlocks)
{
    TestHeap heap(HeapKind::Growable);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it; the heap and the counter are shared
        // by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            std::vector<unsigned char*> mine;
            for (int i = 0; i < 2000; ++i) {
                auto* p = static_cast<unsigned char*>(HeapAlloc(heap.get(), 0, 32 + i % 64));
                if (!p) {
                    ++failures;
                    continue;
                }
                // Marks the block with the thread's number. 32 is the smallest size asked for, so
                // the fill fits in each block.
                std::memset(p, t, 32);
                mine.push_back(p);
                // Every third round frees the oldest block, so frees mix with allocations from
                // other threads. mine cannot be empty here, as a block was just added.
                if (i % 3 == 0) {
                    if (!HeapFree(heap.get(), 0, mine.front()))
                        ++failures;
                    mine.erase(mine.begin());
                }
            }
            // A block handed to two threads at once could carry the wrong number here. A bad block
            // counts as one failure, whichever of the two conditions it trips.
            for (auto* p : mine)
                if (p[0] != t || !HeapFree(heap.get(), 0, p))
                    ++failures;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
