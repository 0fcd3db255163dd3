// The greyscale decoder: 8-bit grey levels, stored as the file holds them.
#include "filter/flt_tga.h"

HRESULT zk_FltTGA::DecodeGray() {
    if (!SkipIdAndColorMap(true)) return ZK_E_FILEREAD;
    const HRESULT created = image->Create(Gray8, tga::Width(header), tga::Height(header));
    if (ZK_FAILED(created)) return created;
    return ReadIndexRows();
}
