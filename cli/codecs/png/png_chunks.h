// What both PNG codecs check in a file's chunks before its pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zk/types.h"

namespace zkimg {

// The bytes of a PNG's signature and IHDR chunk.
inline constexpr std::size_t kPngHeadBytes = 8 + 4 + 4 + 13 + 4;

// For a file that begins with `head`: when those bytes are a PNG signature
// and an IHDR chunk, the core's verdict on the size they claim (E_INVALIDARG,
// with the rule told to the error sink, when the image byte limit cannot
// hold it), so that either codec refuses it before allocating anything. The
// fewest bytes a pixel can take for the colour type stand in for the
// format. S_OK for anything else, which is the codec's to refuse.
HRESULT CheckPngHeaderSize(const std::uint8_t* head, std::size_t length);

// Drops from the PNG in `bytes` every chunk but IHDR, PLTE, tRNS, IDAT and
// IEND: text, profiles and the rest, which zkimg keeps none of and which a
// codec might decompress, at whatever size they inflate to, before the
// pixels. From a chunk that runs past the end on, the bytes stay as they
// are, for the codec to refuse; bytes without a PNG signature are left
// alone.
void KeepOnlyImageChunks(std::vector<std::uint8_t>& bytes);

// Whether the first bytes of `input` are a PNG signature.
bool HasPngSignature(const std::uint8_t* head, std::size_t length);

}  // namespace zkimg
