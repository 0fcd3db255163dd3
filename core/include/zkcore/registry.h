// The factories behind CreateInterface.
#pragma once

#include "zk/api.h"

namespace zk {
// Routes CreateInterface(classId) to `factory` until unregistered. A later
// registration of the same id takes its place. CLSID_Image is built in.
ZK_CORE_API HRESULT RegisterFactory(const zk_GUID& classId, zk_Factory factory);
// Removes the registration of `classId` when it is `factory`.
ZK_CORE_API void UnregisterFactory(const zk_GUID& classId, zk_Factory factory);
}  // namespace zk
