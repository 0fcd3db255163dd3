// The colour-mapped decoder: 8-bit palette indices, and the file's colour map
// turned into the image's palette.
#include "filter/flt_tga.h"
#include "import/color_map.h"
#include "import/image_rows.h"

HRESULT zk_FltTGA::DecodeColorMapped() {
    const bool skipped = SkipIdAndColorMap(false);  // the colour map is read below
    if (tga::ColorMapLength(header) == 0) {
        zk_Error("color map not present");
        return ZK_E_FILEREAD;
    }
    if (!skipped) return ZK_E_FILEREAD;
    const std::int32_t width = tga::Width(header);
    const std::int32_t height = tga::Height(header);
    const HRESULT created = image->Create(Indexed8, width, height);
    if (ZK_FAILED(created)) return created;
    if (!tga::HasPixels(width, height)) return S_OK;  // nothing to colour
    if (image->palette == nullptr) return ZK_E_FILEREAD;
    const HRESULT mapped = tga::ReadColorMap(*stream, header, image->palette);
    if (ZK_FAILED(mapped)) return mapped;
    return ReadIndexRows();
}
