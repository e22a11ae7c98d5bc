// The machine's memory for GlobalMemoryStatus(Ex), from the host's
// /proc/meminfo, and the narrowing that the 32-bit call does.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace vnx2::kernel {

struct HostMemory {
    uint64_t total_physical = 0;
    uint64_t available_physical = 0;
    uint64_t total_swap = 0;
    uint64_t free_swap = 0;
};

// Reads the MemTotal, MemAvailable, SwapTotal and SwapFree lines (kB).
HostMemory parse_meminfo(std::string_view text);

// The 64-bit record; used_virtual is what the process has mapped.
MEMORYSTATUSEX memory_status_from(const HostMemory& host, uint64_t used_virtual);

// What the 32-bit GlobalMemoryStatus reports: a process of 2 GB of user
// address space, physical amounts between 2 and 4 GB as 2 GB, and anything
// from 4 GB up as -1 of a 32-bit value.
MEMORYSTATUS narrow_memory_status(const MEMORYSTATUSEX& status);

}  // namespace vnx2::kernel
