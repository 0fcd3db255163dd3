// Construction, destruction and the identity, type, file-mask and
// description answers of zk_FltTGA. Load, ReadInfo and Save live with the
// import and export code.
#include "filter/flt_tga.h"

#include "module/live_objects.h"

namespace {
constexpr std::int32_t kFilterFlags = 3;
constexpr char16_t kMaskTga[] = u"*.tga";
constexpr char16_t kMaskTgap[] = u"*.tgap";
constexpr char16_t kDescription[] = u"TARGA image";
}  // namespace

zk_FltTGA::zk_FltTGA() {
    tga::liveObjectCount.fetch_add(1);
    image = nullptr;
    stream = nullptr;
    // header, footer and extension are always read from a stream before use.
}

void zk_FltTGA::Destroy() {
    tga::liveObjectCount.fetch_sub(1);
    this->~zk_FltTGA();
    jxFree(this);
}

HRESULT zk_FltTGA::QueryInterface(const zk_GUID& id, void** object) {
    if (IsEqualGUID(id, CLSID_FltTGA)) {
        AddRef();
        *object = this;
        return S_OK;
    }
    return zk_Flt2d::QueryInterface(id, object);
}

bool zk_FltTGA::IsTypeOf(const zk_GUID& id) {
    return IsEqualGUID(id, CLSID_FltTGA) || zk_Flt2d::IsTypeOf(id);
}

std::int32_t zk_FltTGA::GetFlags() { return kFilterFlags; }

const char16_t* zk_FltTGA::GetFileMask(std::int32_t index) {
    switch (index) {
    case 0: return kMaskTga;
    case 1: return kMaskTgap;
    default: return nullptr;
    }
}

const char16_t* zk_FltTGA::GetDescription() { return kDescription; }

void* zk_FltTGA::GetAuxItem(std::int32_t) { return nullptr; }

HRESULT zk_FltTGA::InvokeAux(std::int32_t) { return E_NOTIMPL; }
