// The module's one exported function.
#include <atomic>
#include <cstdint>

#include "filter/flt_tga.h"
#include "filter/live_objects.h"
#include "module/factory.h"
#include "zk/module.h"

namespace tga {

namespace {
constexpr std::int32_t kModuleInfo = 2;
constexpr char kClassDescription[] = "tga import filter";

// Writes `info` only for index 0; any other index, negative ones included, returns 0 and leaves
// the record untouched.
std::int32_t FillClassInfo(std::int32_t index, ClassInfo* info) {
    if (index != 0) return 0;  // one class, at index 0
    info->classId = CLSID_FltTGA;
    info->kindId = GUID_Flt2dKind;
    info->description = kClassDescription;
    info->factory = &CreateFltTGA;
    return 1;
}
}  // namespace

}  // namespace tga

// Only EP_CLASSINFO uses `index` and `info`; the other messages ignore both.
ZK_MODULE_ENTRY std::int32_t zk_entrypoint(std::uint32_t message, std::int32_t index,
                                           ClassInfo* info) {
    switch (message) {
    case EP_INFO: return tga::kModuleInfo;
    // Unloading would unmap the code that a live object's methods run in, so a count of even 1
    // answers 0.
    case EP_CANUNLOAD: return tga::liveObjectCount.load() == 0 ? 1 : 0;
    case EP_CLASSINFO: return tga::FillClassInfo(index, info);
    default: return 0;
    }
}
