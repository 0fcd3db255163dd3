// The name and message of every result code, in one table.
#pragma once

#include "zk/api.h"

namespace zk {
// "ZK_E_FILEREAD"; "UNKNOWN" for a code not in the table.
ZK_CORE_API const char* ResultName(HRESULT code);
// "a stream read failed, or the image data cannot be used".
ZK_CORE_API const char* ResultMessage(HRESULT code);
}  // namespace zk
