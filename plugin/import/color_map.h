// Reading a file's colour map into the palette of an Indexed8 image.
//
// Colour-map entry i becomes palette entry i (the colour map's first index
// does not shift them). A palette entry holds red, green and blue in bytes 1
// to 3; the 15-, 16- and 24-bit conversions leave byte 0 as it was, 32-bit
// entries keep their blue byte there.
#pragma once

#include <cstdint>

#include "tga/records.h"
#include "zk/stream.h"

namespace tga {

// Reads the whole colour map of `header` from the stream's position and
// converts its first kPaletteEntries entries into `palette` (kPaletteEntries
// 4-byte entries); further entries are read and dropped, so the stream ends
// at the image data either way.
//
// ZK_E_FILEREAD when the colour map cannot be read whole (the palette is left
// unconverted: the image data would be read from the wrong place) and for an
// entry size other than 15, 16, 24 and 32 (nothing is read); E_OUTOFMEMORY
// when a temporary buffer cannot be had (nothing is read).
HRESULT ReadColorMap(zk_Stream& stream, const TgaHeader& header, std::uint8_t* palette);

// The conversions, `count` entries from `entries` into `palette`.
void ConvertColorMap16(const std::uint8_t* entries, std::uint32_t count, std::uint8_t* palette);
void ConvertColorMap24(const std::uint8_t* entries, std::uint32_t count, std::uint8_t* palette);
// `entries` may be `palette` itself: each entry is read whole before it is written.
void ConvertColorMap32(const std::uint8_t* entries, std::uint32_t count, std::uint8_t* palette);

}  // namespace tga
