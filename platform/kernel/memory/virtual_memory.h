// The process's virtual memory as Win32 shows it: reservations on 64 KB
// boundaries made of 4 KB pages, each page reserved or committed with a
// protection. A reservation is an inaccessible private mapping; committing
// gives pages their protection, decommitting maps fresh inaccessible pages
// over them, so that committed memory always starts zeroed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "kernel/memory/page_runs.h"

namespace vnx2::kernel {

constexpr uintptr_t kPageSize = 4096;
constexpr uintptr_t kAllocationGranularity = 65536;
constexpr uintptr_t kMinimumApplicationAddress = 0x10000;
constexpr uintptr_t kMaximumApplicationAddress = 0x7FFFFFFEFFFF;

class AddressSpace {
public:
    // Each returns the address (or TRUE) with error 0, or fails with a
    // Windows error code.
    struct Result {
        uintptr_t address = 0;
        DWORD error = 0;
    };

    // address 0: anywhere.
    Result reserve(uintptr_t address, size_t size, DWORD protect, bool commit);
    Result commit(uintptr_t address, size_t size, DWORD protect);
    Result reset(uintptr_t address, size_t size);
    DWORD decommit(uintptr_t address, size_t size);
    DWORD release(uintptr_t address);
    DWORD protect(uintptr_t address, size_t size, DWORD protect, DWORD& old_protect);
    // nullopt when the address is in no reservation.
    std::optional<MEMORY_BASIC_INFORMATION> query(uintptr_t address);

    // Bytes held by reservations.
    size_t reserved_bytes();

private:
    struct Reservation {
        uintptr_t base;
        size_t size;
        DWORD allocation_protect;
        PageRuns pages;
    };

    // The reservation holding all of [first, end), or nullptr.
    Reservation* find(uintptr_t first, uintptr_t end);
    bool overlaps(uintptr_t first, uintptr_t end) const;

    std::mutex mutex_;
    std::map<uintptr_t, Reservation> reservations_;  // by base address
};

AddressSpace& address_space();

// The host protection for a PAGE_* value, or nullopt when the value is not
// one VirtualAlloc and VirtualProtect take.
std::optional<int> host_protection(DWORD protect);

}  // namespace vnx2::kernel
