// Writing a host image as a run-length encoded true-colour TGA file with a
// TGA 2.0 footer: header, the rows bottom row first, footer.
#pragma once

#include <cstdint>

#include "zk/image.h"
#include "zk/stream.h"

namespace tga {

// The most pixels per row, and the most rows, a TGA file can count.
constexpr std::int32_t kMaxWritableSize = 32767;

// Save: ZK_E_NOIMAGE, with nothing written, for a null image or one without
// pixel storage. A Bgra32 image becomes a 32-bit file (eight attribute
// bits), any other a 24-bit file: Bgr24 rows as they are, other formats
// through GetRowAs, whose failure fails the save.
//
// Other results: E_FAIL, with nothing written, when the width or the height
// does not fit in a signed 16-bit number; E_OUTOFMEMORY, with nothing
// written, when the buffers cannot be had; otherwise the negative result of
// the first Write that fails (E_FAIL when a row cannot be had), or the result
// of the last row's Write. For an image without rows that is 0 from the
// 32-bit writer and the header's Write result from the 24-bit one.
HRESULT Save(zk_Stream* stream, zk_Image* image);

}  // namespace tga
