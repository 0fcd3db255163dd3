// jxAlloc and jxFree: the C library's allocator, counted, with a fault hook
// that makes the n-th allocation from now fail.
#include "zkcore_testing/allocator.h"

#include <atomic>
#include <cstdlib>

#include "objects/allocation.h"

namespace {

std::atomic<std::int64_t> allocationsUntilFailure{0};  // 0: the hook is off
std::atomic<std::int64_t> liveAllocations{0};

// True when this allocation is the one the hook was set to fail. Each call
// that sees the hook armed counts down exactly once, whatever the thread.
bool ShouldFail() {
    std::int64_t remaining = allocationsUntilFailure.load(std::memory_order_relaxed);
    while (remaining > 0) {
        if (allocationsUntilFailure.compare_exchange_weak(remaining, remaining - 1,
                                                          std::memory_order_relaxed)) {
            return remaining == 1;
        }
    }
    return false;
}

// Zero bytes still get a block of their own, so null always means failure.
std::size_t AtLeastOne(std::size_t size) { return size == 0 ? 1 : size; }

void* Counted(void* block) {
    if (block != nullptr) liveAllocations.fetch_add(1, std::memory_order_relaxed);
    return block;
}

}  // namespace

extern "C" void* jxAlloc(std::size_t size) {
    if (ShouldFail()) return nullptr;
    return Counted(std::malloc(AtLeastOne(size)));
}

extern "C" void jxFree(void* block) {
    if (block == nullptr) return;
    liveAllocations.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

namespace zk {

void FailNthAllocation(std::int64_t n) {
    allocationsUntilFailure.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

std::int64_t LiveAllocationCount() { return liveAllocations.load(std::memory_order_relaxed); }

namespace detail {

bool AllocationShouldFail() { return ShouldFail(); }

void CountTaken() { liveAllocations.fetch_add(1, std::memory_order_relaxed); }

void CountReturned() { liveAllocations.fetch_sub(1, std::memory_order_relaxed); }

void* AllocateZeroed(std::size_t size) {
    if (ShouldFail()) return nullptr;
    return Counted(std::calloc(AtLeastOne(size), 1));
}

}  // namespace detail
}  // namespace zk
