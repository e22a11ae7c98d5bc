/*
 * Implements the Global and Local memory functions on one shared table of objects. The exported
 * functions check and translate their flags, then call the single GlobalMemory, whose methods take
 * the process heap's mutex and use resolve to learn what a handle value names. Fixed objects are
 * plain process heap blocks; moveable ones are table entries whose data sits in a separate heap
 * and is also indexed by address. Entries, free list and address index must change together under
 * that lock.
 */
#include "kernel/memory/global_memory.h"

#include "kernel/memory/fault_injection.h"

#include <new>

namespace vnx2::kernel {
namespace {

// Moveable handles are small numbers (they fit the 32-bit handle fields of
// records) that never equal a block address: blocks are 16-byte aligned and
// handles are not.
constexpr uintptr_t kHandleBase = 0x7F000000;
// Handles are spaced 16 apart and offset by 4, so index 2 becomes 0x7F000024. The largest of the 1
// << 22 entries stays below 0x83000000, which still fits 32 bits.
constexpr uintptr_t kHandleStep = 16;
constexpr uintptr_t kHandleTag = 4;
constexpr uint32_t kMaxEntries = 1u << 22;
// The lock count is reported in the low byte of GlobalFlags and LocalFlags, so it must not pass
// 255.
constexpr unsigned kMaxLockCount = 0xFF;

// Tests the form of the value and nothing else; whether the entry is in use is for resolve to
// check. index_of relies on this test having passed.
bool looks_like_moveable_handle(HANDLE handle)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    return value >= kHandleBase && value < kHandleBase + kMaxEntries * kHandleStep &&
           (value - kHandleBase) % kHandleStep == kHandleTag;
}

uint32_t index_of(HANDLE handle)
{
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(handle) - kHandleBase) / kHandleStep);
}

}  // namespace

HANDLE GlobalMemory::handle_for(uint32_t index)
{
    return reinterpret_cast<HANDLE>(kHandleBase + index * kHandleStep + kHandleTag);
}

// Classifies a value as moveable, fixed or invalid; the caller must hold the lock. Addresses match
// at the exact start of a block, so a pointer into the middle of one is invalid.
GlobalMemory::Target GlobalMemory::resolve(HANDLE handle) const
{
    Target target;
    if (!handle)
        return target;
    if (looks_like_moveable_handle(handle)) {
        uint32_t index = index_of(handle);
        // A freed handle keeps its form but its entry is no longer in use. Such a value is
        // reported invalid at once and is not tried as an address.
        if (index < entries_.size() && entries_[index].in_use) {
            target.kind = Target::Moveable;
            target.index = index;
        }
        return target;
    }
    // Windows finds a moveable object from the address of its data too.
    if (auto it = by_data_.find(handle); it != by_data_.end()) {
        target.kind = Target::Moveable;
        target.index = it->second;
        target.via_data_pointer = true;
        return target;
    }
    if (process_heap().owns(handle))
        target.kind = Target::Fixed;
    return target;
}

// Returns the index of a blank entry marked in use, or nullopt when the table is full or memory
// runs out. Growing entries_ may move it, so a reference to an Entry must be taken after this
// call.
std::optional<uint32_t> GlobalMemory::new_entry()
{
    try {
        if (!free_entries_.empty()) {
            // The slot freed last is reused first, so a new object can receive the number of a
            // handle freed just before.
            uint32_t index = free_entries_.back();
            free_entries_.pop_back();
            entries_[index] = Entry{};
            entries_[index].in_use = true;
            return index;
        }
        if (entries_.size() >= kMaxEntries)
            return std::nullopt;
        entries_.emplace_back();
        entries_.back().in_use = true;
        return static_cast<uint32_t>(entries_.size() - 1);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// Frees the data, if there is some, and returns the slot. Also used to undo a half-made object,
// whose data is still null at that point.
void GlobalMemory::release_entry(uint32_t index)
{
    Entry& entry = entries_[index];
    if (entry.data) {
        // The address leaves the index before the block is freed; a stale key would make a later
        // block at the same address resolve to this entry.
        by_data_.erase(entry.data);
        data_heap_.free(entry.data);
    }
    entry = Entry{};
    try {
        free_entries_.push_back(index);
    } catch (const std::bad_alloc&) {
        // The slot is only lost for reuse.
    }
}

HANDLE GlobalMemory::allocate(MemoryObjectFlags flags, size_t size)
{
    std::lock_guard guard(process_heap().mutex());
    // Counted once per call and before anything changes, so an injected failure leaves no trace.
    if (allocation_should_fail(AllocationKind::Global)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!flags.moveable) {
        void* block = process_heap().allocate(size, flags.zero);
        if (!block)
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return block;
    }
    auto index = new_entry();
    if (!index) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Entry& entry = entries_[*index];
    entry.discardable = flags.discardable;
    // A moveable object of no bytes starts out discarded.
    if (size != 0) {
        void* data = data_heap_.allocate(size, flags.zero);
        bool indexed = false;
        if (data) {
            // Data that cannot be found by address would break GlobalHandle, so a failed insert
            // gives up the block and the allocation fails as a whole.
            try {
                by_data_.emplace(data, *index);
                indexed = true;
            } catch (const std::bad_alloc&) {
                data_heap_.free(data);
            }
        }
        if (!indexed) {
            release_entry(*index);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        entry.data = data;
        entry.size = size;
    }
    return handle_for(*index);
}

// Has three jobs: change attributes, resize a fixed block, or resize, discard or refill a moveable
// one. On failure the object stays usable under its old handle.
HANDLE GlobalMemory::reallocate(HANDLE handle, size_t size, MemoryObjectFlags flags)
{
    std::lock_guard guard(process_heap().mutex());
    Target target = resolve(handle);
    if (target.kind == Target::Invalid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }

    if (flags.modify) {
        // With the modify flag the size is ignored, and a moveable object changes nothing but its
        // discardable mark.
        if (target.kind == Target::Moveable) {
            entries_[target.index].discardable = flags.discardable;
            return handle_for(target.index);
        }
        if (!flags.moveable)
            return handle;
        // A fixed object becomes moveable; its bytes stay where they are.
        auto index = new_entry();
        // The slot is obtained first, because this step can fail while the block is still
        // untouched in the process heap.
        if (!index) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Ownership passes from one heap to the other without copying. From then on HeapFree no
        // longer knows the block, and the old address still resolves through by_data_.
        auto info = process_heap().detach(handle);
        bool indexed = false;
        if (info && data_heap_.adopt(handle, *info)) {
            try {
                by_data_.emplace(handle, *index);
                indexed = true;
            } catch (const std::bad_alloc&) {
                data_heap_.detach(handle);
            }
        }
        if (!indexed) {
            // Undoes the move by giving the block back to the process heap, so the caller's fixed
            // pointer keeps its meaning.
            if (info && !process_heap().owns(handle))
                process_heap().adopt(handle, *info);
            release_entry(*index);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        Entry& entry = entries_[*index];
        entry.data = handle;
        entry.size = info->size;
        entry.discardable = flags.discardable;
        return handle_for(*index);
    }

    // Placed after the modify branch, so attribute changes are not counted as allocations.
    if (allocation_should_fail(AllocationKind::Global)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    if (target.kind == Target::Fixed) {
        // A fixed block moves only when the caller allows it.
        HeapError error = HeapError::None;
        // Without the moveable flag the block must stay put. Growing a 100-byte block to 200 then
        // fails, but after shrinking to 50 it can return to 100, since the heap keeps the
        // capacity.
        void* block = process_heap().reallocate(handle, size, flags.zero, !flags.moveable, error);
        if (!block)
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return block;
    }

    Entry& entry = entries_[target.index];
    HANDLE result = handle_for(target.index);
    // Locked data is not discarded, as its address is in use. Size 0 then goes through the resize
    // below, which keeps the block and sets its size to 0.
    if (size == 0 && entry.locks == 0) {
        // Discards the data; the handle stays valid.
        if (entry.data) {
            by_data_.erase(entry.data);
            data_heap_.free(entry.data);
        }
        entry.data = nullptr;
        entry.size = 0;
        return result;
    }
    // A discarded object gets fresh data under the same handle; the contents from before the
    // discard are gone.
    if (!entry.data) {
        void* data = data_heap_.allocate(size, flags.zero);
        if (!data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        try {
            by_data_.emplace(data, target.index);
        } catch (const std::bad_alloc&) {
            data_heap_.free(data);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        entry.data = data;
        entry.size = size;
        return result;
    }
    // Locked data stays in place unless GMEM_MOVEABLE says it may move.
    bool in_place_only = entry.locks > 0 && !flags.moveable;
    HeapError error = HeapError::None;
    void* data = data_heap_.reallocate(entry.data, size, flags.zero, in_place_only, error);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (data != entry.data) {
        // The old block is already freed, and its address is used here just as a key. Leaving it
        // in the index would tie a later block at that address to this object.
        by_data_.erase(entry.data);
        try {
            by_data_.emplace(data, target.index);
        } catch (const std::bad_alloc&) {
            // Keeps the object; only GlobalHandle of its new address fails.
        }
        entry.data = data;
    }
    entry.size = size;
    return result;
}

// Returns null on success and the handle itself on failure. Null in gives null back without an
// error.
HANDLE GlobalMemory::free(HANDLE handle)
{
    if (!handle)
        return nullptr;
    std::lock_guard guard(process_heap().mutex());
    Target target = resolve(handle);
    switch (target.kind) {
    case Target::Fixed:
        process_heap().free(handle);
        return nullptr;
    case Target::Moveable:
        // Windows frees a locked object too.
        release_entry(target.index);
        return nullptr;
    case Target::Invalid:
        break;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return handle;
}

// Yields the address of the data and adds a lock to a moveable object. Fixed blocks and data
// addresses are returned as they are, uncounted, and unlock treats them the same way.
void* GlobalMemory::lock(HANDLE handle)
{
    std::lock_guard guard(process_heap().mutex());
    Target target = resolve(handle);
    if (target.kind == Target::Invalid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (target.kind == Target::Fixed || target.via_data_pointer)
        return handle;
    Entry& entry = entries_[target.index];
    // Size is tested besides data, because an object resized to 0 while locked still has a block.
    if (!entry.data || entry.size == 0) {
        SetLastError(ERROR_DISCARDED);
        return nullptr;
    }
    // At 255 the count stops, but the lock still succeeds.
    if (entry.locks < kMaxLockCount)
        ++entry.locks;
    return entry.data;
}

// FALSE has two meanings that the last error separates. With two locks held, calls give TRUE, then
// FALSE with NO_ERROR as the count reaches 0, then FALSE with ERROR_NOT_LOCKED.
BOOL GlobalMemory::unlock(HANDLE handle)
{
    std::lock_guard guard(process_heap().mutex());
    Target target = resolve(handle);
    if (target.kind == Target::Invalid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (target.kind == Target::Fixed || target.via_data_pointer)
        return TRUE;
    Entry& entry = entries_[target.index];
    if (entry.locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--entry.locks == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

// A discarded object also has size 0, so 0 means an invalid handle only if the last error was set
// by this call.
size_t GlobalMemory::size(HANDLE handle)
{
    std::lock_guard guard(process_heap().mutex());
    Target target = resolve(handle);
    switch (target.kind) {
    case Target::Fixed:
        return process_heap().size_of(handle).value_or(0);
    case Target::Moveable:
        return entries_[target.index].size;
    case Target::Invalid:
        break;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

std::optional<MemoryObjectState> GlobalMemory::state(HANDLE handle)
{
    std::lock_guard guard(process_heap().mutex());
    Target target = resolve(handle);
    switch (target.kind) {
    case Target::Fixed:
        // A fixed object has no entry, so it reports no locks and neither mark.
        return MemoryObjectState{};
    case Target::Moveable: {
        const Entry& entry = entries_[target.index];
        return MemoryObjectState{entry.locks, entry.discardable, entry.data == nullptr};
    }
    case Target::Invalid:
        break;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
}

// Maps a data address back to its handle. A moveable handle passed in comes back unchanged, as
// does the address of a fixed block.
HANDLE GlobalMemory::handle_of(const void* data)
{
    std::lock_guard guard(process_heap().mutex());
    Target target = resolve(const_cast<void*>(data));
    switch (target.kind) {
    case Target::Fixed:
        return const_cast<void*>(data);
    case Target::Moveable:
        return handle_for(target.index);
    case Target::Invalid:
        break;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

GlobalMemory& global_memory()
{
    static GlobalMemory* instance = new GlobalMemory;  // outlives static destructors
    return *instance;
}

}  // namespace vnx2::kernel

// ---- The two families of names -------------------------------------------

namespace {

using vnx2::kernel::global_memory;
using vnx2::kernel::MemoryObjectFlags;

// The values fill MemoryObjectFlags by position. They are all bool, so a changed member order
// would still compile and mix up the flags.
MemoryObjectFlags global_flags(UINT flags)
{
    return {(flags & GMEM_MOVEABLE) != 0, (flags & GMEM_ZEROINIT) != 0, (flags & GMEM_DISCARDABLE) != 0,
            (flags & GMEM_MODIFY) != 0};
}

MemoryObjectFlags local_flags(UINT flags)
{
    return {(flags & LMEM_MOVEABLE) != 0, (flags & LMEM_ZEROINIT) != 0, (flags & LMEM_DISCARDABLE) != 0,
            (flags & LMEM_MODIFY) != 0};
}

}  // namespace

extern "C" HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
{
    if (uFlags & ~GMEM_VALID_FLAGS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return global_memory().allocate(global_flags(uFlags), dwBytes);
}

extern "C" HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags)
{
    // GMEM_MODIFY is accepted here in addition to the allocation flags, as it has meaning just for
    // an existing object.
    if (uFlags & ~(GMEM_VALID_FLAGS | GMEM_MODIFY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return global_memory().reallocate(hMem, dwBytes, global_flags(uFlags));
}

// These and the Local versions below reach the same object table, so a handle from one family
// works in the other.
extern "C" HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) { return global_memory().free(hMem); }
extern "C" LPVOID WINAPI GlobalLock(HGLOBAL hMem) { return global_memory().lock(hMem); }
extern "C" BOOL WINAPI GlobalUnlock(HGLOBAL hMem) { return global_memory().unlock(hMem); }
extern "C" SIZE_T WINAPI GlobalSize(HGLOBAL hMem) { return global_memory().size(hMem); }
extern "C" HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) { return global_memory().handle_of(pMem); }

extern "C" UINT WINAPI GlobalFlags(HGLOBAL hMem)
{
    auto state = global_memory().state(hMem);
    if (!state)
        return GMEM_INVALID_HANDLE;
    // Count and marks share one word without overlapping: a discardable object locked twice gives
    // 0x0F02.
    return state->lock_count | (state->discardable ? GMEM_DISCARDABLE : 0) | (state->discarded ? GMEM_DISCARDED : 0);
}

extern "C" HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes)
{
    if (uFlags & ~LMEM_VALID_FLAGS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return global_memory().allocate(local_flags(uFlags), uBytes);
}

extern "C" HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags)
{
    if (uFlags & ~(LMEM_VALID_FLAGS | LMEM_MODIFY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return global_memory().reallocate(hMem, uBytes, local_flags(uFlags));
}

extern "C" HLOCAL WINAPI LocalFree(HLOCAL hMem) { return global_memory().free(hMem); }
extern "C" LPVOID WINAPI LocalLock(HLOCAL hMem) { return global_memory().lock(hMem); }
extern "C" BOOL WINAPI LocalUnlock(HLOCAL hMem) { return global_memory().unlock(hMem); }
extern "C" SIZE_T WINAPI LocalSize(HLOCAL hMem) { return global_memory().size(hMem); }
extern "C" HLOCAL WINAPI LocalHandle(LPCVOID pMem) { return global_memory().handle_of(pMem); }

extern "C" UINT WINAPI LocalFlags(HLOCAL hMem)
{
    auto state = global_memory().state(hMem);
    if (!state)
        return LMEM_INVALID_HANDLE;
    return state->lock_count | (state->discardable ? LMEM_DISCARDABLE : 0) | (state->discarded ? LMEM_DISCARDED : 0);
}
