// The host's objects: jxUnknown's reference count and the property map every
// object has, and the identity answers of the abstract classes (filters,
// streams, images) built on it.
#include "zk/unknown.h"

#include <new>
#include <utility>
#include <vector>

#include "objects/allocation.h"
#include "zk/filter.h"
#include "zk/image.h"
#include "zk/stream.h"

namespace zk {

// Few properties per object (a width, a height): a flat list is enough.
class PropertyMap {
public:
    // Null when the property was never set.
    const zk_value* Find(std::uint32_t id) const {
        for (const auto& [key, value] : entries_) {
            if (key == id) return &value;
        }
        return nullptr;
    }

    // Stores or replaces; false when no memory can be had.
    bool Set(std::uint32_t id, const zk_value& value) {
        for (auto& [key, stored] : entries_) {
            if (key == id) {
                stored = value;
                return true;
            }
        }
        try {
            entries_.emplace_back(id, value);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

private:
    std::vector<std::pair<std::uint32_t, zk_value>> entries_;
};

}  // namespace zk

jxUnknown::jxUnknown() : referenceCount_(1) {}

jxUnknown::~jxUnknown() { zk::detail::DeleteObject(properties_); }

HRESULT jxUnknown::QueryInterface(const zk_GUID& id, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(id, IID_jxUnknown)) {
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
    const std::uint32_t remaining = referenceCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) Destroy();
    return remaining;
}

bool jxUnknown::IsTypeOf(const zk_GUID& id) { return IsEqualGUID(id, IID_jxUnknown); }

HRESULT jxUnknown::GetValue(std::uint32_t id, zk_value& value) {
    const zk_value* stored = properties_ != nullptr ? properties_->Find(id) : nullptr;
    if (stored == nullptr) return E_INVALIDARG;
    value = *stored;
    return S_OK;
}

HRESULT jxUnknown::SetValue(std::uint32_t id, zk_value& value) {
    if (properties_ == nullptr) {
        properties_ = zk::detail::NewObject<zk::PropertyMap>();
        if (properties_ == nullptr) return E_OUTOFMEMORY;
    }
    return properties_->Set(id, value) ? S_OK : E_OUTOFMEMORY;
}

namespace {

// Answers QueryInterface for the one id a class adds; other ids go to the base.
template <typename Self>
HRESULT AnswerOwnId(Self* self, const zk_GUID& ownId, const zk_GUID& id, void** object) {
    if (object == nullptr) return E_POINTER;
    if (!IsEqualGUID(id, ownId)) return self->jxUnknown::QueryInterface(id, object);
    self->AddRef();
    *object = self;
    return S_OK;
}

}  // namespace

HRESULT zk_Flt2d::QueryInterface(const zk_GUID& id, void** object) {
    return AnswerOwnId(this, GUID_Flt2dKind, id, object);
}

bool zk_Flt2d::IsTypeOf(const zk_GUID& id) {
    return IsEqualGUID(id, GUID_Flt2dKind) || jxUnknown::IsTypeOf(id);
}

HRESULT zk_Stream::QueryInterface(const zk_GUID& id, void** object) {
    return AnswerOwnId(this, IID_zkStream, id, object);
}

bool zk_Stream::IsTypeOf(const zk_GUID& id) {
    return IsEqualGUID(id, IID_zkStream) || jxUnknown::IsTypeOf(id);
}

HRESULT zk_Image::QueryInterface(const zk_GUID& id, void** object) {
    return AnswerOwnId(this, CLSID_Image, id, object);
}

bool zk_Image::IsTypeOf(const zk_GUID& id) {
    return IsEqualGUID(id, CLSID_Image) || jxUnknown::IsTypeOf(id);
}
