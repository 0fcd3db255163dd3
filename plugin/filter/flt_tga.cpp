// zk_FltTGA's operations: construction and destruction, its identity, type,
// file masks and description, and Load, ReadInfo and Save, which dispatch to
// the reader and the writer.
#include "filter/flt_tga.h"

#include <atomic>

#include "export/tga_writer.h"
#include "filter/live_objects.h"
#include "import/load.h"
#include "import/records.h"

namespace {
constexpr std::int32_t kFilterFlags = 3;
constexpr char16_t kMaskTga[] = u"*.tga";
constexpr char16_t kMaskTgap[] = u"*.tgap";
constexpr char16_t kDescription[] = u"TARGA image";
}  // namespace

namespace tga {
// Raised by the constructor and lowered by Destroy, not by the destructor, so an object ended any
// other way would stay counted.
std::atomic<std::int32_t> liveObjectCount{0};
}  // namespace tga

zk_FltTGA::zk_FltTGA() { tga::liveObjectCount.fetch_add(1); }

// Ends the object by hand: the destructor runs in place, then the memory goes to jxFree. The
// object must therefore lie in memory that jxFree can take back, and nothing may touch a member
// after the destructor call.
void zk_FltTGA::Destroy() {
    tga::liveObjectCount.fetch_sub(1);
    this->~zk_FltTGA();
    jxFree(this);
}

HRESULT zk_FltTGA::QueryInterface(const zk_GUID& id, void** object) {
    // The class's own id is answered here, with a reference added for the caller to release; other
    // ids go to the base class.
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

// Index 0 gives *.tga and 1 gives *.tgap; any other index, negative ones included, gives null.
const char16_t* zk_FltTGA::GetFileMask(std::int32_t index) {
    switch (index) {
    case 0: return kMaskTga;
    case 1: return kMaskTgap;
    default: return nullptr;
    }
}

const char16_t* zk_FltTGA::GetDescription() { return kDescription; }

void* zk_FltTGA::GetAuxItem(std::int32_t) { return nullptr; }

// Works on reading_, which ReadInfo also uses, so the two must not run at once on one object.
HRESULT zk_FltTGA::Load(zk_Stream* stream, zk_Image** imageSlot, std::int32_t) {
    return tga::Load(reading_, stream, imageSlot);
}

HRESULT zk_FltTGA::Save(zk_Stream* stream, zk_Image* image, std::int32_t) {
    return tga::Save(stream, image);
}

// The properties pointer is dereferenced unchecked, so it must not be null.
HRESULT zk_FltTGA::ReadInfo(zk_Stream* stream, jxUnknown* properties, std::int32_t) {
    return tga::ReadInfo(reading_, stream, *properties);
}

HRESULT zk_FltTGA::InvokeAux(std::int32_t) { return E_NOTIMPL; }
