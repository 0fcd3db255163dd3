// Filling an image's rows from the image data, shared by every decoder: the
// first row of the file goes into image row height - 1 and the last into
// image row 0; within a row, pixels go from the left edge on.
#pragma once

#include <cstdint>

#include "zk/image.h"
#include "zk/stream.h"

namespace tga {

// An image of width or height 0 or less has no pixels to decode.
inline bool HasPixels(std::int32_t width, std::int32_t height) { return width > 0 && height > 0; }

// Uncompressed rows, each read straight into the image's row memory.
// ZK_E_FILEREAD when a row cannot be read whole (the rows before stay).
HRESULT ReadUncompressedRows(zk_Stream& stream, zk_Image& image, std::int32_t width,
                             std::int32_t height, std::int32_t bytesPerPixel);

// Run-length packets, through a PacketReader. A packet carries on from the
// end of one row into the next row up; decoding ends as soon as row 0 is
// full. ZK_E_FILEREAD when the data runs out first (the pixels so far stay).
// `bytesPerPixel` is 1, 3 or 4.
HRESULT ReadRunLengthRows(zk_Stream& stream, zk_Image& image, std::int32_t width,
                          std::int32_t height, std::int32_t bytesPerPixel);

}  // namespace tga
