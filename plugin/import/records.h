// The fixed records of a TGA file, read from the state's stream: the footer
// at the end (and the extension area it may point to), the header at the
// start, and the skip over the image ID field and colour map to the image
// data. ReadInfo needs no more than these.
#pragma once

#include <cstdint>

#include "import/reading_state.h"
#include "zk/unknown.h"

namespace tga {

// True only when the Read succeeded and delivered all `count` bytes. There is
// no retry and no partial success. The one way the reader takes its fixed
// records, uncompressed rows and colour maps.
bool ReadExact(zk_Stream& stream, void* buffer, std::uint32_t count);

// Reads the last 26 bytes into the footer and, for a file with a signature
// and an extension offset, the extension area. False (with an error
// reported) when either cannot be read.
bool ProbeFooter(ReadingState& state);
bool ReadHeader(ReadingState& state);
// The opening of ReadInfo and Load: keep the stream, probe the footer,
// rewind, read the header. The stream is left right after the header.
bool ReadFooterAndHeader(ReadingState& state, zk_Stream* source);
// Seeks past the image ID field and, when asked, the colour map. False when
// a seek could not be made: the file ends inside what it skips.
bool SkipIdAndColorMap(ReadingState& state, bool skipColorMap);

// The width and height of the image into `properties`, without decoding it.
HRESULT ReadInfo(ReadingState& state, zk_Stream* source, jxUnknown& properties);

}  // namespace tga
