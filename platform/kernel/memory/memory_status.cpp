/*
 * Turns the text of two /proc files into the Windows memory status records. The host's figures are
 * parsed into a HostMemory, combined with the process's mapped size into the 64-bit record, and
 * for the older call narrowed from that record, so both calls rest on the same calculation. Files
 * are read anew on each call and nothing is cached. A file that cannot be opened counts as empty
 * text and its figures become 0.
 */
#include "kernel/memory/memory_status.h"

#include "kernel/memory/virtual_memory.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

namespace vnx2::kernel {
namespace {

constexpr uint64_t k2GB = 0x80000000ull;
constexpr uint64_t k4GB = 0x100000000ull;
constexpr uint64_t kOverflow32 = 0xFFFFFFFFull;
// The user part of a 32-bit process's address space, without its guard regions.
constexpr uint64_t kVirtual32 = 0x7FFE0000ull;

// Reads until fread returns nothing rather than asking for the size first, since files under /proc
// report a size of 0.
std::string read_text(const char* path)
{
    std::string text;
    if (FILE* file = std::fopen(path, "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

// The number of kB on the line "name:   N kB", in bytes.
std::optional<uint64_t> field_bytes(std::string_view text, std::string_view name)
{
    size_t at = 0;
    while ((at = text.find(name, at)) != std::string_view::npos) {
        // Both tests are needed: "Cached" also occurs inside "SwapCached", which is not at a line
        // start, and the colon rules out longer names that merely begin with the wanted one.
        bool line_start = at == 0 || text[at - 1] == '\n';
        size_t after = at + name.size();
        if (line_start && after < text.size() && text[after] == ':') {
            size_t digits = text.find_first_of("0123456789", after);
            if (digits == std::string_view::npos)
                return std::nullopt;
            // For "MemTotal:  16384 kB" this parses 16384 and returns 16777216 bytes.
            uint64_t kb = 0;
            std::from_chars(text.data() + digits, text.data() + text.size(), kb);
            return kb * 1024;
        }
        at = after;
    }
    return std::nullopt;
}

// Used for the page file amounts: 3 GB passes unchanged, while 4 GB and more become 0xFFFFFFFF.
SIZE_T narrow(uint64_t value) { return static_cast<SIZE_T>(value >= k4GB ? kOverflow32 : value); }

// Unlike narrow(), this holds amounts between 2 and 4 GB at 2 GB: 3 GB gives 0x80000000, 1 GB
// stays as it is.
SIZE_T narrow_physical(uint64_t value)
{
    if (value >= k4GB)
        return static_cast<SIZE_T>(kOverflow32);
    return static_cast<SIZE_T>(value > k2GB ? k2GB : value);
}

}  // namespace

HostMemory parse_meminfo(std::string_view text)
{
    HostMemory host;
    host.total_physical = field_bytes(text, "MemTotal").value_or(0);
    // Without a MemAvailable line, free memory plus buffers and page cache serves as the estimate.
    if (auto available = field_bytes(text, "MemAvailable")) {
        host.available_physical = *available;
    } else {
        host.available_physical = field_bytes(text, "MemFree").value_or(0) + field_bytes(text, "Buffers").value_or(0) +
                                  field_bytes(text, "Cached").value_or(0);
    }
    // The clamp keeps the subtraction in memory_status_from() from wrapping below zero.
    if (host.available_physical > host.total_physical)
        host.available_physical = host.total_physical;
    host.total_swap = field_bytes(text, "SwapTotal").value_or(0);
    host.free_swap = field_bytes(text, "SwapFree").value_or(0);
    if (host.free_swap > host.total_swap)
        host.free_swap = host.total_swap;
    return host;
}

MEMORYSTATUSEX memory_status_from(const HostMemory& host, uint64_t used_virtual)
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(MEMORYSTATUSEX);
    // Guards the division; with no known total the load stays 0.
    if (host.total_physical > 0) {
        uint64_t used = host.total_physical - host.available_physical;
        // Adding half the total rounds to the nearest percent: 5000 used of 8000 gives (500000 +
        // 4000) / 8000 = 63, where plain division would give 62.
        status.dwMemoryLoad = static_cast<DWORD>((used * 100 + host.total_physical / 2) / host.total_physical);
    }
    status.ullTotalPhys = host.total_physical;
    status.ullAvailPhys = host.available_physical;
    // The commit limit: memory plus swap, as Windows counts memory plus page files.
    status.ullTotalPageFile = host.total_physical + host.total_swap;
    status.ullAvailPageFile = host.available_physical + host.free_swap;
    status.ullTotalVirtual = kMaximumApplicationAddress + 1 - kMinimumApplicationAddress;
    // Stops at 0 instead of wrapping when more is mapped than the application range holds.
    status.ullAvailVirtual = used_virtual < status.ullTotalVirtual ? status.ullTotalVirtual - used_virtual : 0;
    status.ullAvailExtendedVirtual = 0;
    return status;
}

MEMORYSTATUS narrow_memory_status(const MEMORYSTATUSEX& status)
{
    MEMORYSTATUS narrowed{};
    narrowed.dwLength = sizeof(MEMORYSTATUS);
    narrowed.dwMemoryLoad = status.dwMemoryLoad;
    narrowed.dwTotalPhys = narrow_physical(status.ullTotalPhys);
    narrowed.dwAvailPhys = narrow_physical(status.ullAvailPhys);
    narrowed.dwTotalPageFile = narrow(status.ullTotalPageFile);
    narrowed.dwAvailPageFile = narrow(status.ullAvailPageFile);
    narrowed.dwTotalVirtual = static_cast<SIZE_T>(kVirtual32);
    // Reports the full 32-bit size until less than that is left of the 64-bit range.
    narrowed.dwAvailVirtual = static_cast<SIZE_T>(status.ullAvailVirtual < kVirtual32 ? status.ullAvailVirtual : kVirtual32);
    return narrowed;
}

}  // namespace vnx2::kernel

namespace {

MEMORYSTATUSEX current_memory_status()
{
    using namespace vnx2::kernel;
    HostMemory host = parse_meminfo(read_text("/proc/meminfo"));
    // VmSize counts the whole process's mappings, not just those made through VirtualAlloc.
    uint64_t used_virtual = field_bytes(read_text("/proc/self/status"), "VmSize").value_or(0);
    return memory_status_from(host, used_virtual);
}

}  // namespace

extern "C" void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer)
{
    if (!lpBuffer)
        return;
    *lpBuffer = vnx2::kernel::narrow_memory_status(current_memory_status());
}

extern "C" BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer)
{
    // The caller must set dwLength beforehand; a wrong size is refused before anything is written
    // to the buffer.
    if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpBuffer = current_memory_status();
    return TRUE;
}
