// Identity answers of the host's abstract classes: filters, streams, images.
#include "zk/filter.h"
#include "zk/image.h"
#include "zk/stream.h"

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
