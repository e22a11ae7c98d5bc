// Fault injection for tests: makes the Nth following allocation of a kind
// fail, as if memory had run out. Programs started on a machine take the
// counts from the environment:
//
//   VNX2_FAIL_HEAP_ALLOC=N       the Nth HeapAlloc/HeapReAlloc of the process
//   VNX2_FAIL_GLOBAL_ALLOC=N     the Nth GlobalAlloc/LocalAlloc/...ReAlloc
//   VNX2_FAIL_VIRTUAL_COMMIT=N   the Nth VirtualAlloc that commits
//
// A failed allocation returns its documented failure value with
// ERROR_NOT_ENOUGH_MEMORY.
#pragma once

namespace vnx2::kernel {

enum class AllocationKind {
    Heap,
    Global,
    VirtualCommit,
};

// Arms the injector: the nth following allocation of the kind fails
// (1 = the next one). 0 disarms it. Replaces what the environment said.
void fail_nth_allocation(AllocationKind kind, unsigned nth);

// Counts one allocation of the kind; true when this one is to fail.
bool allocation_should_fail(AllocationKind kind);

// Re-reads the VNX2_FAIL_* variables. Done once on first use anyway.
void load_fault_injection_from_environment();

}  // namespace vnx2::kernel
