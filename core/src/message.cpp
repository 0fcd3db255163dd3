// Writing the core's messages into a caller's buffer.
#include "message.h"

#include <cstdarg>
#include <cstdio>

namespace zk::detail {

void WriteMessage(char* buffer, std::size_t size, const char* format, ...) {
    if (buffer == nullptr || size == 0) return;
    std::va_list arguments;
    va_start(arguments, format);
    if (std::vsnprintf(buffer, size, format, arguments) < 0) buffer[0] = '\0';
    va_end(arguments);
}

}  // namespace zk::detail
