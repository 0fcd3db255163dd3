// Placeholder until writing lands.
#include "filter/flt_tga.h"

HRESULT zk_FltTGA::Save(zk_Stream*, zk_Image*, std::int32_t) { return E_NOTIMPL; }
