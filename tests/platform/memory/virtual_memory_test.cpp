// Conformance of the virtual memory functions: reserving, committing,
// decommitting, releasing, querying and protecting, and their errors.
#include <windows.h>

#include <gtest/gtest.h>

#include "behaviour_table.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

// Fixed numbers rather than values asked of GetSystemInfo. One granule holds 16 pages, so an
// address can be page-aligned and still not be a valid reservation base.
constexpr SIZE_T kPage = 4096;
constexpr SIZE_T kGranularity = 65536;

char* as_bytes(void* p) { return static_cast<char*>(p); }

// Reads every byte, so the whole range must be committed and readable or the test process faults.
// A size of 0 counts as zeroed.
bool all_zero(const void* p, size_t size)
{
    auto* bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i])
            return false;
    return true;
}

MEMORY_BASIC_INFORMATION query(const void* address)
{
    MEMORY_BASIC_INFORMATION info{};
    // On success VirtualQuery returns the number of bytes written. The check is non-fatal because
    // the ASSERT macros need a void function; after a failure the caller gets whatever the zeroed
    // record holds.
    EXPECT_EQ(VirtualQuery(address, &info, sizeof info), sizeof info);
    return info;
}

// A reservation released at the end of the test.
class Reservation {
public:
    // A null address lets the system choose the place. A failed allocation leaves base_ null,
    // which the tests can check through base().
    Reservation(SIZE_T size, DWORD type, DWORD protect) : base_(VirtualAlloc(nullptr, size, type, protect)) {}
    ~Reservation()
    {
        // MEM_RELEASE takes the exact base and a size of 0, and it frees the whole reservation,
        // including pages a test committed or decommitted later.
        if (base_)
            VirtualFree(base_, 0, MEM_RELEASE);
    }
    char* base() const { return as_bytes(base_); }

private:
    void* base_;
};

// An address range that was reserved and is free again.
char* free_range()
{
    // Reserving first finds an address that is certainly usable and on a 64 KB boundary. Nothing
    // holds the range after the release, so callers should use it before allocating anything else.
    void* p = VirtualAlloc(nullptr, 4 * kGranularity, MEM_RESERVE, PAGE_NOACCESS);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    return as_bytes(p);
}

// ---- Successful allocations -------------------------------------------------------

struct AllocCase {
    const char* behaviour;
    DWORD type;
    DWORD protect;
    // Bytes asked for, on purpose not always a multiple of the page size.
    SIZE_T size;
    DWORD state;
    // Expected region size after rounding up to pages: 100000 bytes need 24.4 pages and so give
    // 25, and 10 bytes give one page.
    SIZE_T region;
};
VNX2_BEHAVIOUR_ROW(AllocCase)

const AllocCase kAllocCases[] = {
    {"MEM_RESERVE gives reserved pages on a 64 KB boundary", MEM_RESERVE, PAGE_READWRITE, 100000, MEM_RESERVE,
     25 * kPage},
    {"MEM_COMMIT|MEM_RESERVE gives committed zeroed pages", MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE, 3 * kPage,
     MEM_COMMIT, 3 * kPage},
    {"MEM_COMMIT without an address reserves and commits", MEM_COMMIT, PAGE_READWRITE, 10, MEM_COMMIT, kPage},
    {"MEM_TOP_DOWN is accepted", MEM_COMMIT | MEM_RESERVE | MEM_TOP_DOWN, PAGE_READWRITE, kPage, MEM_COMMIT, kPage},
    {"PAGE_READONLY commits readable zeroed pages", MEM_COMMIT | MEM_RESERVE, PAGE_READONLY, 2 * kPage, MEM_COMMIT,
     2 * kPage},
    {"PAGE_NOACCESS commits pages that cannot be touched", MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS, kPage, MEM_COMMIT,
     kPage},
};

class VirtualAllocTest : public testing::TestWithParam<AllocCase> {};

TEST_P(VirtualAllocTest, Behaves)
{
    const AllocCase& c = GetParam();
    Reservation r(c.size, c.type, c.protect);
    ASSERT_NE(r.base(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r.base()) % kGranularity, 0u);
    // An address inside the first page: the query has to round it down, so BaseAddress is still
    // the start of the allocation.
    MEMORY_BASIC_INFORMATION info = query(r.base() + 5);
    EXPECT_EQ(info.BaseAddress, r.base());
    EXPECT_EQ(info.AllocationBase, r.base());
    // The protection given at allocation is remembered even for pages that are only reserved,
    // whereas Protect is 0 until they are committed.
    EXPECT_EQ(info.AllocationProtect, c.protect);
    EXPECT_EQ(info.RegionSize, c.region);
    EXPECT_EQ(info.State, c.state);
    EXPECT_EQ(info.Protect, c.state == MEM_COMMIT ? c.protect : 0u);
    EXPECT_EQ(info.Type, DWORD{MEM_PRIVATE});
    // Reserved and PAGE_NOACCESS pages fault when read, so their contents are not looked at.
    // Read-only pages can be checked.
    if (c.state == MEM_COMMIT && c.protect != PAGE_NOACCESS) {
        EXPECT_TRUE(all_zero(r.base(), c.region));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VirtualAllocTest, testing::ValuesIn(kAllocCases),
                         vnx2::test::BehaviourName());

TEST(VirtualAlloc, CommittingInsideAReservationRoundsToPages)
{
    // The reservation's PAGE_NOACCESS does not bind later commits; each commit below brings its
    // own protection.
    Reservation r(16 * kPage, MEM_RESERVE, PAGE_NOACCESS);
    // The start rounds down from kPage + 5 to kPage, and the last byte, at kPage + 104, lies in
    // the same page. One page is committed, and its base is returned.
    void* committed = VirtualAlloc(r.base() + kPage + 5, 100, MEM_COMMIT, PAGE_READWRITE);
    EXPECT_EQ(committed, r.base() + kPage);
    // A range that straddles a page boundary commits both pages.
    EXPECT_EQ(VirtualAlloc(r.base() + 4 * kPage - 1, 2, MEM_COMMIT, PAGE_READWRITE), r.base() + 3 * kPage);
    // These writes would fault if either commit had covered too few pages. The second one fills
    // pages 3 and 4, the two that the straddling range touched.
    std::memset(r.base() + kPage, 1, kPage);
    std::memset(r.base() + 3 * kPage, 1, 2 * kPage);
    MEMORY_BASIC_INFORMATION info = query(r.base() + kPage);
    EXPECT_EQ(info.State, DWORD{MEM_COMMIT});
    // Page 2 was never committed, so the region that starts at page 1 ends after a single page.
    EXPECT_EQ(info.RegionSize, kPage);
}

TEST(VirtualAlloc, AReservationAtAnAddressIsRoundedDownTo64KB)
{
    char* place = free_range();
    // The range asked for ends at offset 0x1234 + 0x1000 = 0x2234, which rounds up to 0x3000.
    // Counted from the rounded-down base, that makes three pages, although only one page's worth
    // of bytes was requested.
    void* p = VirtualAlloc(place + 0x1234, kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_EQ(p, place);
    // From the rounded-down base to the page holding the last byte asked for.
    EXPECT_EQ(query(place).RegionSize, 3 * kPage);
    // Released by hand, since Reservation always lets the system choose the address.
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(VirtualAlloc, CommittingACommittedPageKeepsItsContents)
{
    Reservation r(kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    std::strcpy(r.base(), "still here");
    // Committing again succeeds and returns the same base, but must not zero the page as a first
    // commit does.
    EXPECT_EQ(VirtualAlloc(r.base(), kPage, MEM_COMMIT, PAGE_READWRITE), r.base());
    EXPECT_STREQ(r.base(), "still here");
}

// ---- Decommit, release, query -------------------------------------------------------

TEST(VirtualFree, DecommittedPagesComeBackZeroed)
{
    Reservation r(4 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    // A non-zero fill, so that pages which were zeroed can be told from pages which were left
    // alone.
    std::memset(r.base(), 0xEE, 4 * kPage);
    ASSERT_TRUE(VirtualFree(r.base() + kPage, 2 * kPage, MEM_DECOMMIT));
    // Decommitting gives up the storage but not the addresses: pages 1 and 2 are still part of the
    // reservation and can be committed again.
    EXPECT_EQ(query(r.base() + kPage).State, DWORD{MEM_RESERVE});
    EXPECT_EQ(query(r.base() + kPage).RegionSize, 2 * kPage);
    // Fatal on failure, because the next check reads these pages and would fault if they were not
    // committed.
    ASSERT_EQ(VirtualAlloc(r.base() + kPage, 2 * kPage, MEM_COMMIT, PAGE_READWRITE), r.base() + kPage);
    EXPECT_TRUE(all_zero(r.base() + kPage, 2 * kPage));
    // The cast matters where char is signed: 0xEE would read as -18 and never equal 238.
    EXPECT_EQ(static_cast<unsigned char>(r.base()[0]), 0xEE) << "pages outside the range keep their contents";
    EXPECT_EQ(static_cast<unsigned char>(r.base()[3 * kPage]), 0xEE);
}

TEST(VirtualFree, DecommitWithoutASizeDecommitsTheWholeRegion)
{
    Reservation r(4 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    // A size of 0 together with the reservation's base stands for everything from there to the
    // end, here all four pages.
    ASSERT_TRUE(VirtualFree(r.base(), 0, MEM_DECOMMIT));
    MEMORY_BASIC_INFORMATION info = query(r.base());
    EXPECT_EQ(info.State, DWORD{MEM_RESERVE});
    EXPECT_EQ(info.RegionSize, 4 * kPage);
}

TEST(VirtualFree, AReleasedRangeIsFree)
{
    // A plain call instead of a Reservation, because the release is itself what is being tested
    // and must not happen a second time.
    char* p = as_bytes(VirtualAlloc(nullptr, kGranularity, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    MEMORY_BASIC_INFORMATION info = query(p);
    EXPECT_EQ(info.State, DWORD{MEM_FREE});
    EXPECT_EQ(info.AllocationBase, nullptr);
    // With an explicit address MEM_COMMIT needs an existing reservation. It reserves on its own
    // only when the address is null, as one of the allocation rows shows.
    EXPECT_EQ(VirtualAlloc(p, kPage, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

struct RegionCase {
    const char* behaviour;
    SIZE_T page;  // queried page of the reservation
    DWORD state;
    // 0 for reserved pages, which have no protection of their own yet.
    DWORD protect;
    // Counted from the queried page, not from where the run of like pages begins: pages 0-3 are
    // reserved, so a query at page 2 reports 2.
    SIZE_T pages;  // of the region from the queried page on
};
VNX2_BEHAVIOUR_ROW(RegionCase)

// A reservation of 16 pages: 4-7 read-write, 8-9 read-only, the rest reserved.
const RegionCase kRegionCases[] = {
    {"Reserved pages before the committed ones form a region", 0, MEM_RESERVE, 0, 4},
    {"A region starts at the queried page", 2, MEM_RESERVE, 0, 2},
    {"Committed read-write pages form a region", 4, MEM_COMMIT, PAGE_READWRITE, 4},
    {"Pages of another protection form a region of their own", 8, MEM_COMMIT, PAGE_READONLY, 2},
    {"Reserved pages up to the end form the last region", 10, MEM_RESERVE, 0, 6},
};

class VirtualQueryRegionTest : public testing::TestWithParam<RegionCase> {};

TEST_P(VirtualQueryRegionTest, Describes)
{
    const RegionCase& c = GetParam();
    // None of the commits below uses this protection, so AllocationProtect cannot be right by
    // merely repeating the page's current Protect.
    Reservation r(16 * kPage, MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    // Pages 4-7 and 8-9 touch each other and are both committed, so only the differing protection
    // separates their regions. Pages 10-15 stay reserved and form the last six.
    ASSERT_NE(VirtualAlloc(r.base() + 4 * kPage, 4 * kPage, MEM_COMMIT, PAGE_READWRITE), nullptr);
    ASSERT_NE(VirtualAlloc(r.base() + 8 * kPage, 2 * kPage, MEM_COMMIT, PAGE_READONLY), nullptr);

    // The extra 100 bytes put the address inside the page, so the expected BaseAddress also checks
    // the rounding.
    MEMORY_BASIC_INFORMATION info = query(r.base() + c.page * kPage + 100);
    EXPECT_EQ(info.BaseAddress, r.base() + c.page * kPage);
    EXPECT_EQ(info.AllocationBase, r.base());
    EXPECT_EQ(info.AllocationProtect, DWORD{PAGE_EXECUTE_READWRITE});
    EXPECT_EQ(info.State, c.state);
    EXPECT_EQ(info.Protect, c.protect);
    EXPECT_EQ(info.RegionSize, c.pages * kPage);
    EXPECT_EQ(info.Type, DWORD{MEM_PRIVATE});
}

INSTANTIATE_TEST_SUITE_P(Table, VirtualQueryRegionTest, testing::ValuesIn(kRegionCases),
                         vnx2::test::BehaviourName());

// Not const, because a constant could be placed in read-only memory, where the PAGE_READWRITE
// expectation would fail.
int g_static_variable = 1;

TEST(VirtualQuery, DescribesMemoryItDidNotAllocate)
{
    int local = 0;
    // A local variable's address stands for the thread's stack, which has to be reported although
    // VirtualAlloc never handed it out.
    MEMORY_BASIC_INFORMATION stack = query(&local);
    EXPECT_EQ(stack.State, DWORD{MEM_COMMIT});
    EXPECT_EQ(stack.Protect, DWORD{PAGE_READWRITE});
    EXPECT_EQ(stack.Type, DWORD{MEM_PRIVATE});

    // The address of a function gives a code page: readable and executable, but not writable.
    MEMORY_BASIC_INFORMATION code = query(reinterpret_cast<const void*>(&VirtualAlloc));
    EXPECT_EQ(code.State, DWORD{MEM_COMMIT});
    EXPECT_EQ(code.Protect, DWORD{PAGE_EXECUTE_READ});
    EXPECT_EQ(code.Type, DWORD{MEM_IMAGE}) << "code belongs to a loaded module";
    // The allocation base is that of the module, so it may lie well before the page that was
    // queried.
    EXPECT_LE(code.AllocationBase, code.BaseAddress);

    MEMORY_BASIC_INFORMATION data = query(&g_static_variable);
    EXPECT_EQ(data.State, DWORD{MEM_COMMIT});
    EXPECT_EQ(data.Protect, DWORD{PAGE_READWRITE});

    char* free_place = free_range();
    MEMORY_BASIC_INFORMATION gap = query(free_place);
    EXPECT_EQ(gap.State, DWORD{MEM_FREE});
    // Only a lower bound, since the size of the gap depends on what else is mapped around it.
    EXPECT_GE(gap.RegionSize, kPage);
}

// ---- Protection ---------------------------------------------------------------------

TEST(VirtualProtect, ReturnsTheOldProtectionAndAppliesTheNewOne)
{
    Reservation r(2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    r.base()[0] = 42;
    DWORD old = 0;
    // One byte is enough to change its whole page. The second page keeps its protection, so the
    // region is split in two.
    ASSERT_TRUE(VirtualProtect(r.base(), 1, PAGE_READONLY, &old));
    EXPECT_EQ(old, DWORD{PAGE_READWRITE});
    EXPECT_EQ(query(r.base()).Protect, DWORD{PAGE_READONLY});
    EXPECT_EQ(query(r.base()).RegionSize, kPage) << "only the page holding the byte changed";
    EXPECT_EQ(r.base()[0], 42);
    // Write access has to come back before the write to r.base()[1] below, which would fault on a
    // read-only page.
    ASSERT_TRUE(VirtualProtect(r.base(), kPage, PAGE_READWRITE, &old));
    // The old value is the protection in force just before the call, not the one from the
    // allocation.
    EXPECT_EQ(old, DWORD{PAGE_READONLY});
    r.base()[1] = 43;
}

using VirtualMemoryDeathTest = testing::Test;

TEST_F(VirtualMemoryDeathTest, ProtectionsAreEnforced)
{
    // The threadsafe style runs the test program anew for each death statement instead of
    // continuing in a bare fork, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each statement runs in a child process, so the fault ends only the child and its allocation
    // goes with it. The pointer is volatile to keep the compiler from dropping the access, and the
    // empty pattern accepts any error output.
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(VirtualAlloc(nullptr, kPage, MEM_COMMIT, PAGE_READONLY));
            p[0] = 1;
        },
        "");
    // Here a read is enough, since PAGE_NOACCESS forbids reading as well as writing.
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(VirtualAlloc(nullptr, kPage, MEM_COMMIT, PAGE_NOACCESS));
            (void)p[0];
        },
        "");
    // The protection would allow the read, but the pages are only reserved and have nothing behind
    // them.
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(VirtualAlloc(nullptr, kPage, MEM_RESERVE, PAGE_READWRITE));
            (void)p[0];
        },
        "");
    // The same address is written before and after the decommit: the page accepts the first write
    // and must fault on the second. The const_cast removes volatile, which the void* parameter
    // would not accept.
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(VirtualAlloc(nullptr, kPage, MEM_COMMIT, PAGE_READWRITE));
            p[0] = 1;
            VirtualFree(const_cast<char*>(p), kPage, MEM_DECOMMIT);
            p[0] = 2;
        },
        "");
}

// ---- Errors ---------------------------------------------------------------------------

struct ErrorCase {
    const char* behaviour;
    // Runs the failing call on a reservation of 4 pages (the first 2 committed)
    // and on a free range; returns whether it failed.
    std::function<bool(char* reserved, char* free)> call_fails;
    // Expected from GetLastError after the call; the test clears the value first, so a stale code
    // cannot match.
    DWORD error;
};
VNX2_BEHAVIOUR_ROW(ErrorCase)

const ErrorCase kErrorCases[] = {
    {"Committing where nothing is reserved fails with ERROR_INVALID_ADDRESS",
     [](char*, char* free) { return !VirtualAlloc(free, kPage, MEM_COMMIT, PAGE_READWRITE); }, ERROR_INVALID_ADDRESS},
    {"Committing past the end of a reservation fails with ERROR_INVALID_ADDRESS",
     [](char* r, char*) { return !VirtualAlloc(r + 3 * kPage, 2 * kPage, MEM_COMMIT, PAGE_READWRITE); },
     ERROR_INVALID_ADDRESS},
    {"Reserving over a reservation fails with ERROR_INVALID_ADDRESS",
     [](char* r, char*) { return !VirtualAlloc(r, kPage, MEM_RESERVE, PAGE_READWRITE); }, ERROR_INVALID_ADDRESS},
    {"A size of 0 fails with ERROR_INVALID_PARAMETER",
     [](char*, char*) { return !VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE); }, ERROR_INVALID_PARAMETER},
    {"An allocation type without MEM_COMMIT or MEM_RESERVE fails with ERROR_INVALID_PARAMETER",
     [](char*, char*) { return !VirtualAlloc(nullptr, kPage, MEM_TOP_DOWN, PAGE_READWRITE); }, ERROR_INVALID_PARAMETER},
    {"An unknown protection fails with ERROR_INVALID_PARAMETER",
     [](char*, char*) { return !VirtualAlloc(nullptr, kPage, MEM_COMMIT, 0x12345); }, ERROR_INVALID_PARAMETER},
    {"PAGE_WRITECOPY is refused for private memory",
     [](char*, char*) { return !VirtualAlloc(nullptr, kPage, MEM_COMMIT, PAGE_WRITECOPY); }, ERROR_INVALID_PARAMETER},
    {"An address below 64 KB fails with ERROR_INVALID_PARAMETER",
     [](char*, char*) { return !VirtualAlloc(reinterpret_cast<void*>(0x1000), kPage, MEM_RESERVE, PAGE_READWRITE); },
     ERROR_INVALID_PARAMETER},
    {"MEM_RELEASE with a size fails with ERROR_INVALID_PARAMETER",
     [](char* r, char*) { return !VirtualFree(r, 4 * kPage, MEM_RELEASE); }, ERROR_INVALID_PARAMETER},
    {"MEM_RELEASE not at the reservation's base fails with ERROR_INVALID_PARAMETER",
     [](char* r, char*) { return !VirtualFree(r + kPage, 0, MEM_RELEASE); }, ERROR_INVALID_PARAMETER},
    {"MEM_RELEASE|MEM_DECOMMIT fails with ERROR_INVALID_PARAMETER",
     [](char* r, char*) { return !VirtualFree(r, 0, MEM_RELEASE | MEM_DECOMMIT); }, ERROR_INVALID_PARAMETER},
    {"MEM_RELEASE of free memory fails with ERROR_INVALID_ADDRESS",
     [](char*, char* free) { return !VirtualFree(free, 0, MEM_RELEASE); }, ERROR_INVALID_ADDRESS},
    {"Decommitting beyond the reservation fails with ERROR_INVALID_ADDRESS",
     [](char* r, char*) { return !VirtualFree(r, 8 * kPage, MEM_DECOMMIT); }, ERROR_INVALID_ADDRESS},
    {"VirtualProtect of reserved pages fails with ERROR_INVALID_ADDRESS",
     [](char* r, char*) {
         // Pages 1 and 2 are named, of which only page 1 is committed. One reserved page makes the
         // whole call fail, and page 1 must keep its old protection.
         DWORD old;
         return !VirtualProtect(r + kPage, 2 * kPage, PAGE_READONLY, &old);
     },
     ERROR_INVALID_ADDRESS},
    {"VirtualProtect of free memory fails with ERROR_INVALID_ADDRESS",
     [](char*, char* free) {
         // A valid place for the old protection, so the address is the only thing wrong with the
         // call.
         DWORD old;
         return !VirtualProtect(free, kPage, PAGE_READONLY, &old);
     },
     ERROR_INVALID_ADDRESS},
    {"VirtualProtect without a place for the old protection fails",
     [](char* r, char*) { return !VirtualProtect(r, kPage, PAGE_READONLY, nullptr); }, ERROR_NOACCESS},
    {"VirtualQuery with a short buffer fails with ERROR_BAD_LENGTH",
     [](char* r, char*) {
         // The buffer is real, but the size passed is one byte short of the record. VirtualQuery
         // signals failure by returning 0 bytes.
         MEMORY_BASIC_INFORMATION info;
         return VirtualQuery(r, &info, sizeof info - 1) == 0;
     },
     ERROR_BAD_LENGTH},
    {"VirtualQuery above the application's addresses fails with ERROR_INVALID_PARAMETER",
     [](char*, char*) {
         MEMORY_BASIC_INFORMATION info;
         // On x86-64 this address is in the upper half, above all user addresses. A free address
         // lower down would instead be described as MEM_FREE.
         return VirtualQuery(reinterpret_cast<void*>(0xFFFF800000000000ull), &info, sizeof info) == 0;
     },
     ERROR_INVALID_PARAMETER},
};

class VirtualMemoryErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(VirtualMemoryErrorTest, FailsWithTheDocumentedError)
{
    Reservation r(4 * kPage, MEM_RESERVE, PAGE_NOACCESS);
    // Leaves pages 0-1 committed and 2-3 reserved, so a row can reach committed pages, reserved
    // pages, the border between them or the end.
    ASSERT_NE(VirtualAlloc(r.base(), 2 * kPage, MEM_COMMIT, PAGE_READWRITE), nullptr);
    // Taken after the reservation, which could otherwise be placed in the range that was just
    // given back.
    char* free = free_range();
    // Cleared after the set-up calls, so the code read below belongs to the row's call.
    SetLastError(0);
    EXPECT_TRUE(GetParam().call_fails(r.base(), free));
    EXPECT_EQ(GetLastError(), GetParam().error);
    // The reservation is untouched.
    MEMORY_BASIC_INFORMATION info = query(r.base());
    EXPECT_EQ(info.State, DWORD{MEM_COMMIT});
    // Two pages exactly: had a failed call changed part of its range, by committing page 3 or
    // protecting page 1, the region or its state would differ for the pages it reached.
    EXPECT_EQ(info.RegionSize, 2 * kPage);
    r.base()[0] = 1;
}

INSTANTIATE_TEST_SUITE_P(Table, VirtualMemoryErrorTest, testing::ValuesIn(kErrorCases),
                         vnx2::test::BehaviourName());

}  // namespace
