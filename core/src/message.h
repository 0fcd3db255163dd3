// Writing the core's messages into a caller's buffer.
#pragma once

#include <cstddef>

#include "zk/api.h"

namespace zk::detail {

// Formats into `buffer` of `size` bytes, cut to fit and ended by NUL;
// nothing when there is no buffer. Takes no memory, so it cannot fail.
void WriteMessage(char* buffer, std::size_t size, const char* format, ...) ZK_PRINTF_FORMAT(3, 4);

}  // namespace zk::detail
