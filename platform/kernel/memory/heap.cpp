/*
 * Hands out aligned blocks from the C allocator and keeps a table of them, so that a pointer can
 * be checked before it is touched. Each block has a size the caller asked for and a capacity that
 * stays when it shrinks. used_ sums the cost of the capacities and is held against the maximum of
 * a heap that cannot grow. The table and that sum must change together under the heap's mutex.
 */
#include "kernel/memory/heap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
// Used when no sanitizer header defines these macros; they evaluate their arguments and do nothing
// else.
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace vnx2::kernel {
namespace {

constexpr size_t kPageSize = 4096;

// For example, 5000 with step 4096 gives 8192, and a multiple of the step stays as it is.
size_t round_up(size_t value, size_t step) { return (value + step - 1) / step * step; }

// A block keeps its capacity when it shrinks; the bytes past its size are
// off limits, and the sanitizer is told so.
void mark_tail(void* block, const Heap::Block& info)
{
    auto* bytes = static_cast<char*>(block);
    // Unpoisoning comes first, because growing in place turns part of the former tail into usable
    // bytes.
    ASAN_UNPOISON_MEMORY_REGION(bytes, info.size);
    if (info.capacity > info.size)
        ASAN_POISON_MEMORY_REGION(bytes + info.size, info.capacity - info.size);
}

}  // namespace

Heap::Heap(DWORD flags, size_t maximum)
    : flags_(flags), maximum_(maximum == 0 ? 0 : round_up(maximum, kPageSize))
{
}

Heap::~Heap() { free_all(); }

// Callers pass the capacity, not the size, both when charging and when refunding, so the two
// amounts are equal and used_ does not drift.
size_t Heap::cost(size_t capacity) const { return round_up(capacity, kAlignment) + kBlockOverhead; }

// Compares with what is left instead of adding to used_, which could overflow; the first test
// keeps the subtraction from wrapping.
bool Heap::fits(size_t extra_cost) const { return growable() || (used_ <= maximum_ && extra_cost <= maximum_ - used_); }

void* Heap::allocate(size_t size, bool zero)
{
    std::lock_guard guard(mutex_);
    if (size > kLargestBlock || (!growable() && size > kLargestFixedHeapBlock))
        return nullptr;
    // A request for 0 bytes still gets a block of capacity 1, so it has an address of its own
    // while its size reads 0.
    Block info{size, size == 0 ? 1 : size};
    size_t charge = cost(info.capacity);
    if (!fits(charge))
        return nullptr;
    void* block = nullptr;
    if (posix_memalign(&block, kAlignment, info.capacity) != 0)
        return nullptr;
    try {
        blocks_.emplace(block, info);
    } catch (const std::bad_alloc&) {
        std::free(block);
        return nullptr;
    }
    used_ += charge;
    if (zero)
        std::memset(block, 0, size);
    mark_tail(block, info);
    return block;
}

// Resizes in place when the capacity allows, otherwise moves unless in_place_only forbids it. On
// failure the old block and its contents are unchanged, and error tells a bad pointer from lack of
// memory.
void* Heap::reallocate(void* block, size_t size, bool zero, bool in_place_only, HeapError& error)
{
    std::lock_guard guard(mutex_);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        error = HeapError::BadPointer;
        return nullptr;
    }
    Block& info = it->second;
    if (size > kLargestBlock || (!growable() && size > kLargestFixedHeapBlock)) {
        error = HeapError::NoMemory;
        return nullptr;
    }
    if (size <= info.capacity) {
        size_t old_size = info.size;
        info.size = size;
        // Must come before the memset. Going from 100 bytes to 40 and back to 80, bytes 40 to 79
        // were poisoned as tail and are cleared only after being released.
        mark_tail(block, info);
        if (zero && size > old_size)
            std::memset(static_cast<char*>(block) + old_size, 0, size - old_size);
        error = HeapError::None;
        return block;
    }
    if (in_place_only) {
        error = HeapError::NoMemory;
        return nullptr;
    }
    size_t old_charge = cost(info.capacity);
    size_t new_charge = cost(size);
    // Only the difference is tested. It cannot wrap, because size exceeds the old capacity here.
    if (!fits(new_charge - old_charge)) {
        error = HeapError::NoMemory;
        return nullptr;
    }
    void* moved = nullptr;
    if (posix_memalign(&moved, kAlignment, size) != 0) {
        error = HeapError::NoMemory;
        return nullptr;
    }
    try {
        blocks_.emplace(moved, Block{size, size});
    } catch (const std::bad_alloc&) {
        std::free(moved);
        error = HeapError::NoMemory;
        return nullptr;
    }
    // The emplace may have rehashed: look the old block up again.
    it = blocks_.find(block);
    size_t old_size = it->second.size;
    std::memcpy(moved, block, old_size);
    if (zero)
        std::memset(static_cast<char*>(moved) + old_size, 0, size - old_size);
    // Called before the erase because it reads the info stored in the table entry.
    release(block, it->second);
    blocks_.erase(it);
    used_ += new_charge;
    error = HeapError::None;
    return moved;
}

// Frees the memory and refunds its cost but leaves the table entry to the caller.
void Heap::release(void* block, const Block& info)
{
    ASAN_UNPOISON_MEMORY_REGION(block, info.capacity);
    std::free(block);
    used_ -= cost(info.capacity);
}

bool Heap::free(void* block)
{
    std::lock_guard guard(mutex_);
    auto it = blocks_.find(block);
    // A pointer this heap does not know, such as one already freed, does not reach std::free.
    if (it == blocks_.end())
        return false;
    release(block, it->second);
    blocks_.erase(it);
    return true;
}

std::optional<size_t> Heap::size_of(const void* block) const
{
    std::lock_guard guard(mutex_);
    auto it = blocks_.find(block);
    if (it == blocks_.end())
        return std::nullopt;
    return it->second.size;
}

bool Heap::owns(const void* block) const
{
    std::lock_guard guard(mutex_);
    return blocks_.count(block) != 0;
}

size_t Heap::largest_free_block() const
{
    std::lock_guard guard(mutex_);
    if (growable())
        return kLargestBlock;
    // Overhead is set aside and the rest rounded down to the alignment, so a block of the returned
    // size costs no more than what is left.
    size_t left = maximum_ > used_ + kBlockOverhead ? maximum_ - used_ - kBlockOverhead : 0;
    left = left / kAlignment * kAlignment;
    return left < kLargestFixedHeapBlock ? left : kLargestFixedHeapBlock;
}

void Heap::free_all()
{
    std::lock_guard guard(mutex_);
    for (auto& [block, info] : blocks_) {
        ASAN_UNPOISON_MEMORY_REGION(const_cast<void*>(block), info.capacity);
        std::free(const_cast<void*>(block));
    }
    blocks_.clear();
    used_ = 0;
}

// Forgets a block without freeing it; the caller must then adopt it into a heap or it leaks.
std::optional<Heap::Block> Heap::detach(void* block)
{
    std::lock_guard guard(mutex_);
    auto it = blocks_.find(block);
    if (it == blocks_.end())
        return std::nullopt;
    Block info = it->second;
    used_ -= cost(info.capacity);
    blocks_.erase(it);
    return info;
}

// Takes over a block that another heap detached. On false the caller still owns it. Heaps share
// the same allocator, so the adopter can free it.
bool Heap::adopt(void* block, Block info)
{
    std::lock_guard guard(mutex_);
    size_t charge = cost(info.capacity);
    if (!fits(charge))
        return false;
    try {
        blocks_.emplace(block, info);
    } catch (const std::bad_alloc&) {
        return false;
    }
    used_ += charge;
    return true;
}

// The depth counts nested locks by one thread, so the owner is forgotten at the last unlock.
void Heap::lock_explicitly()
{
    mutex_.lock();
    explicit_owner_.store(std::this_thread::get_id());
    ++explicit_depth_;
}

bool Heap::unlock_explicitly()
{
    // Only the thread that holds the lock through HeapLock may read the depth.
    if (explicit_owner_.load() != std::this_thread::get_id())
        return false;
    // The owner is cleared while the mutex is still held; later, it could overwrite the id of the
    // next thread to lock.
    if (--explicit_depth_ == 0)
        explicit_owner_.store(std::thread::id{});
    mutex_.unlock();
    return true;
}

Heap& process_heap()
{
    static Heap* heap = new Heap(0, 0);  // outlives static destructors
    return *heap;
}

}  // namespace vnx2::kernel
