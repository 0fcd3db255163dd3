// What every stream shares about positions, the core's and a host's own: the
// most bytes a stream holds (its counts and positions are 32-bit) and where
// a Seek lands.
#pragma once

#include <climits>
#include <cstdint>

#include "zk/stream.h"

namespace zk {

constexpr std::int64_t kMostStreamBytes = INT32_MAX;

// The position a Seek of `offset` from `origin` lands on, in a stream of
// `size` bytes standing at `position`; -1 for an unknown origin or a target
// outside 0 to `size`, where the stream must stay where it is.
constexpr std::int64_t SeekTarget(std::int32_t offset, std::int32_t origin, std::int64_t position,
                                  std::int64_t size) {
    std::int64_t base = 0;
    switch (origin) {
    case ZK_SEEK_SET: base = 0; break;
    case ZK_SEEK_CUR: base = position; break;
    case ZK_SEEK_END: base = size; break;
    default: return -1;
    }
    const std::int64_t target = base + offset;
    return target >= 0 && target <= size ? target : -1;
}

}  // namespace zk
