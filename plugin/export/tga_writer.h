// Writing a host image as a run-length encoded true-colour TGA file with a
// TGA 2.0 footer: header, the rows bottom row first, footer.
#pragma once

#include "zk/image.h"
#include "zk/stream.h"

namespace tga {

// The most pixels a row, and the most rows, a TGA file can count.
constexpr std::int32_t kMaxWritableSize = 32767;

// A Bgra32 image as a 32-bit file (eight attribute bits). `image` must have
// pixel storage. Results: E_FAIL, with nothing written, when the width or the
// height does not fit in a signed 16-bit number; E_OUTOFMEMORY, with nothing
// written, when the buffers cannot be had; otherwise the negative result of
// the first Write that fails (E_FAIL when a row cannot be had), or the result
// of the last row's Write (0 for an image without rows).
HRESULT WriteTga32(zk_Stream* stream, zk_Image* image);

// Any other image as a 24-bit file: Bgr24 rows as they are, other formats
// through GetRowAs, whose failure fails the save. Results as WriteTga32, but
// an image without rows gives the header's Write result.
HRESULT WriteTga24(zk_Stream* stream, zk_Image* image);

}  // namespace tga
