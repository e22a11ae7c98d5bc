/*
 * Implements Windows' reserve and commit model on mmap: a reservation is an inaccessible mapping,
 * committing opens its pages with mprotect, and decommitting maps fresh inaccessible pages over
 * them. AddressSpace keeps a table of reservations with the state of their pages, as the host
 * cannot tell a reserved page from a committed one without access. Its operations hold one mutex
 * over both the host call and the table update, so the two change together for other threads. The
 * Virtual functions check arguments first and turn the returned error codes into last errors;
 * AddressSpace relies on those checks for ranges and protections.
 */
#include "kernel/memory/virtual_memory.h"

#include "kernel/memory/fault_injection.h"
#include "kernel/memory/process_maps.h"

#include <sys/mman.h>

#include <cerrno>
#include <new>

namespace vnx2::kernel {
namespace {

// MAP_NORESERVE asks the kernel not to set swap space aside, so that a large reservation stays
// cheap.
constexpr int kReserveFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

uintptr_t round_down(uintptr_t value, uintptr_t step) { return value / step * step; }
// Aligned values stay as they are; 0x1001 with a step of 0x1000 becomes 0x2000. The sum must not
// overflow, which valid_range() sees to for callers' ranges.
uintptr_t round_up(uintptr_t value, uintptr_t step) { return (value + step - 1) / step * step; }

void* as_pointer(uintptr_t address) { return reinterpret_cast<void*>(address); }

// A reservation anywhere, on the allocation granularity.
uintptr_t map_anywhere(size_t size)
{
    // mmap aligns to host pages only, so one extra granule leaves room to align. With a granule of
    // 0x10000, a size of 0x3000 and a mapping at 0x7f0000005000, the base is 0x7f0000010000;
    // 0xB000 bytes are cut off in front and 0x5000 behind.
    size_t padded = size + kAllocationGranularity;
    void* mapped = mmap(nullptr, padded, PROT_NONE, kReserveFlags, -1, 0);
    if (mapped == MAP_FAILED)
        return 0;
    auto start = reinterpret_cast<uintptr_t>(mapped);
    uintptr_t base = round_up(start, kAllocationGranularity);
    if (base > start)
        munmap(mapped, base - start);
    uintptr_t end = base + size;
    if (start + padded > end)
        munmap(as_pointer(end), start + padded - end);
    return base;
}

// A reservation at a given place; fails when anything is mapped there.
DWORD map_at(uintptr_t base, size_t size)
{
    // The table knows only its own reservations; MAP_FIXED_NOREPLACE also protects libraries,
    // stacks and other mappings from being replaced.
    void* mapped = mmap(as_pointer(base), size, PROT_NONE, kReserveFlags | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapped == MAP_FAILED)
        return errno == EEXIST ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY;
    if (reinterpret_cast<uintptr_t>(mapped) != base) {
        // A kernel that only took the address as a hint.
        munmap(mapped, size);
        return ERROR_INVALID_ADDRESS;
    }
    return 0;
}

}  // namespace

// Gives the mmap protection for a PAGE_* value, or nothing when it is not accepted, so it doubles
// as the validity check. The cache modifiers are checked but do not affect the result. Guard and
// copy-on-write protections fall to the default case and are refused.
std::optional<int> host_protection(DWORD protect)
{
    DWORD modifiers = protect & (PAGE_NOCACHE | PAGE_WRITECOMBINE);
    if (modifiers == (PAGE_NOCACHE | PAGE_WRITECOMBINE))
        return std::nullopt;
    switch (protect & ~modifiers) {
    case PAGE_NOACCESS:
        if (modifiers)
            return std::nullopt;
        return PROT_NONE;
    case PAGE_READONLY:
        return PROT_READ;
    case PAGE_READWRITE:
        return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE:
        return PROT_EXEC;
    case PAGE_EXECUTE_READ:
        return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE:
        return PROT_READ | PROT_WRITE | PROT_EXEC;
    default:
        return std::nullopt;
    }
}

// Finds the reservation that holds the whole of [first, end); a range reaching past its end gives
// null. The caller must hold mutex_, and the pointer is good only until the entry is erased.
AddressSpace::Reservation* AddressSpace::find(uintptr_t first, uintptr_t end)
{
    // The last reservation starting at or below first is the only candidate, since reservations do
    // not overlap.
    auto it = reservations_.upper_bound(first);
    if (it == reservations_.begin())
        return nullptr;
    Reservation& reservation = std::prev(it)->second;
    if (first < reservation.base || end > reservation.base + reservation.size)
        return nullptr;
    return &reservation;
}

// Only two neighbours need checking: the first reservation starting at or after the range's start,
// and the one before it, which may reach into the range.
bool AddressSpace::overlaps(uintptr_t first, uintptr_t end) const
{
    auto it = reservations_.lower_bound(first);
    if (it != reservations_.end() && it->first < end)
        return true;
    if (it != reservations_.begin()) {
        const Reservation& before = std::prev(it)->second;
        if (before.base + before.size > first)
            return true;
    }
    return false;
}

// protect must have passed host_protection(), even when nothing is committed, because it is
// recorded as the allocation's protection.
AddressSpace::Result AddressSpace::reserve(uintptr_t address, size_t size, DWORD protect, bool commit)
{
    std::lock_guard guard(mutex_);
    uintptr_t base = 0;
    if (address) {
        base = round_down(address, kAllocationGranularity);
        // The base moves down to the granularity but the end only up to a page: 0x1000 bytes at
        // 0x12345 with a granule of 0x10000 give base 0x10000 and size 0x4000.
        size = round_up(address + size, kPageSize) - base;
        if (overlaps(base, base + size))
            return {0, ERROR_INVALID_ADDRESS};
        if (DWORD error = map_at(base, size))
            return {0, error};
    } else {
        size = round_up(size, kPageSize);
        base = map_anywhere(size);
        if (!base)
            return {0, ERROR_NOT_ENOUGH_MEMORY};
    }
    // Stays false both when mprotect fails and when the table runs out of memory, so one cleanup
    // below serves both.
    bool recorded = false;
    if (!commit || mprotect(as_pointer(base), size, *host_protection(protect)) == 0) {
        try {
            Reservation reservation{base, size, protect, PageRuns(size / kPageSize)};
            if (commit)
                reservation.pages.set(0, size / kPageSize, kCommitted | protect);
            reservations_.emplace(base, std::move(reservation));
            recorded = true;
        } catch (const std::bad_alloc&) {
        }
    }
    if (!recorded) {
        // Without this the range would stay mapped with no entry through which it could be
        // released.
        munmap(as_pointer(base), size);
        return {0, ERROR_NOT_ENOUGH_MEMORY};
    }
    return {base, 0};
}

// Pages that are already committed keep their contents and just take the new protection. protect
// must have passed host_protection().
AddressSpace::Result AddressSpace::commit(uintptr_t address, size_t size, DWORD protect)
{
    std::lock_guard guard(mutex_);
    // Every page the range touches is included: 2 bytes at 0x11FFF cover the two pages from
    // 0x11000 to 0x13000.
    uintptr_t first = round_down(address, kPageSize);
    uintptr_t end = round_up(address + size, kPageSize);
    Reservation* reservation = find(first, end);
    if (!reservation)
        return {0, ERROR_INVALID_ADDRESS};
    // Done before the table is changed, so a refusal by the host leaves the recorded state as it
    // was.
    if (mprotect(as_pointer(first), end - first, *host_protection(protect)) != 0)
        return {0, ERROR_NOT_ENOUGH_MEMORY};
    try {
        reservation->pages.set((first - reservation->base) / kPageSize, (end - first) / kPageSize, kCommitted | protect);
    } catch (const std::bad_alloc&) {
        return {0, ERROR_NOT_ENOUGH_MEMORY};
    }
    return {first, 0};
}

AddressSpace::Result AddressSpace::reset(uintptr_t address, size_t size)
{
    std::lock_guard guard(mutex_);
    uintptr_t first = round_down(address, kPageSize);
    uintptr_t end = round_up(address + size, kPageSize);
    Reservation* reservation = find(first, end);
    if (!reservation || !reservation->pages.all_committed((first - reservation->base) / kPageSize, (end - first) / kPageSize))
        return {0, ERROR_INVALID_ADDRESS};
    // The contents are no longer of interest; keeping them is allowed.
    return {first, 0};
}

DWORD AddressSpace::decommit(uintptr_t address, size_t size)
{
    std::lock_guard guard(mutex_);
    uintptr_t first = round_down(address, kPageSize);
    // Looks up the first page alone, because with size 0 the end is known only once the
    // reservation is found.
    Reservation* reservation = find(first, first + 1);
    if (!reservation)
        return ERROR_INVALID_ADDRESS;
    // No size: from the address to the end of the reservation.
    uintptr_t end = size == 0 ? reservation->base + reservation->size : round_up(address + size, kPageSize);
    // The lookup did not cover the end, so a range running past the reservation is refused here,
    // before MAP_FIXED could replace a neighbour's pages.
    if (end > reservation->base + reservation->size)
        return ERROR_INVALID_ADDRESS;
    // Mapping over the pages, rather than only taking access away, gives their memory back;
    // committed again, they read as zero.
    void* mapped = mmap(as_pointer(first), end - first, PROT_NONE, kReserveFlags | MAP_FIXED, -1, 0);
    if (mapped == MAP_FAILED)
        return ERROR_NOT_ENOUGH_MEMORY;
    try {
        reservation->pages.set((first - reservation->base) / kPageSize, (end - first) / kPageSize, kReserved);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

// Takes only the exact base of a reservation and drops all of it. An address further inside is a
// bad parameter, one outside every reservation a bad address.
DWORD AddressSpace::release(uintptr_t address)
{
    std::lock_guard guard(mutex_);
    auto it = reservations_.find(address);
    if (it == reservations_.end())
        return find(address, address + 1) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_ADDRESS;
    munmap(as_pointer(it->second.base), it->second.size);
    reservations_.erase(it);
    return 0;
}

DWORD AddressSpace::protect(uintptr_t address, size_t size, DWORD protect, DWORD& old_protect)
{
    std::lock_guard guard(mutex_);
    uintptr_t first = round_down(address, kPageSize);
    uintptr_t end = round_up(address + size, kPageSize);
    Reservation* reservation = find(first, end);
    if (!reservation)
        return ERROR_INVALID_ADDRESS;
    size_t first_page = (first - reservation->base) / kPageSize;
    size_t pages = (end - first) / kPageSize;
    // Reserved pages have no protection to change; a single one in the range fails the call before
    // anything is altered.
    if (!reservation->pages.all_committed(first_page, pages))
        return ERROR_INVALID_ADDRESS;
    // Read before set() overwrites it. When the range spans several protections, the first page's
    // is the one reported.
    PageState previous = reservation->pages.run_at(first_page).state;
    if (mprotect(as_pointer(first), end - first, *host_protection(protect)) != 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    try {
        reservation->pages.set(first_page, pages, kCommitted | protect);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Removes the table's own marker bit, leaving the PAGE_* value.
    old_protect = previous & ~kCommitted;
    return 0;
}

// Gives nothing for addresses outside the table, which VirtualQuery then looks up among the host's
// mappings.
std::optional<MEMORY_BASIC_INFORMATION> AddressSpace::query(uintptr_t address)
{
    std::lock_guard guard(mutex_);
    uintptr_t page = round_down(address, kPageSize);
    Reservation* reservation = find(page, page + 1);
    if (!reservation)
        return std::nullopt;
    PageRuns::Run run = reservation->pages.run_at((page - reservation->base) / kPageSize);
    MEMORY_BASIC_INFORMATION info{};
    info.BaseAddress = as_pointer(page);
    info.AllocationBase = as_pointer(reservation->base);
    info.AllocationProtect = reservation->allocation_protect;
    // From the queried page to the end of its run. With 4 KB pages, base 0x10000 and a run of 3
    // pages from page 2, page 0x13000 gives 0x15000 - 0x13000 = 0x2000.
    info.RegionSize = reservation->base + (run.first + run.count) * kPageSize - page;
    bool committed = (run.state & kCommitted) != 0;
    info.State = committed ? MEM_COMMIT : MEM_RESERVE;
    info.Protect = committed ? run.state & ~kCommitted : 0;
    info.Type = MEM_PRIVATE;
    return info;
}

// Counts whole reservations, whether their pages are committed or not.
size_t AddressSpace::reserved_bytes()
{
    std::lock_guard guard(mutex_);
    size_t total = 0;
    for (auto& [base, reservation] : reservations_)
        total += reservation.size;
    return total;
}

AddressSpace& address_space()
{
    static AddressSpace* instance = new AddressSpace;  // outlives static destructors
    return *instance;
}

}  // namespace vnx2::kernel

// ---- The virtual memory functions ----------------------------------------

using vnx2::kernel::address_space;
using vnx2::kernel::host_protection;
using vnx2::kernel::kMaximumApplicationAddress;
using vnx2::kernel::kMinimumApplicationAddress;

namespace {

// The range must lie in the application's part of the address space.
bool valid_range(uintptr_t address, size_t size)
{
    // The only bound on the size when no address is given.
    if (size > kMaximumApplicationAddress + 1)
        return false;
    if (address == 0)
        return true;
    // Written as a subtraction because address + size could overflow; the tests before it ensure
    // that address does not exceed the maximum.
    return address >= kMinimumApplicationAddress && address <= kMaximumApplicationAddress &&
           size <= kMaximumApplicationAddress + 1 - address;
}

}  // namespace

extern "C" LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect)
{
    constexpr DWORD kKnownTypes = MEM_COMMIT | MEM_RESERVE | MEM_RESET | MEM_TOP_DOWN;
    auto address = reinterpret_cast<uintptr_t>(lpAddress);
    bool commit = flAllocationType & MEM_COMMIT;
    bool reserve = flAllocationType & MEM_RESERVE;
    bool reset = flAllocationType & MEM_RESET;
    // MEM_RESET must come without commit or reserve and needs an address; otherwise at least one
    // of those two is required. MEM_TOP_DOWN is accepted but does not influence placement.
    if (dwSize == 0 || (flAllocationType & ~kKnownTypes) || !valid_range(address, dwSize) ||
        (reset ? (commit || reserve || !address) : !(commit || reserve))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    vnx2::kernel::AddressSpace::Result result;
    if (reset) {
        result = address_space().reset(address, dwSize);
    } else {
        // Must precede reserve() and commit(), which dereference the result of host_protection()
        // unchecked. A reset skips it, so its protection argument is ignored.
        if (!host_protection(flProtect)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Only commits can be made to fail this way; a pure reservation does not ask.
        if (commit && vnx2::kernel::allocation_should_fail(vnx2::kernel::AllocationKind::VirtualCommit)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Committing with no address reserves the pages too.
        if (reserve || !address)
            result = address_space().reserve(address, dwSize, flProtect, commit);
        else
            result = address_space().commit(address, dwSize, flProtect);
    }
    if (result.error) {
        SetLastError(result.error);
        return nullptr;
    }
    return reinterpret_cast<LPVOID>(result.address);
}

extern "C" BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType)
{
    auto address = reinterpret_cast<uintptr_t>(lpAddress);
    // Stands for an unknown or combined free type and for MEM_RELEASE with a size, since a release
    // takes the whole reservation and requires 0.
    DWORD error = ERROR_INVALID_PARAMETER;
    if (dwFreeType == MEM_RELEASE) {
        if (dwSize == 0)
            error = address_space().release(address);
    } else if (dwFreeType == MEM_DECOMMIT) {
        error = valid_range(address, dwSize) ? address_space().decommit(address, dwSize) : ERROR_INVALID_PARAMETER;
    }
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL WINAPI VirtualProtect(LPVOID lpAddress, SIZE_T dwSize, DWORD flNewProtect, PDWORD lpflOldProtect)
{
    auto address = reinterpret_cast<uintptr_t>(lpAddress);
    DWORD error = 0;
    DWORD old_protect = 0;
    // Tested before anything changes, so a missing output pointer leaves the protection untouched.
    if (!lpflOldProtect)
        error = ERROR_NOACCESS;
    else if (dwSize == 0 || !valid_range(address, dwSize) || !host_protection(flNewProtect))
        error = ERROR_INVALID_PARAMETER;
    else
        error = address_space().protect(address, dwSize, flNewProtect, old_protect);
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    *lpflOldProtect = old_protect;
    return TRUE;
}

extern "C" SIZE_T WINAPI VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength)
{
    auto address = reinterpret_cast<uintptr_t>(lpAddress);
    if (!lpBuffer) {
        SetLastError(ERROR_NOACCESS);
        return 0;
    }
    if (dwLength < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_BAD_LENGTH);
        return 0;
    }
    if (address > kMaximumApplicationAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The table comes first because the host's list shows both reserved pages and committed
    // PAGE_NOACCESS pages as inaccessible. The maps text is read only for addresses outside it.
    if (auto info = address_space().query(address)) {
        *lpBuffer = *info;
    } else {
        *lpBuffer = vnx2::kernel::describe_mapped_address(vnx2::kernel::read_process_maps(), address,
                                                          kMaximumApplicationAddress + 1);
    }
    return sizeof(MEMORY_BASIC_INFORMATION);
}
