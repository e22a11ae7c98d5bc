/*
 * Keeps one atomic countdown per allocation kind and reports the moment it reaches zero. The first
 * use of any function here creates the shared injector and reads the environment; later arming or
 * reloading overwrites the counts.
 */
#include "kernel/memory/fault_injection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace vnx2::kernel {
namespace {

constexpr size_t kKinds = 3;
// Indexed by the value of AllocationKind, so the order must match the enum.
constexpr std::array<const char*, kKinds> kVariables = {
    "VNX2_FAIL_HEAP_ALLOC",
    "VNX2_FAIL_GLOBAL_ALLOC",
    "VNX2_FAIL_VIRTUAL_COMMIT",
};

// Per kind, the number of allocations left until the failing one
// (0 = disarmed). Allocations on hot paths only read it once disarmed.
class FaultInjector {
public:
    void arm(AllocationKind kind, unsigned nth) { countdown(kind).store(nth, std::memory_order_relaxed); }

    // With 3 armed, calls return false, false, true, and then false as the count rests at 0. A
    // failed exchange reloads value, so among racing threads exactly one takes the step from 1 to
    // 0.
    bool count(AllocationKind kind)
    {
        auto& left = countdown(kind);
        unsigned value = left.load(std::memory_order_relaxed);
        while (value != 0) {
            if (left.compare_exchange_weak(value, value - 1, std::memory_order_relaxed))
                return value == 1;
        }
        return false;
    }

    void load_environment()
    {
        for (size_t i = 0; i < kKinds; ++i) {
            const char* text = std::getenv(kVariables[i]);
            unsigned nth = 0;
            if (text && *text) {
                char* end = nullptr;
                unsigned long value = std::strtoul(text, &end, 10);
                // The whole text must be a number that fits: "12x" leaves end on the x and counts
                // as 0. An unset variable also stores 0, so reloading disarms that kind.
                if (end && *end == '\0' && value <= UINT32_MAX)
                    nth = static_cast<unsigned>(value);
            }
            countdowns_[i].store(nth, std::memory_order_relaxed);
        }
    }

private:
    std::atomic<unsigned>& countdown(AllocationKind kind) { return countdowns_[static_cast<size_t>(kind)]; }

    std::array<std::atomic<unsigned>, kKinds> countdowns_{};
};

FaultInjector& injector()
{
    static FaultInjector* instance = [] {
        auto* created = new FaultInjector;  // outlives static destructors
        created->load_environment();
        return created;
    }();
    return *instance;
}

}  // namespace

void fail_nth_allocation(AllocationKind kind, unsigned nth) { injector().arm(kind, nth); }

bool allocation_should_fail(AllocationKind kind) { return injector().count(kind); }

void load_fault_injection_from_environment() { injector().load_environment(); }

}  // namespace vnx2::kernel
