/*
 * Forwards to the allocator's counter and fault hook, keeping only a starting count; freeing older
 * blocks can make Leaked() negative.
 */
#include "allocator_hook.h"

#include "zkcore_testing/allocator.h"

namespace test {

AllocatorHook::AllocatorHook() : liveAtStart_(zk::LiveAllocationCount()) {}

AllocatorHook::~AllocatorHook() { zk::FailNthAllocation(0); }

void AllocatorHook::FailNth(std::int64_t n) { zk::FailNthAllocation(n); }

std::int64_t AllocatorHook::Leaked() const { return zk::LiveAllocationCount() - liveAtStart_; }

}  // namespace test
