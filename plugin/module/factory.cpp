#include "module/factory.h"

#include <new>

#include "filter/flt_tga.h"

namespace tga {

HRESULT CreateFltTGA(const zk_GUID& classId, void** object) {
    if (!IsEqualGUID(classId, CLSID_FltTGA)) return E_NOINTERFACE;
    void* storage = jxAlloc(sizeof(zk_FltTGA));
    // A null object with S_OK tells the caller that no memory could be had.
    *object = storage ? new (storage) zk_FltTGA() : nullptr;
    return S_OK;
}

}  // namespace tga
