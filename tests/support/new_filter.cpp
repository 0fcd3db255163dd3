/*
 * Takes the factory from the entry point's class record 0; any answer but 1 from the entry point
 * yields null.
 */
#include "support/new_filter.h"

namespace test {

zk_Flt2d* NewFilter(zk_EntryPoint entry, const zk_GUID& classId) {
    ClassInfo info{};
    if (entry(EP_CLASSINFO, 0, &info) != 1 || info.factory == nullptr) return nullptr;
    void* object = nullptr;
    if (ZK_FAILED(info.factory(classId, &object))) return nullptr;
    return static_cast<zk_Flt2d*>(object);
}

}  // namespace test
