// Placeholders until reading lands.
#include "filter/flt_tga.h"

// Returns before touching the stream or the image slot, leaving both unchanged.
HRESULT zk_FltTGA::Load(zk_Stream*, zk_Image**, std::int32_t) { return E_NOTIMPL; }
HRESULT zk_FltTGA::ReadInfo(zk_Stream*, jxUnknown*, std::int32_t) { return E_NOTIMPL; }
