// Reading an exact number of bytes from a stream, the one way the import side
// reads its fixed records, uncompressed rows and colour maps.
#pragma once

#include <cstdint>

#include "zk/stream.h"

namespace tga {

// True only when the Read succeeded and delivered all `count` bytes. There is
// no retry and no partial success.
bool ReadExact(zk_Stream& stream, void* buffer, std::uint32_t count);

}  // namespace tga
