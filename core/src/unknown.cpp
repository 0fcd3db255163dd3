// jxUnknown: the reference count and the property map every host object has.
#include "zk/unknown.h"

#include "allocation.h"
#include "property_map.h"

// The count starts at 1: the creator holds the first reference and gives it up with Release.
jxUnknown::jxUnknown() : referenceCount_(1) {}

jxUnknown::~jxUnknown() { zk::detail::DeleteObject(properties_); }

HRESULT jxUnknown::QueryInterface(const zk_GUID& id, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(id, IID_jxUnknown)) {
        // The pointer handed out carries its own reference, which the caller must release.
        AddRef();
        *object = this;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t jxUnknown::AddRef() {
    return referenceCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t jxUnknown::Release() {
    // Acquire-release makes other threads' earlier writes visible to the one that destroys the
    // object. The count is returned from a local because the object may be gone after Destroy.
    const std::uint32_t remaining = referenceCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) Destroy();
    return remaining;
}

bool jxUnknown::IsTypeOf(const zk_GUID& id) { return IsEqualGUID(id, IID_jxUnknown); }

HRESULT jxUnknown::GetValue(std::uint32_t id, zk_value& value) {
    // An object without a map answers like one whose map lacks the id.
    const zk_value* stored = properties_ != nullptr ? properties_->Find(id) : nullptr;
    if (stored == nullptr) return E_INVALIDARG;
    value = *stored;
    return S_OK;
}

HRESULT jxUnknown::SetValue(std::uint32_t id, zk_value& value) {
    // The map is made on the first SetValue, so objects without properties cost no allocation.
    if (properties_ == nullptr) {
        properties_ = zk::detail::NewObject<zk::PropertyMap>();
        if (properties_ == nullptr) return E_OUTOFMEMORY;
    }
    return properties_->Set(id, value) ? S_OK : E_OUTOFMEMORY;
}
