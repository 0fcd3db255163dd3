// Uncompressed image data: height rows of width pixels, nothing between them.
#include "import/image_rows.h"
#include "import/read_exact.h"

namespace tga {

HRESULT ReadUncompressedRows(zk_Stream& stream, zk_Image& image, std::int32_t width,
                             std::int32_t height, std::int32_t bytesPerPixel) {
    if (!HasPixels(width, height)) return S_OK;
    // width is at most 32767 and a pixel at most 4 bytes: no overflow.
    const std::uint32_t rowBytes =
        static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bytesPerPixel);
    for (std::int32_t row = height - 1; row >= 0; --row) {
        std::uint8_t* rowMemory = image.GetRow(row);
        if (rowMemory == nullptr || !ReadExact(stream, rowMemory, rowBytes)) return ZK_E_FILEREAD;
    }
    return S_OK;
}

}  // namespace tga
