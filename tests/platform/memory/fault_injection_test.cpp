// The fault injector: the Nth allocation of a kind fails as if memory had
// run out, whether armed by a test or by the environment of a new process.
#include <windows.h>

#include "kernel/memory/fault_injection.h"

#include <gtest/gtest.h>

#include "behaviour_table.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using vnx2::kernel::AllocationKind;
using vnx2::kernel::fail_nth_allocation;

// Each makes one allocation of its kind and frees it; true when it succeeded.
bool heap_alloc()
{
    void* p = HeapAlloc(GetProcessHeap(), 0, 32);
    // Also runs on null after a failed allocation. The tests read GetLastError after this helper
    // returns, so freeing null must not disturb the code.
    HeapFree(GetProcessHeap(), 0, p);
    return p != nullptr;
}

bool global_alloc()
{
    HGLOBAL h = GlobalAlloc(GHND, 32);
    GlobalFree(h);
    return h != nullptr;
}

bool local_alloc()
{
    HLOCAL h = LocalAlloc(LPTR, 32);
    LocalFree(h);
    return h != nullptr;
}

bool virtual_commit()
{
    void* p = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
    // Guarded, unlike the frees above: releasing a null address would fail and could replace the
    // error code the tests read afterwards.
    if (p)
        VirtualFree(p, 0, MEM_RELEASE);
    return p != nullptr;
}

struct InjectionCase {
    const char* behaviour;
    AllocationKind kind;
    bool (*allocate)();
};
VNX2_BEHAVIOUR_ROW(InjectionCase)

const InjectionCase kInjectionCases[] = {
    {"The Nth HeapAlloc fails", AllocationKind::Heap, heap_alloc},
    {"The Nth GlobalAlloc fails", AllocationKind::Global, global_alloc},
    {"LocalAlloc counts as a global allocation", AllocationKind::Global, local_alloc},
    {"The Nth committing VirtualAlloc fails", AllocationKind::VirtualCommit, virtual_commit},
};

class FaultInjectionTest : public testing::TestWithParam<InjectionCase> {};

TEST_P(FaultInjectionTest, FailsExactlyTheNthAllocation)
{
    const InjectionCase& c = GetParam();
    // With 3 armed, two allocations pass, the third fails and the fourth passes: the injector
    // fires once and then lets go.
    fail_nth_allocation(c.kind, 3);
    EXPECT_TRUE(c.allocate());
    EXPECT_TRUE(c.allocate());
    SetLastError(0);
    EXPECT_FALSE(c.allocate()) << "the third allocation";
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_TRUE(c.allocate()) << "later allocations succeed again";
}

INSTANTIATE_TEST_SUITE_P(Table, FaultInjectionTest, testing::ValuesIn(kInjectionCases),
                         vnx2::test::BehaviourName());

TEST(FaultInjection, KindsCountSeparately)
{
    fail_nth_allocation(AllocationKind::Heap, 1);
    EXPECT_TRUE(global_alloc()) << "a global allocation does not use up the heap's count";
    EXPECT_TRUE(virtual_commit());
    EXPECT_FALSE(heap_alloc());
    fail_nth_allocation(AllocationKind::Heap, 0);
}

TEST(FaultInjection, AFailedReAllocLeavesTheBlockAsItWas)
{
    // Allocated before arming, or it would use up the one failure meant for HeapReAlloc.
    auto* p = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, 16));
    std::strcpy(p, "unchanged");
    fail_nth_allocation(AllocationKind::Heap, 1);
    SetLastError(0);
    // One MiB cannot fit into a 16-byte block, so more memory is needed. On failure the old block
    // still belongs to the caller, who frees it at the end.
    EXPECT_EQ(HeapReAlloc(GetProcessHeap(), 0, p, 1 << 20), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, p), SIZE_T{16});
    EXPECT_STREQ(p, "unchanged");
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, p));
}

TEST(FaultInjection, ReservingWithoutCommittingIsNotCounted)
{
    fail_nth_allocation(AllocationKind::VirtualCommit, 1);
    void* reserved = VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
    EXPECT_NE(reserved, nullptr);
    // The reservation came first and passed, so with a count of 1 this failure shows that only the
    // commit was counted.
    EXPECT_EQ(VirtualAlloc(reserved, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_TRUE(VirtualFree(reserved, 0, MEM_RELEASE));
}

TEST(FaultInjection, GlobalReAllocCountsButGmemModifyDoesNot)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
    fail_nth_allocation(AllocationKind::Global, 1);
    // GMEM_MODIFY changes only the flags and ignores the size, so the 0 does not shrink the block,
    // and the armed failure is left for the next call.
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY | GMEM_DISCARDABLE), h);
    EXPECT_EQ(GlobalReAlloc(h, 32, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(GlobalSize(h), SIZE_T{16});
    EXPECT_EQ(GlobalFree(h), nullptr);
}

// Each death test below runs in a new process that starts with the variable set.
struct EnvironmentCase {
    const char* behaviour;
    const char* variable;
    bool (*allocate)();
};
VNX2_BEHAVIOUR_ROW(EnvironmentCase)

const EnvironmentCase kEnvironmentCases[] = {
    {"VNX2_FAIL_HEAP_ALLOC fails the Nth HeapAlloc of the process", "VNX2_FAIL_HEAP_ALLOC", heap_alloc},
    {"VNX2_FAIL_GLOBAL_ALLOC fails the Nth GlobalAlloc of the process", "VNX2_FAIL_GLOBAL_ALLOC", global_alloc},
    {"VNX2_FAIL_VIRTUAL_COMMIT fails the Nth commit of the process", "VNX2_FAIL_VIRTUAL_COMMIT", virtual_commit},
};

// Exits with the number of the first failing allocation (0: none of ten).
[[noreturn]] void exit_with_first_failure(bool (*allocate)())
{
    // The exit code carries the result to the parent: 1 to 10 is the failing allocation, 100 a
    // failure with another error. _Exit ends the process without running destructors or exit
    // handlers.
    for (int i = 1; i <= 10; ++i)
        if (!allocate())
            std::_Exit(GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? i : 100);
    std::_Exit(0);
}

class FaultInjectionEnvironmentTest : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(FaultInjectionEnvironmentTest, ArmsANewProcess)
{
    // The threadsafe style runs the test program again instead of only forking, so the child has
    // the variable from its very start. A forked copy would inherit the state the parent set up
    // before the variable existed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const EnvironmentCase& c = GetParam();
    setenv(c.variable, "4", 1);
    // With "4" the first three calls pass and i is 4 at the failure. The count covers the whole
    // process, so an allocation of the same kind before the loop would lower the exit code.
    EXPECT_EXIT(exit_with_first_failure(c.allocate), testing::ExitedWithCode(4), "");
    // Removed so that processes started by later tests do not inherit it.
    unsetenv(c.variable);
}

INSTANTIATE_TEST_SUITE_P(Table, FaultInjectionEnvironmentTest, testing::ValuesIn(kEnvironmentCases),
                         vnx2::test::BehaviourName());

}  // namespace
