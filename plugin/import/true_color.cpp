// The true-colour decoders: 24-bit and 32-bit pixels, one algorithm that
// differs only in the pixel size and the image format. Pixel bytes pass from
// file to image unchanged: both keep the file's blue, green, red (alpha) order.
#include "filter/flt_tga.h"
#include "import/image_rows.h"

namespace {

// Expects the stream at the first byte of the image data.
HRESULT DecodeTrueColorImage(zk_Stream& stream, const tga::TgaHeader& header, zk_Image& image,
                             std::int32_t format) {
    const std::int32_t width = tga::Width(header);
    const std::int32_t height = tga::Height(header);
    const HRESULT created = image.Create(format, width, height);
    if (ZK_FAILED(created)) return created;
    const std::int32_t bytesPerPixel = BytesPerPixel(format);
    switch (header.imageType) {
    case tga::kTrueColor:
        return tga::ReadUncompressedRows(stream, image, width, height, bytesPerPixel);
    case tga::kTrueColorRle:
        return tga::ReadRunLengthRows(stream, image, width, height, bytesPerPixel);
    default: return ZK_E_FILEREAD;  // a true-colour depth with another image type
    }
}

}  // namespace

HRESULT zk_FltTGA::DecodeTrueColor24() {
    if (!SkipIdAndColorMap(true)) return ZK_E_FILEREAD;
    return DecodeTrueColorImage(*stream, header, *image, Bgr24);
}

HRESULT zk_FltTGA::DecodeTrueColor32() {
    if (!SkipIdAndColorMap(true)) return ZK_E_FILEREAD;
    return DecodeTrueColorImage(*stream, header, *image, Bgra32);
}
