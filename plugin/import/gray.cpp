// The greyscale decoder: 8-bit grey levels, stored as the file holds them.
#include "filter/flt_tga.h"

HRESULT zk_FltTGA::DecodeGray() {
    SkipIdAndColorMap(true);
    const HRESULT created = image->Create(Gray8, tga::Width(header), tga::Height(header));
    if (ZK_FAILED(created)) return created;
    return ReadIndexRows();
}
