// The names of result codes and of pixel formats, each from one table.
#pragma once

#include <cstdint>

#include "zk/api.h"

namespace zk {
// "ZK_E_FILEREAD"; "UNKNOWN" for a code not in the table.
ZK_CORE_API const char* ResultName(HRESULT code);
// "a stream read failed, or the image data cannot be used".
ZK_CORE_API const char* ResultMessage(HRESULT code);
// "Gray8", "Indexed8", "Bgr24" or "Bgra32", the names of the image formats
// of zk/image.h; "unknown" for any other value.
ZK_CORE_API const char* PixelFormatName(std::int32_t format);
}  // namespace zk
