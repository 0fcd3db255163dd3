// Load: a TGA file read into the caller's image or a new one, one decoder
// chosen by pixel depth, image descriptor and image type.
#pragma once

#include "import/reading_state.h"

namespace tga {

// Reads `source` into *imageSlot, creating the image there when the slot is
// empty (the caller owns it from then on, whatever follows). The state keeps
// the stream, the records as read (the descriptor without its right-to-left
// and top-origin bits) and the image.
HRESULT Load(ReadingState& state, zk_Stream* source, zk_Image** imageSlot);

// The decoders: each expects the state's stream right after the header and
// fills the state's image, creating its pixels first. Rows go bottom up.
HRESULT DecodeColorMapped(ReadingState& state);
HRESULT DecodeGray(ReadingState& state);
HRESULT DecodeTrueColor24(ReadingState& state);
HRESULT DecodeTrueColor32(ReadingState& state);
// The rows of one-byte pixels (palette indices or grey levels), uncompressed
// or run-length encoded by the header's image type.
HRESULT ReadIndexRows(ReadingState& state);

}  // namespace tga
