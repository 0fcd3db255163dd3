// The count of zk_FltTGA objects constructed and not yet destroyed.
#pragma once

#include <atomic>
#include <cstdint>

namespace tga {
// Changed only by atomic increments and decrements; read with a plain load.
extern std::atomic<std::int32_t> liveObjectCount;
}  // namespace tga
