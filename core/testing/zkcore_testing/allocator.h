// Test hooks of the host allocator. They live in libzkcore so that every
// allocation of the process counts, but this header is not installed: hosts
// have no business failing allocations on purpose.
#pragma once

#include <cstdint>

#include "zk/api.h"

namespace zk {
// Makes the n-th allocation from now fail (1: the next one); 0 turns the
// hook off. The hook is one for the whole process.
// The core's own objects (images, streams, property maps) and image pixels
// and palettes are taken the same way, so they count and can fail too.
ZK_CORE_API void FailNthAllocation(std::int64_t n);
// Blocks taken with jxAlloc and not yet returned, for leak checks in tests.
ZK_CORE_API std::int64_t LiveAllocationCount();
}  // namespace zk
