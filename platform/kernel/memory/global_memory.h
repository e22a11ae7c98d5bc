// Global and local memory objects. Win32 has one kind of them behind both
// families of names: a fixed object is a block of the process heap and its
// handle is its address; a moveable object has a handle of its own, a lock
// count, and data that may move (or be discarded) while it is unlocked.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kernel/memory/heap.h"

namespace vnx2::kernel {

// The attributes both families share; each API translates its own flags.
struct MemoryObjectFlags {
    bool moveable = false;
    bool zero = false;
    bool discardable = false;
    bool modify = false;
};

struct MemoryObjectState {
    unsigned lock_count = 0;
    bool discardable = false;
    bool discarded = false;
};

class GlobalMemory {
public:
    // Each call sets the last error on failure as the Global functions do.
    HANDLE allocate(MemoryObjectFlags flags, size_t size);
    HANDLE reallocate(HANDLE handle, size_t size, MemoryObjectFlags flags);
    HANDLE free(HANDLE handle);
    void* lock(HANDLE handle);
    BOOL unlock(HANDLE handle);
    size_t size(HANDLE handle);
    // nullopt (with ERROR_INVALID_HANDLE) when the handle is not valid.
    std::optional<MemoryObjectState> state(HANDLE handle);
    HANDLE handle_of(const void* data);

private:
    struct Entry {
        bool in_use = false;
        void* data = nullptr;  // nullptr: discarded
        size_t size = 0;
        unsigned locks = 0;
        bool discardable = false;
    };

    // What a value given as HGLOBAL names.
    struct Target {
        enum Kind { Invalid, Fixed, Moveable } kind = Invalid;
        uint32_t index = 0;
        bool via_data_pointer = false;  // a moveable object named by its data address
    };

    Target resolve(HANDLE handle) const;
    std::optional<uint32_t> new_entry();
    void release_entry(uint32_t index);
    static HANDLE handle_for(uint32_t index);

    std::vector<Entry> entries_;
    std::vector<uint32_t> free_entries_;
    std::unordered_map<const void*, uint32_t> by_data_;
    // Moveable data lives apart from the process heap, so that HeapFree
    // cannot pull it from under its handle.
    Heap data_heap_{0, 0};
};

GlobalMemory& global_memory();

}  // namespace vnx2::kernel
