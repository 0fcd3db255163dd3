// The factory handed to the host in the class registration record.
#pragma once

#include "zk/api.h"

namespace tga {
// E_NOINTERFACE for any id but CLSID_FltTGA; otherwise S_OK with a new
// filter, or with null when the allocator gave nothing.
HRESULT CreateFltTGA(const zk_GUID& classId, void** object);
}  // namespace tga
