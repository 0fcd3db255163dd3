// zk_FltTGA::Save: a host image written as a run-length encoded TGA file.
// It works on its arguments alone and shares nothing with Load.
#include "export/tga_writer.h"
#include "filter/flt_tga.h"

HRESULT zk_FltTGA::Save(zk_Stream* stream, zk_Image* image, std::int32_t) {
    // An image without pixel storage has nothing to write.
    if (image == nullptr || image->pixels == nullptr) return ZK_E_NOIMAGE;
    if (image->format == Bgra32) return tga::WriteTga32(stream, image);
    return tga::WriteTga24(stream, image);
}
