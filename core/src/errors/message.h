// Writing the core's messages into a caller's buffer.
#pragma once

#include <cstddef>

// No header of the host interface here: the files that talk to Windows see
// only the Windows headers (their HRESULT and S_OK are not the interface's).
#if defined(__GNUC__)
#define ZK_MESSAGE_FORMAT __attribute__((format(printf, 3, 4)))
#else
#define ZK_MESSAGE_FORMAT
#endif

namespace zk::detail {

// Formats into `buffer` of `size` bytes, cut to fit and ended by NUL;
// nothing when there is no buffer. Takes no memory, so it cannot fail.
void WriteMessage(char* buffer, std::size_t size, const char* format, ...) ZK_MESSAGE_FORMAT;

}  // namespace zk::detail
