// A heap of the process: the blocks it gave out and their exact sizes.
// Blocks come from the C allocator one by one, so that AddressSanitizer
// sees every block as what it is; the heap only keeps their table, which is
// what lets it refuse pointers that are not its own instead of corrupting
// itself.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace vnx2::kernel {

enum class HeapError {
    None,
    BadPointer,
    NoMemory,
};

class Heap {
public:
    static constexpr size_t kAlignment = 16;
    // What a block costs a fixed-size heap besides its rounded size.
    static constexpr size_t kBlockOverhead = 16;
    // A fixed-size heap serves blocks up to this size only, as a 64-bit
    // Windows heap without a virtual-memory fall-back does.
    static constexpr size_t kLargestFixedHeapBlock = 0xFE000;
    // No single block is larger; bigger requests fail cleanly instead of
    // reaching the C allocator (which under the sanitizers aborts).
    static constexpr size_t kLargestBlock = size_t{1} << 32;

    struct Block {
        size_t size;      // what the caller asked for
        size_t capacity;  // what the C allocator holds for it
    };

    // maximum 0: growable; otherwise the heap's fixed size (rounded up to pages).
    Heap(DWORD flags, size_t maximum);
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    DWORD flags() const { return flags_; }
    bool growable() const { return maximum_ == 0; }

    void* allocate(size_t size, bool zero);
    // Resizes a block; a block moves only when it must grow beyond its
    // capacity and in_place_only is false. nullptr with the reason in error.
    void* reallocate(void* block, size_t size, bool zero, bool in_place_only, HeapError& error);
    bool free(void* block);
    std::optional<size_t> size_of(const void* block) const;
    bool owns(const void* block) const;
    // Largest block an allocation could get now.
    size_t largest_free_block() const;
    // Frees every block (HeapDestroy).
    void free_all();

    // Hands a block over to another heap without touching its bytes.
    std::optional<Block> detach(void* block);
    bool adopt(void* block, Block info);

    // The heap's lock, taken by every call; HeapLock holds it across calls.
    std::recursive_mutex& mutex() const { return mutex_; }
    void lock_explicitly();
    bool unlock_explicitly();

private:
    size_t cost(size_t capacity) const;
    bool fits(size_t extra_cost) const;
    void release(void* block, const Block& info);

    DWORD flags_;
    size_t maximum_;
    size_t used_ = 0;  // charged against maximum_
    std::unordered_map<const void*, Block> blocks_;
    mutable std::recursive_mutex mutex_;
    std::atomic<std::thread::id> explicit_owner_{};
    unsigned explicit_depth_ = 0;
};

// The heap behind GetProcessHeap; it is never destroyed.
Heap& process_heap();

}  // namespace vnx2::kernel
