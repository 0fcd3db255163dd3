// ReadInfo: the width and height of a TGA image, without decoding it.
#include "filter/flt_tga.h"

namespace {

void SetNumber(jxUnknown& properties, std::uint32_t id, std::int32_t number) {
    zk_value value;
    value.Init(static_cast<std::uint32_t>(number));  // -1 arrives as 0xFFFFFFFF
    properties.SetValue(id, value);
}

}  // namespace

HRESULT zk_FltTGA::ReadInfo(zk_Stream* source, jxUnknown* properties, std::int32_t) {
    if (!ReadFooterAndHeader(source)) return ZK_E_FILEREAD;
    // Nothing in the header is validated here: a file this module cannot
    // decode still has a size.
    SetNumber(*properties, PROP_WIDTH, tga::Width(header));
    SetNumber(*properties, PROP_HEIGHT, tga::Height(header));
    return S_OK;
}
