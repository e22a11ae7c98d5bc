/*
 * Maps handle values to shared objects through one table for the process, and keeps the last error
 * code of each thread. A handle encodes a slot number, and a mutex guards both the slots and the
 * list of free ones. The outer functions turn a failed table operation into a last error. Closing
 * a handle drops only the table's reference, so an object still in use elsewhere lives on.
 */
#include "kernel/handles.h"

#include <mutex>
#include <vector>

namespace vnx2::kernel {
namespace {

constexpr uintptr_t kFirstHandle = 0x100;
constexpr uintptr_t kHandleStep = 4;
// Bounds handle values: the last slot gives 0x100 + 16777215 * 4 = 0x40000FC, well below 2^32.
constexpr size_t kMaxHandles = 1u << 24;

class HandleTable {
public:
    // Slots freed last are reused first, so a closed handle's value may soon name another object.
    // The object must not be null, because an empty slot is how slot_of recognises a closed
    // handle.
    HANDLE insert(std::shared_ptr<KernelObject> object)
    {
        std::lock_guard lock(mutex_);
        size_t slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
            slots_[slot] = std::move(object);
        } else {
            if (slots_.size() >= kMaxHandles)
                return nullptr;
            slot = slots_.size();
            slots_.push_back(std::move(object));
        }
        return reinterpret_cast<HANDLE>(kFirstHandle + slot * kHandleStep);
    }

    std::shared_ptr<KernelObject> lookup(HANDLE handle)
    {
        std::lock_guard lock(mutex_);
        auto slot = slot_of(handle);
        if (slot < 0)
            return nullptr;
        // The returned copy holds its own reference, so the object survives if another thread
        // closes the handle meanwhile.
        return slots_[static_cast<size_t>(slot)];
    }

    std::shared_ptr<KernelObject> remove(HANDLE handle)
    {
        std::lock_guard lock(mutex_);
        auto slot = slot_of(handle);
        if (slot < 0)
            return nullptr;
        auto object = std::move(slots_[static_cast<size_t>(slot)]);
        slots_[static_cast<size_t>(slot)].reset();
        free_.push_back(static_cast<size_t>(slot));
        return object;
    }

private:
    // Slot index of a live handle, or -1.
    long slot_of(HANDLE handle) const
    {
        auto value = reinterpret_cast<uintptr_t>(handle);
        if (value < kFirstHandle || (value - kFirstHandle) % kHandleStep != 0)
            return -1;
        size_t slot = (value - kFirstHandle) / kHandleStep;
        if (slot >= slots_.size() || !slots_[slot])
            return -1;
        return static_cast<long>(slot);
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<KernelObject>> slots_;
    std::vector<size_t> free_;
};

HandleTable& table()
{
    static HandleTable* instance = new HandleTable;  // outlives static destructors
    return *instance;
}

}  // namespace

HANDLE insert_handle(std::shared_ptr<KernelObject> object)
{
    HANDLE handle = table().insert(std::move(object));
    if (!handle)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

std::shared_ptr<KernelObject> lookup_handle(HANDLE handle)
{
    auto object = table().lookup(handle);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

bool remove_handle(HANDLE handle)
{
    // The object may release server state in its destructor; do that
    // outside the table's lock.
    auto object = table().remove(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    object.reset();
    return true;
}

}  // namespace vnx2::kernel

namespace {
// One code per thread, so a failure in one thread can't overwrite what another is about to read.
thread_local DWORD t_last_error = 0;
}

extern "C" DWORD WINAPI GetLastError(void) { return t_last_error; }
extern "C" void WINAPI SetLastError(DWORD code) { t_last_error = code; }

extern "C" BOOL WINAPI CloseHandle(HANDLE handle)
{
    // Pseudo handles have no slot in the table, so closing one succeeds and changes nothing.
    if (handle == vnx2::kernel::current_process_pseudo_handle() ||
        handle == vnx2::kernel::current_thread_pseudo_handle())
        return TRUE;
    return vnx2::kernel::remove_handle(handle) ? TRUE : FALSE;
}
