// Conformance of the global and local memory functions: fixed and moveable
// objects, lock counts, reallocation rules, discarding, bad handles.
#include <windows.h>

#include <gtest/gtest.h>

#include "behaviour_table.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

// Checks the Win32 Global and Local memory calls, mostly from tables: each row of a case array
// becomes one parameterized test, and separate tests cover sequences that do not fit a row. The
// allocation table runs one body over both families through the function pointers in Family. A
// moveable object has to be locked before its data can be touched, so the bodies go from
// allocation to lock, then fill or compare the bytes, then free. Where an error code is checked,
// the last error is first set to a known value.
bool all_bytes(const void* p, size_t size, unsigned char value)
{
    auto* bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

// The two families behind one table.
struct Family {
    const char* name;
    HANDLE (*alloc)(UINT, SIZE_T);
    HANDLE (*realloc)(HANDLE, SIZE_T, UINT);
    // Returns null on success and the handle itself on failure, which is why results are compared
    // with nullptr.
    HANDLE (*free)(HANDLE);
    LPVOID (*lock)(HANDLE);
    BOOL (*unlock)(HANDLE);
    SIZE_T (*size)(HANDLE);
    UINT (*flags)(HANDLE);
    HANDLE (*handle)(LPCVOID);
    UINT discardable_flag;
};

const Family kGlobal = {"Global", GlobalAlloc, GlobalReAlloc, GlobalFree, GlobalLock, GlobalUnlock,
                        GlobalSize, GlobalFlags, GlobalHandle, GMEM_DISCARDABLE};
// The shared test body uses GMEM_ constants for this family too, which works because the lock
// count mask and the zero-fill bit have the same values in both. The discardable bits differ, so
// rows for local objects must name the LMEM_ one.
const Family kLocal = {"Local", LocalAlloc, LocalReAlloc, LocalFree, LocalLock, LocalUnlock,
                       LocalSize, LocalFlags, LocalHandle, LMEM_DISCARDABLE};

// ---- Allocation ---------------------------------------------------------------

struct AllocCase {
    const char* behaviour;
    const Family* family;
    UINT flags;
    SIZE_T size;
    bool fixed;        // the handle is the block's address
    bool discarded;    // a moveable object without data
    UINT flags_result; // GlobalFlags without the lock count
};
VNX2_BEHAVIOUR_ROW(AllocCase)

const AllocCase kAllocCases[] = {
    {"GPTR gives a zeroed fixed block whose handle is its address", &kGlobal, GPTR, 300, true, false, 0},
    {"GMEM_FIXED gives a fixed block", &kGlobal, GMEM_FIXED, 40, true, false, 0},
    {"GHND gives a zeroed moveable object whose handle is not its address", &kGlobal, GHND, 300, false, false, 0},
    {"GMEM_MOVEABLE of zero bytes is a discarded object", &kGlobal, GMEM_MOVEABLE, 0, false, true, GMEM_DISCARDED},
    {"GMEM_DISCARDABLE shows in GlobalFlags", &kGlobal, GHND | GMEM_DISCARDABLE, 8, false, false, GMEM_DISCARDABLE},
    {"GMEM_FIXED of zero bytes is a valid block", &kGlobal, GMEM_FIXED, 0, true, false, 0},
    {"LPTR gives a zeroed fixed block", &kLocal, LPTR, 300, true, false, 0},
    {"LHND gives a zeroed moveable object", &kLocal, LHND, 300, false, false, 0},
    {"LMEM_DISCARDABLE shows in LocalFlags", &kLocal, LHND | LMEM_DISCARDABLE, 8, false, false, LMEM_DISCARDABLE},
    {"LMEM_MOVEABLE of zero bytes is a discarded object", &kLocal, LMEM_MOVEABLE, 0, false, true, LMEM_DISCARDED},
};

class MemoryObjectAllocTest : public testing::TestWithParam<AllocCase> {};

// Takes one row from allocation to free. Size and flags are read before the lock, while the lock
// count is still 0, so the flags must equal the row's value exactly.
TEST_P(MemoryObjectAllocTest, Behaves)
{
    const AllocCase& c = GetParam();
    const Family& f = *c.family;
    HANDLE h = f.alloc(c.flags, c.size);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(f.size(h), c.size);
    EXPECT_EQ(f.flags(h), c.flags_result);

    SetLastError(0);
    auto* data = static_cast<unsigned char*>(f.lock(h));
    // A discarded object has a handle but no memory, so lock returns null and the write in the
    // other branch must not be reached.
    if (c.discarded) {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(GetLastError(), DWORD{ERROR_DISCARDED});
    } else {
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        // A fixed block's handle and address are the same value and locking counts nothing. A
        // moveable object has a separate handle, counts one lock and can be found again from its
        // data address.
        if (c.fixed) {
            EXPECT_EQ(static_cast<void*>(data), h);
            EXPECT_EQ(f.flags(h) & GMEM_LOCKCOUNT, 0u) << "a fixed block's lock count stays 0";
        } else {
            EXPECT_NE(static_cast<void*>(data), h);
            EXPECT_EQ(f.flags(h) & GMEM_LOCKCOUNT, 1u);
            EXPECT_EQ(f.handle(data), h);
        }
        if (c.flags & GMEM_ZEROINIT) {
            EXPECT_TRUE(all_bytes(data, c.size, 0));
        }
        // Writing every byte exercises the whole requested size; it has to follow the zero check,
        // which it would otherwise spoil.
        std::memset(data, 0x77, c.size);
        f.unlock(h);
    }
    EXPECT_EQ(f.free(h), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, MemoryObjectAllocTest, testing::ValuesIn(kAllocCases),
                         vnx2::test::BehaviourName());

// GMEM_MODIFY has a meaning only for reallocation, so allocating with it is an error. The last
// error is cleared again before the second call, or the code left by the first would satisfy the
// second check.
TEST(MemoryObjectAlloc, UnknownFlagsAreRefused)
{
    SetLastError(0);
    EXPECT_EQ(GlobalAlloc(GMEM_MODIFY, 10), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    SetLastError(0);
    EXPECT_EQ(LocalAlloc(0x8000, 10), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
}

TEST(MemoryObjectAlloc, AHugeRequestFailsWithNotEnoughMemory)
{
    for (UINT flags : {GMEM_FIXED, GMEM_MOVEABLE}) {
        SetLastError(0);
        EXPECT_EQ(GlobalAlloc(flags, SIZE_T(1) << 62), nullptr);
        EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    }
}

// ---- Lock counts ---------------------------------------------------------------

TEST(MemoryObjectLock, LockCountsUpAndUnlockCountsDown)
{
    for (const Family* f : {&kGlobal, &kLocal}) {
        HANDLE h = f->alloc(GMEM_MOVEABLE, 64);
        ASSERT_NE(h, nullptr);
        void* first = f->lock(h);
        EXPECT_EQ(f->lock(h), first) << "locked data does not move";
        EXPECT_EQ(f->lock(h), first);
        // Three locks were taken, so the next three unlocks walk the count through 2, 1 and 0.
        EXPECT_EQ(f->flags(h) & GMEM_LOCKCOUNT, 3u);

        EXPECT_TRUE(f->unlock(h)) << "still locked after the first unlock";
        EXPECT_TRUE(f->unlock(h));
        // The unlock that reaches 0 returns FALSE just as a failed one does, and only the last
        // error tells them apart. Starting from 1234 proves that the call itself writes NO_ERROR.
        SetLastError(1234);
        EXPECT_FALSE(f->unlock(h)) << "unlocked now";
        EXPECT_EQ(GetLastError(), DWORD{NO_ERROR});
        SetLastError(0);
        EXPECT_FALSE(f->unlock(h)) << "not locked any more";
        EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_LOCKED});
        EXPECT_EQ(f->flags(h) & GMEM_LOCKCOUNT, 0u);
        EXPECT_EQ(f->free(h), nullptr) << f->name;
    }
}

// A fixed block has no lock count, so unlock reports TRUE with or without a lock before it.
TEST(MemoryObjectLock, UnlockingAFixedBlockReturnsTrue)
{
    HGLOBAL h = GlobalAlloc(GPTR, 16);
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_EQ(GlobalFree(h), nullptr);
}

// An object made by one family is locked, measured and freed through the other. It is still locked
// when LocalFree takes it, and afterwards GlobalFlags no longer knows the handle.
TEST(MemoryObjectLock, GlobalAndLocalNamesShareTheirObjects)
{
    HGLOBAL h = GlobalAlloc(GHND, 32);
    void* data = LocalLock(h);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(LocalSize(h), SIZE_T{32});
    EXPECT_EQ(GlobalHandle(data), h);
    EXPECT_EQ(LocalFree(h), nullptr);
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
}

// The equivalence is tried in both directions: HeapFree releases a GlobalAlloc block, then
// GlobalFree releases a HeapAlloc one.
TEST(MemoryObjectLock, AFixedBlockIsABlockOfTheProcessHeap)
{
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, 20);
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, h), SIZE_T{20});
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, h));
    void* p = HeapAlloc(GetProcessHeap(), 0, 8);
    EXPECT_EQ(GlobalSize(p), SIZE_T{8});
    EXPECT_EQ(GlobalFree(p), nullptr);
}

// ---- Reallocation ----------------------------------------------------------------

struct ReallocCase {
    const char* behaviour;
    UINT alloc_flags;
    bool locked;
    // The new size; each row starts from 100 bytes, so 10 shrinks while 5000 and 1 << 20 grow.
    SIZE_T size;
    // GMEM_MOVEABLE here gives leave to move the data, whereas in alloc_flags it picks the kind of
    // object.
    UINT flags;
    bool succeeds;
};
VNX2_BEHAVIOUR_ROW(ReallocCase)

const ReallocCase kReallocCases[] = {
    {"A fixed block does not grow without GMEM_MOVEABLE", GMEM_FIXED, false, 1 << 20, 0, false},
    {"A fixed block may move to grow with GMEM_MOVEABLE", GMEM_FIXED, false, 1 << 20, GMEM_MOVEABLE, true},
    {"A fixed block shrinks in place", GMEM_FIXED, false, 10, 0, true},
    {"An unlocked moveable object grows and keeps its handle", GMEM_MOVEABLE, false, 1 << 20, 0, true},
    {"A locked moveable object does not grow without GMEM_MOVEABLE", GMEM_MOVEABLE, true, 1 << 20, 0, false},
    {"A locked moveable object may move with GMEM_MOVEABLE", GMEM_MOVEABLE, true, 1 << 20, GMEM_MOVEABLE, true},
    {"GMEM_ZEROINIT zeroes what a moveable object gains", GMEM_MOVEABLE, false, 5000, GMEM_ZEROINIT, true},
    {"GMEM_ZEROINIT zeroes what a fixed block gains", GMEM_FIXED, false, 5000, GMEM_MOVEABLE | GMEM_ZEROINIT, true},
};

class MemoryObjectReAllocTest : public testing::TestWithParam<ReallocCase> {};

// Fills the object with 0x3C, reallocates it and checks the outcome: after a refusal the old
// object is untouched, after a success the old bytes survive up to the smaller size.
TEST_P(MemoryObjectReAllocTest, Behaves)
{
    const ReallocCase& c = GetParam();
    constexpr SIZE_T kInitial = 100;
    bool moveable = c.alloc_flags & GMEM_MOVEABLE;
    HGLOBAL h = GlobalAlloc(c.alloc_flags, kInitial);
    ASSERT_NE(h, nullptr);
    auto* data = static_cast<unsigned char*>(GlobalLock(h));
    std::memset(data, 0x3C, kInitial);
    if (!c.locked)
        GlobalUnlock(h);

    SetLastError(0);
    HGLOBAL result = GlobalReAlloc(h, c.size, c.flags);
    if (!c.succeeds) {
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
        EXPECT_EQ(GlobalSize(h), kInitial) << "the object is as it was";
        EXPECT_TRUE(all_bytes(GlobalLock(h), kInitial, 0x3C));
        EXPECT_EQ(GlobalFree(h), nullptr);
        return;
    }
    ASSERT_NE(result, nullptr);
    if (moveable) {
        EXPECT_EQ(result, h) << "a moveable object keeps its handle";
    }
    if (c.size < kInitial) {
        EXPECT_EQ(result, h) << "shrinking does not move";
    }
    EXPECT_EQ(GlobalSize(result), c.size);
    auto* now = static_cast<unsigned char*>(GlobalLock(result));
    // Growing from 100 to 5000 keeps 100 and leaves 4900 new bytes to check for zero; shrinking to
    // 10 keeps 10.
    size_t kept = std::min(kInitial, c.size);
    EXPECT_TRUE(all_bytes(now, kept, 0x3C));
    if (c.flags & GMEM_ZEROINIT) {
        EXPECT_TRUE(all_bytes(now + kept, c.size - kept, 0));
    }
    // One lock was just taken to read the data, so a row that kept its setup lock must show 2 and
    // any other 1. Fixed blocks are left out because their count stays 0.
    if (moveable) {
        EXPECT_EQ(GlobalFlags(result) & GMEM_LOCKCOUNT, c.locked ? 2u : 1u) << "the lock count survives";
    }
    EXPECT_EQ(GlobalFree(result), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, MemoryObjectReAllocTest, testing::ValuesIn(kReallocCases),
                         vnx2::test::BehaviourName());

TEST(MemoryObjectReAlloc, ZeroBytesDiscardsAnUnlockedObjectAndItCanComeBack)
{
    HGLOBAL h = GlobalAlloc(GHND | GMEM_DISCARDABLE, 64);
    ASSERT_NE(h, nullptr);
    // GlobalDiscard is a macro for GlobalReAlloc to zero bytes with GMEM_MOVEABLE. The handle
    // stays valid, and only the memory behind it goes.
    EXPECT_EQ(GlobalDiscard(h), h);
    EXPECT_EQ(GlobalFlags(h), GMEM_DISCARDABLE | GMEM_DISCARDED);
    EXPECT_EQ(GlobalSize(h), SIZE_T{0});
    EXPECT_EQ(GlobalLock(h), nullptr);

    // Giving the handle a size again clears GMEM_DISCARDED, while GMEM_DISCARDABLE, a property of
    // the object, stays set throughout.
    EXPECT_EQ(GlobalReAlloc(h, 128, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    EXPECT_EQ(GlobalFlags(h), GMEM_DISCARDABLE);
    EXPECT_EQ(GlobalSize(h), SIZE_T{128});
    void* data = GlobalLock(h);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(all_bytes(data, 128, 0));
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(MemoryObjectReAlloc, ModifyMovableTurnsAFixedBlockIntoAMoveableObject)
{
    auto* block = static_cast<char*>(GlobalAlloc(GMEM_FIXED, 24));
    std::strcpy(block, "kept across");
    // With GMEM_MODIFY only the attributes change, so 999 has no effect on the 24 bytes. From here
    // on the object must be reached through h, not through block.
    HGLOBAL h = GlobalReAlloc(block, 999, GMEM_MODIFY | GMEM_MOVEABLE);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h, static_cast<HGLOBAL>(block)) << "a moveable object has a handle of its own";
    EXPECT_EQ(GlobalSize(h), SIZE_T{24}) << "GMEM_MODIFY ignores the size";
    char* data = static_cast<char*>(GlobalLock(h));
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "kept across");
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(GlobalHandle(data), h);
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, block), ~SIZE_T(0)) << "no longer a plain heap block";
    EXPECT_EQ(GlobalFree(h), nullptr);
}

// GMEM_MODIFY makes the discardable attribute match the flags: naming the bit sets it, leaving it
// out clears it.
TEST(MemoryObjectReAlloc, ModifyChangesWhetherAMoveableObjectIsDiscardable)
{
    HGLOBAL h = GlobalAlloc(GHND, 16);
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY | GMEM_DISCARDABLE), h);
    EXPECT_EQ(GlobalFlags(h), GMEM_DISCARDABLE);
    EXPECT_EQ(GlobalSize(h), SIZE_T{16}) << "GMEM_MODIFY does not discard";
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY), h);
    EXPECT_EQ(GlobalFlags(h), 0u);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

// ---- Handles that are not memory objects ------------------------------------------

struct BadHandleCase {
    const char* behaviour;
    // Makes one call on the handle and checks its result. The test body clears the last error
    // first, so a lambda can read it directly after its call.
    std::function<void(HANDLE bad)> check;
};
VNX2_BEHAVIOUR_ROW(BadHandleCase)

const BadHandleCase kBadHandleCases[] = {
    {"GlobalFree returns the handle it could not free",
     [](HANDLE bad) {
         EXPECT_EQ(GlobalFree(bad), bad);
         EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
     }},
    {"GlobalLock returns NULL",
     [](HANDLE bad) {
         EXPECT_EQ(GlobalLock(bad), nullptr);
         EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
     }},
    {"GlobalUnlock returns FALSE",
     [](HANDLE bad) {
         EXPECT_FALSE(GlobalUnlock(bad));
         EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
     }},
    {"GlobalSize returns 0",
     [](HANDLE bad) {
         EXPECT_EQ(GlobalSize(bad), SIZE_T{0});
         EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
     }},
    {"GlobalFlags returns GMEM_INVALID_HANDLE", [](HANDLE bad) { EXPECT_EQ(GlobalFlags(bad), GMEM_INVALID_HANDLE); }},
    {"GlobalReAlloc returns NULL",
     [](HANDLE bad) {
         EXPECT_EQ(GlobalReAlloc(bad, 10, GMEM_MOVEABLE), nullptr);
         EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
     }},
    {"GlobalHandle returns NULL", [](HANDLE bad) { EXPECT_EQ(GlobalHandle(bad), nullptr); }},
    {"LocalFree returns the handle it could not free", [](HANDLE bad) { EXPECT_EQ(LocalFree(bad), bad); }},
};

class MemoryObjectBadHandleTest : public testing::TestWithParam<BadHandleCase> {};

// Runs one check against four handles: a stack address, a pointer 8 bytes into a live block, and
// the stale handles of a freed moveable and a freed fixed object.
TEST_P(MemoryObjectBadHandleTest, FailsCleanly)
{
    HGLOBAL freed_moveable = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_EQ(GlobalFree(freed_moveable), nullptr);
    HGLOBAL freed_fixed = GlobalAlloc(GMEM_FIXED, 8);
    ASSERT_EQ(GlobalFree(freed_fixed), nullptr);
    auto* live = static_cast<char*>(GlobalAlloc(GMEM_FIXED, 64));
    char local[16];
    for (HANDLE bad : {HANDLE(local), HANDLE(live + 8), freed_moveable, freed_fixed}) {
        SetLastError(0);
        GetParam().check(bad);
    }
    // The interior pointer lies in this block, so a call that wrongly accepted it could have
    // resized or freed the block.
    EXPECT_EQ(GlobalSize(live), SIZE_T{64});
    EXPECT_EQ(GlobalFree(live), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, MemoryObjectBadHandleTest, testing::ValuesIn(kBadHandleCases),
                         vnx2::test::BehaviourName());

TEST(MemoryObjectFree, NullIsFreedTrivially)
{
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(MemoryObjectFree, ALockedObjectIsFreedToo)
{
    HGLOBAL h = GlobalAlloc(GHND, 16);
    ASSERT_NE(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
}

// The data address stands in for the handle in GlobalSize and GlobalFree. Freeing through it also
// retires the handle, and the lock taken to get the address does not prevent that.
TEST(MemoryObjectFree, AMoveableObjectCanBeFreedThroughItsDataAddress)
{
    HGLOBAL h = GlobalAlloc(GHND, 16);
    void* data = GlobalLock(h);
    EXPECT_EQ(GlobalSize(data), SIZE_T{16});
    EXPECT_EQ(GlobalFree(data), nullptr);
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
}

}  // namespace
