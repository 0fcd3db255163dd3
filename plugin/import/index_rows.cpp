// Rows of one-byte pixels (palette indices or grey levels), uncompressed or
// run-length encoded, for the colour-mapped and greyscale decoders.
#include "filter/flt_tga.h"
#include "import/image_rows.h"

HRESULT zk_FltTGA::ReadIndexRows() {
    constexpr std::int32_t kOneByte = 1;
    const std::int32_t width = tga::Width(header);
    const std::int32_t height = tga::Height(header);
    switch (header.imageType) {
    case tga::kColorMapped:
    case tga::kGray: return tga::ReadUncompressedRows(*stream, *image, width, height, kOneByte);
    case tga::kColorMappedRle:
    case tga::kGrayRle: return tga::ReadRunLengthRows(*stream, *image, width, height, kOneByte);
    default: return ZK_E_FILEREAD;
    }
}
