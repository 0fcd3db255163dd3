// A tiny module for the loader tests, built in three variants:
//   ZK_FAKE_WORKING     two classes; refuses to unload while objects live
//   ZK_FAKE_ENDLESS     EP_CLASSINFO never ends the class list
//   ZK_FAKE_NO_ENTRY    a shared library without zk_entrypoint
#include <atomic>
#include <cstdint>
#include <new>

#include "fake_module_ids.h"
#include "zk/module.h"
#include "zk/unknown.h"

// Gives the loader tests a module whose entry function answers three messages: what the module is,
// whether it may unload, and which class sits at an index. Class entries carry CreateFake, which
// builds a FakeObject; liveObjects counts these, and unloading is refused until the count is back
// at zero.
#define ZK_FAKE_EXPORT ZK_MODULE_ENTRY

namespace {

std::atomic<std::int32_t> liveObjects{0};

class FakeObject final : public jxUnknown {
public:
    FakeObject() { ++liveObjects; }
    // The object was placed in jxAlloc memory, so it is destroyed by hand and given to jxFree;
    // delete would use the wrong allocator.
    void Destroy() override {
        this->~FakeObject();
        jxFree(this);
    }

private:
    ~FakeObject() { --liveObjects; }
};

// Serves every class listed here, so the GUID is ignored. Without memory, *object is set to null.
HRESULT CreateFake(const zk_GUID&, void** object) {
    void* storage = jxAlloc(sizeof(FakeObject));
    *object = storage != nullptr ? static_cast<jxUnknown*>(::new (storage) FakeObject()) : nullptr;
    return storage != nullptr ? S_OK : E_OUTOFMEMORY;
}

[[maybe_unused]] bool Describe(std::int32_t index, ClassInfo* info) {
#if ZK_FAKE_ENDLESS
    (void)index;
    *info = {CLSID_FakeEndless, GUID_Flt2dKind, "endless class", CreateFake};
    return true;
#else
    // Index 2 matches neither line: info stays untouched and the false result ends the list.
    if (index == 0) *info = {CLSID_FakeFirst, GUID_Flt2dKind, "fake first class", CreateFake};
    if (index == 1) *info = {CLSID_FakeSecond, IID_jxUnknown, "fake second class", CreateFake};
    return index == 0 || index == 1;
#endif
}

}  // namespace

#if ZK_FAKE_NO_ENTRY
ZK_FAKE_EXPORT std::int32_t zk_not_the_entry_point() { return liveObjects.load(); }
#else
ZK_FAKE_EXPORT std::int32_t zk_entrypoint(std::uint32_t message, std::int32_t index,
                                          ClassInfo* info) {
    switch (message) {
    case EP_INFO: return kFakeModuleInfo;
    case EP_CANUNLOAD: return liveObjects.load() == 0 ? 1 : 0;
    case EP_CLASSINFO: return info != nullptr && Describe(index, info) ? 1 : 0;
    default: return 0;
    }
}
#endif
