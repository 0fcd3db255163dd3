// Services of the host core library: memory, error reports, texts, object creation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zk/types.h"

// What the core library exports. On Windows a DLL names its exports and its
// users import them; ELF builds hide everything but these.
#if defined(_WIN32)
#if defined(ZK_CORE_BUILDING)
#define ZK_CORE_API __declspec(dllexport)
#else
#define ZK_CORE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZK_CORE_API __attribute__((visibility("default")))
#else
#define ZK_CORE_API
#endif

#if defined(__GNUC__)
#define ZK_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ZK_PRINTF_FORMAT(fmt, args)
#endif

extern "C" {

// A block of `size` bytes, or null when no memory can be had.
ZK_CORE_API void* jxAlloc(std::size_t size);
// Returns a block from jxAlloc; null is allowed.
ZK_CORE_API void jxFree(void* block);

// Formats a message and hands it to the error sink of the embedding program.
ZK_CORE_API void zk_Error(const char* format, ...) ZK_PRINTF_FORMAT(1, 2);

// Creates an object of the class `classId`, stores it through `object` (null
// when it cannot) and returns a result code. Callers test the pointer.
ZK_CORE_API HRESULT CreateInterface(const zk_GUID& classId, void** object);
}

// A factory has the shape of CreateInterface.
using zk_Factory = HRESULT (*)(const zk_GUID& classId, void** object);

namespace zk {
// 0 when the first `count` characters of `a` and `b` agree (a NUL ends both
// texts early); otherwise the difference of the first pair that differs.
ZK_CORE_API int strncmp(const char* a, const char* b, std::size_t count);
}  // namespace zk
