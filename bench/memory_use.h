// What one call costs in memory: minor page faults, and how far the peak of
// the resident memory rose above what was resident before it.
#pragma once

#include <cstdint>

namespace bench {

struct MemoryUse {
    std::int64_t pageFaults = 0;
    std::int64_t peakGrowthBytes = -1;  // -1: the system cannot tell
};

// Resets the peak, notes the resident memory and the faults so far.
struct MemoryBefore {
    std::int64_t residentBytes = -1;
    std::int64_t pageFaults = 0;
};

MemoryBefore NoteMemory();
MemoryUse MemorySince(const MemoryBefore& before);

template <typename Call>
MemoryUse MeasureOneCall(Call&& call) {
    const MemoryBefore before = NoteMemory();
    call();
    return MemorySince(before);
}

}  // namespace bench
