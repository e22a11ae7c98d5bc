// The heap functions. A heap handle is the address of its Heap, known to
// the directory below; handles are checked against the directory before use,
// so a stale or made-up handle fails instead of being followed.
#include "kernel/memory/fault_injection.h"
#include "kernel/memory/heap.h"

#include <memory>
#include <shared_mutex>
#include <unordered_map>

namespace vnx2::kernel {
namespace {

// Shared pointers let a call that has already found a heap go on using the object while another
// thread removes its entry. The process heap sits outside the map, so remove() cannot take it out.
class HeapDirectory {
public:
    // The empty deleter is needed because the directory does not own this heap; the default one
    // would call delete on it.
    HeapDirectory()
        : process_heap_(&process_heap(), [](Heap*) {})
    {
    }

    HANDLE process_heap_handle() const { return process_heap_.get(); }

    // Returns a share in the heap, or null for an unknown handle; the handle itself is only
    // compared, never dereferenced.
    std::shared_ptr<Heap> find(HANDLE handle) const
    {
        // No lock is needed here, as process_heap_ does not change after construction.
        if (handle == process_heap_handle())
            return process_heap_;
        std::shared_lock lock(mutex_);
        auto it = heaps_.find(handle);
        return it == heaps_.end() ? nullptr : it->second;
    }

    HANDLE add(std::shared_ptr<Heap> heap)
    {
        std::unique_lock lock(mutex_);
        // Taken before the move below, after which heap would be empty.
        HANDLE handle = heap.get();
        heaps_.emplace(handle, std::move(heap));
        return handle;
    }

    // Moves the directory's share out to the caller. Later lookups of the handle fail, while calls
    // that found the heap earlier still hold theirs.
    std::shared_ptr<Heap> remove(HANDLE handle)
    {
        std::unique_lock lock(mutex_);
        auto it = heaps_.find(handle);
        if (it == heaps_.end())
            return nullptr;
        auto heap = std::move(it->second);
        heaps_.erase(it);
        return heap;
    }

    // The process heap first, then the others.
    DWORD list(DWORD capacity, PHANDLE out) const
    {
        std::shared_lock lock(mutex_);
        // The extra one is the process heap. With two created heaps the total is 3; a capacity of
        // 2 writes nothing and returns 3, so the caller can retry with enough room.
        DWORD total = static_cast<DWORD>(heaps_.size() + 1);
        if (!out || capacity < total)
            return total;
        DWORD i = 0;
        out[i++] = process_heap_handle();
        for (auto& [handle, heap] : heaps_)
            out[i++] = handle;
        return total;
    }

private:
    std::shared_ptr<Heap> process_heap_;
    mutable std::shared_mutex mutex_;
    std::unordered_map<HANDLE, std::shared_ptr<Heap>> heaps_;
};

HeapDirectory& directory()
{
    static HeapDirectory* instance = new HeapDirectory;  // outlives static destructors
    return *instance;
}

// For calls that report a bad handle through the last error. Callers keep the returned pointer in
// a local, which holds the heap alive until they return.
std::shared_ptr<Heap> find_heap(HANDLE handle)
{
    auto heap = directory().find(handle);
    if (!heap)
        SetLastError(ERROR_INVALID_HANDLE);
    return heap;
}

}  // namespace
}  // namespace vnx2::kernel

using vnx2::kernel::AllocationKind;
using vnx2::kernel::allocation_should_fail;
using vnx2::kernel::find_heap;
using vnx2::kernel::Heap;
using vnx2::kernel::HeapError;

extern "C" HANDLE WINAPI GetProcessHeap(void) { return vnx2::kernel::directory().process_heap_handle(); }

extern "C" DWORD WINAPI GetProcessHeaps(DWORD NumberOfHeaps, PHANDLE ProcessHeaps)
{
    return vnx2::kernel::directory().list(NumberOfHeaps, ProcessHeaps);
}

// The initial size is only compared with the maximum and is not passed on to the heap. A maximum
// of 0 means growable, so it skips the comparison.
extern "C" HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize)
{
    if (dwMaximumSize != 0 && dwInitialSize > dwMaximumSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Creating the heap and adding it to the map both allocate; a failure becomes a last error
    // instead of an exception leaving a C function.
    try {
        return vnx2::kernel::directory().add(std::make_shared<Heap>(flOptions, dwMaximumSize));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" BOOL WINAPI HeapDestroy(HANDLE hHeap)
{
    // Tested first because the process heap is not in the map and would otherwise be reported as
    // an invalid handle.
    if (hHeap == GetProcessHeap()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Removal comes before the blocks are freed, so of two threads destroying the same heap only
    // one gets it and the other fails with an invalid handle.
    auto heap = vnx2::kernel::directory().remove(hHeap);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Another thread may still be inside a call on this heap; it keeps the
    // object alive, but the blocks go now.
    heap->free_all();
    return TRUE;
}

extern "C" LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes)
{
    auto heap = find_heap(hHeap);
    if (!heap)
        return nullptr;
    void* block = nullptr;
    // An injected failure leaves block null and so takes the same path as real exhaustion.
    if (!allocation_should_fail(AllocationKind::Heap))
        block = heap->allocate(dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0);
    if (!block)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

extern "C" LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes)
{
    auto heap = find_heap(hHeap);
    if (!heap)
        return nullptr;
    if (!lpMem) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Checked before fault injection, so a foreign pointer is reported as a bad parameter even
    // when a failure is due.
    if (!heap->owns(lpMem)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (allocation_should_fail(AllocationKind::Heap)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The heap is not locked between owns() and this call, so another thread may free the block in
    // between; BadPointer covers that case.
    HeapError error = HeapError::None;
    void* block = heap->reallocate(lpMem, dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0,
                                   (dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) != 0, error);
    if (!block)
        SetLastError(error == HeapError::BadPointer ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

extern "C" BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem)
{
    auto heap = find_heap(hHeap);
    if (!heap)
        return FALSE;
    // Freeing null succeeds without reaching the heap, but only after the handle was found valid.
    if (!lpMem)
        return TRUE;
    if (!heap->free(lpMem)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// Fails with (SIZE_T)-1; like Windows, it leaves the last error alone.
extern "C" SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem)
{
    auto heap = vnx2::kernel::directory().find(hHeap);
    if (!heap)
        return static_cast<SIZE_T>(-1);
    auto size = heap->size_of(lpMem);
    // The optional keeps a block of size 0 apart from a pointer the heap does not know.
    return size ? *size : static_cast<SIZE_T>(-1);
}

extern "C" BOOL WINAPI HeapValidate(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem)
{
    auto heap = find_heap(hHeap);
    if (!heap)
        return FALSE;
    // The block table is the heap's whole state; it is consistent by construction.
    return !lpMem || heap->owns(lpMem) ? TRUE : FALSE;
}

extern "C" SIZE_T WINAPI HeapCompact(HANDLE hHeap, DWORD dwFlags)
{
    auto heap = find_heap(hHeap);
    if (!heap)
        return 0;
    SIZE_T largest = heap->largest_free_block();
    // Zero is also the result for a bad handle; clearing the last error tells a full heap from
    // that failure.
    if (largest == 0)
        SetLastError(NO_ERROR);
    return largest;
}

extern "C" BOOL WINAPI HeapLock(HANDLE hHeap)
{
    auto heap = find_heap(hHeap);
    if (!heap)
        return FALSE;
    // The lock stays held after this function returns, until the matching HeapUnlock.
    heap->lock_explicitly();
    return TRUE;
}

extern "C" BOOL WINAPI HeapUnlock(HANDLE hHeap)
{
    auto heap = find_heap(hHeap);
    if (!heap)
        return FALSE;
    if (!heap->unlock_explicitly()) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    return TRUE;
}
