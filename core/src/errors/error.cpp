// The core's messages: zk_Error formats one and hands it to the sink of the
// embedding program; WriteMessage formats one into a caller's buffer.
#include "zkcore/error.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "errors/message.h"

namespace {

void WriteToStandardError(const char* message, void*) { std::fprintf(stderr, "%s\n", message); }

// One lock for the sink and its calls: messages from several threads arrive
// whole and one at a time. Recursive, so a sink may itself report.
std::recursive_mutex sinkMutex;
zk::ErrorSink currentSink = WriteToStandardError;
void* currentContext = nullptr;

// Formats without jxAlloc, so reporting never disturbs the allocator hook.
std::string Format(const char* format, std::va_list arguments) {
    char small[512];
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    std::string text;
    if (length < 0) {
        text = format;  // a broken format still says something
    } else if (static_cast<std::size_t>(length) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(length));
    } else {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

}  // namespace

extern "C" void zk_Error(const char* format, ...) {
    if (format == nullptr) return;
    std::va_list arguments;
    va_start(arguments, format);
    std::string message;
    try {
        message = Format(format, arguments);
    } catch (...) {
        va_end(arguments);
        return;  // no memory even for the message: nothing can be reported
    }
    va_end(arguments);
    const std::lock_guard<std::recursive_mutex> lock(sinkMutex);
    currentSink(message.c_str(), currentContext);
}

namespace zk {

void SetErrorSink(ErrorSink sink, void* context) {
    const std::lock_guard<std::recursive_mutex> lock(sinkMutex);
    currentSink = sink != nullptr ? sink : WriteToStandardError;
    currentContext = sink != nullptr ? context : nullptr;
}

}  // namespace zk

namespace zk::detail {

void WriteMessage(char* buffer, std::size_t size, const char* format, ...) {
    if (buffer == nullptr || size == 0) return;
    std::va_list arguments;
    va_start(arguments, format);
    if (std::vsnprintf(buffer, size, format, arguments) < 0) buffer[0] = '\0';
    va_end(arguments);
}

}  // namespace zk::detail
